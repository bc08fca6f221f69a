# strings for qemu-mips: the same copy and walk of a 3,000-letter string,
# 7,000 passes.
        .set noreorder
        .text
        .globl __start
__start:
        la $10, string           # $10 = the string
        la $11, copy             # $11 = its copy
        addiu $14, $10, 3000     # $14 = one past its last letter
        li $12, 97               # $12 = the letter
        li $13, 123              # one past z
        move $5, $10
init:   sb $12, 0($5)
        addiu $12, $12, 1
        bne $12, $13, next
        addiu $5, $5, 1          # (delay slot)
        li $12, 97               # back to a after z
next:   bne $5, $14, init
        nop
        li $20, 7000             # $20 = passes left
        move $3, $0
pass:   move $5, $10
        move $6, $11
copy1:  lbu $7, 0($5)
        addiu $5, $5, 1
        sb $7, 0($6)
        bne $7, $0, copy1
        addiu $6, $6, 1          # (delay slot)
        move $6, $11
scan:   lbu $7, 0($6)
        addiu $6, $6, 1
        bne $7, $0, scan
        addu $3, $3, $7          # (delay slot)
        addiu $20, $20, -1
        bne $20, $0, pass
        nop
        b print_number
        srl $4, $3, 1
        .include "print_number.inc"
        .data
string: .space 3001
copy:   .space 3001
