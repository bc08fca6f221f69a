# loop for qemu-mips: the same three-instruction counting loop of
# 100,000,000 turns (the add of the sum sits in the branch's delay slot).
        .set noreorder
        .set noat
        .text
        .globl __start
__start:
        lui $2, 0x5f5            # $2 = 100,000,000
        ori $2, $2, 0xe100
        move $1, $0
        move $3, $0
again:  addiu $1, $1, 1
        bne $1, $2, again
        addu $3, $3, $1          # (delay slot)
        b print_number
        move $4, $3
        .include "print_number.inc"
