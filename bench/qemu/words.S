# words for qemu-mips: the same running sums over 4,096 words, 7,000 passes.
        .set noreorder
        .text
        .globl __start
__start:
        la $10, words            # $10 = address of the first word
        addiu $12, $10, 16380    # $12 = address of the last word
        li $20, 7000             # $20 = passes left
        move $3, $0
pass:   sw $20, 0($10)
        move $5, $10
step:   lw $6, 0($5)             # the sum so far
        lw $7, 4($5)
        addu $7, $7, $6          # the next word becomes the next sum
        sw $7, 4($5)
        addiu $5, $5, 4
        bne $5, $12, step
        addu $3, $3, $7          # (delay slot)
        addiu $20, $20, -1
        bne $20, $0, pass
        nop
        b print_number
        srl $4, $3, 1
        .include "print_number.inc"
        .data
words:  .space 16384
