# sort for qemu-mips: the same insertion sort of 1,000 words, 400 passes.
        .set noreorder
        .text
        .globl __start
__start:
        la $10, words            # $10 = the first word
        addiu $11, $10, 3996     # $11 = the last word
        addiu $12, $10, 4000     # $12 = one past the last word
        addiu $13, $10, -4       # $13 = the word before the first
        li $14, 1103515245       # $14 = the multiplier
        li $15, 12345            # $15 = x
        li $20, 400              # $20 = passes left
        move $3, $0
pass:   move $5, $10
fill:   multu $15, $14
        mflo $15
        addiu $15, $15, 12345
        srl $6, $15, 12
        sw $6, 0($5)
        addiu $5, $5, 4
        bne $5, $12, fill
        nop
        move $5, $10             # $5 = the word before the key
outer:  lw $6, 4($5)             # $6 = the key
        move $7, $5              # $7 = the word compared with it
inner:  lw $8, 0($7)
        nop
        sltu $9, $6, $8          # $9 = 1 when the key is below the word
        beq $9, $0, place
        nop
        sw $8, 4($7)             # the word moves up one place
        addiu $7, $7, -4
        bne $7, $13, inner
        nop
place:  sw $6, 4($7)
        addiu $5, $5, 4
        bne $5, $11, outer
        nop
        lw $6, 1000($10)         # words 250, 500 and 750
        lw $7, 2000($10)
        lw $8, 3000($10)
        addu $3, $3, $6
        addu $3, $3, $7
        addiu $20, $20, -1
        bne $20, $0, pass
        addu $3, $3, $8          # (delay slot)
        b print_number
        move $4, $3
        .include "print_number.inc"
        .data
words:  .space 4000
