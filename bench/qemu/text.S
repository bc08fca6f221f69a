# text for qemu-mips: the same upper-casing copy of a 4,000-byte text,
# 20,000 passes.
        .set noreorder
        .text
        .globl __start
__start:
        la $10, text             # $10 = the text
        la $11, copy             # $11 = its copy
        addiu $14, $10, 4000     # $14 = one past its last byte
        li $12, 97               # $12 = the letter
        li $13, 123              # one past z
        li $15, 7                # $15 = bytes up to the next blank
        li $16, 32
        move $5, $10
init:   addiu $15, $15, -1
        bne $15, $0, letter
        sb $12, 0($5)            # (delay slot)
        sb $16, 0($5)            # a blank in its place
        li $15, 7
letter: addiu $12, $12, 1
        bne $12, $13, next
        addiu $5, $5, 1          # (delay slot)
        li $12, 97               # back to a after z
next:   bne $5, $14, init
        nop
        li $20, 20000            # $20 = passes left
        move $3, $0
pass:   move $5, $10
        move $6, $11
copy1:  lbu $7, 0($5)
        addiu $5, $5, 1
        addiu $8, $7, -97
        sltiu $8, $8, 26         # $8 = 1 for a lower-case letter
        beq $8, $0, keep
        nop
        addiu $7, $7, -32
keep:   sb $7, 0($6)
        addu $3, $3, $7
        bne $7, $0, copy1
        addiu $6, $6, 1          # (delay slot)
        addiu $20, $20, -1
        bne $20, $0, pass
        nop
        b print_number
        srl $4, $3, 1
        .include "print_number.inc"
        .data
text:   .space 4001
copy:   .space 4001
