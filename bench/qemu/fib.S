# fib for qemu-mips: the same recursive Fibonacci of 35, with jal, jr and
# a stack frame in memory.
        .set noreorder
        .text
        .globl __start
__start:
        li $4, 35
        jal fib
        nop
        b print_number
        move $4, $2
# fib: $2 = fib($4); keeps $4, $16 and $29.
fib:    slti $8, $4, 2
        beq $8, $0, recurse
        nop
        jr $31
        or $2, $4, $0            # (delay slot) fib(0) = 0, fib(1) = 1
recurse: addiu $29, $29, -12
        sw $31, 0($29)
        sw $4, 4($29)
        sw $16, 8($29)
        addiu $4, $4, -1
        jal fib
        nop
        or $16, $2, $0           # $16 = fib(n - 1)
        addiu $4, $4, -1
        jal fib
        nop
        addu $2, $2, $16         # fib(n - 1) + fib(n - 2)
        lw $31, 0($29)
        lw $4, 4($29)
        lw $16, 8($29)
        jr $31
        addiu $29, $29, 12       # (delay slot)
        .include "print_number.inc"
