# fib for SPIM: the same recursive Fibonacci, of 25 (SPIM is slow).
# Prints fib(25) and a line feed.
        .text
main:   li $4, 25
        jal fib
        move $4, $2
        li $2, 1                 # print_int
        syscall
        li $4, 10
        li $2, 11                # print_char
        syscall
        li $2, 10                # exit
        syscall
# fib: $2 = fib($4); keeps $4, $16 and $29.
fib:    slti $8, $4, 2
        beq $8, $0, recurse
        or $2, $4, $0            # fib(0) = 0, fib(1) = 1
        jr $31
recurse: addi $29, $29, -12
        sw $31, 0($29)
        sw $4, 4($29)
        sw $16, 8($29)
        addi $4, $4, -1
        jal fib
        or $16, $2, $0           # $16 = fib(n - 1)
        addi $4, $4, -1
        jal fib
        addu $2, $2, $16         # fib(n - 1) + fib(n - 2)
        lw $31, 0($29)
        lw $4, 4($29)
        lw $16, 8($29)
        addi $29, $29, 12
        jr $31
