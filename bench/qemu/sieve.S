# sieve for qemu-mips: the same byte sieve below 32768, run 600 times.
        .set noreorder
        .text
        .globl __start
__start:
        la $10, flags            # $10 = address of flag 0
        addiu $11, $10, 32767
        addiu $11, $11, 1        # $11 = one past the last flag
        li $12, 32768            # $12 = the limit
        li $20, 600              # $20 = repetitions left
        li $21, 1
again:  move $5, $10             # every flag set to 1
fill:   sb $21, 0($5)
        addiu $5, $5, 1
        bne $5, $11, fill
        nop
        li $6, 2                 # $6 = i, from 2 while i * i < limit
outer:  mult $6, $6
        mflo $7                  # $7 = i * i
        slt $8, $7, $12          # $8 = 1 when i * i < limit
        beq $8, $0, count
        nop
        addu $9, $10, $6
        lbu $13, 0($9)           # flag of i
        beq $13, $0, nexti
        nop
        addu $5, $10, $7         # clear the flags of i * i, i * i + i, ...
mark:   sb $0, 0($5)
        addu $5, $5, $6
        sltu $8, $5, $11         # $8 = 1 while the address is below the end
        bne $8, $0, mark
        nop
nexti:  addiu $6, $6, 1
        j outer
        nop
count:  move $3, $0              # $3 = number of flags still set from 2 on
        addiu $5, $10, 2
cnt:    lbu $13, 0($5)
        addu $3, $3, $13
        addiu $5, $5, 1
        bne $5, $11, cnt
        nop
        addiu $20, $20, -1
        bne $20, $0, again
        nop
        b print_number
        move $4, $3
        .include "print_number.inc"
        .data
flags:  .space 32768
