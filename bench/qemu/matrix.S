# matrix for qemu-mips: the same 24 x 24 products of words with mult and
# mflo, 6,000 passes.
        .set noreorder
        .text
        .globl __start
__start:
        la $20, a                # $20 = A
        la $21, b                # $21 = B
        la $22, c                # $22 = C
        addiu $16, $21, 96       # $16 = one past the first row of B
        addiu $17, $20, 2304     # $17 = one past the last row of A
        move $5, $20
        move $6, $21
        move $23, $0
        move $2, $0
        li $12, 24               # rows left
initrow: move $7, $23            # $7 = 7i + 3j, $8 = 5i + 11j
        move $8, $2
        li $9, 24                # columns left
initcol: andi $10, $7, 15
        sw $10, 0($5)
        andi $10, $8, 15
        sw $10, 0($6)
        addiu $5, $5, 4
        addiu $6, $6, 4
        addiu $7, $7, 3
        addiu $9, $9, -1
        bne $9, $0, initcol
        addiu $8, $8, 11         # (delay slot)
        addiu $23, $23, 7
        addiu $12, $12, -1
        bne $12, $0, initrow
        addiu $2, $2, 5          # (delay slot)
        li $18, 251
        li $19, 6000             # $19 = passes left
        move $3, $0
pass:   sw $19, 0($20)
        move $4, $20             # $4 = row i of A
        move $13, $22            # $13 = C[i][j]
rowi:   addiu $14, $4, 96        # $14 = one past row i of A
        move $15, $21            # $15 = column j of B
colj:   move $5, $4              # $5 = A[i][k]
        move $6, $15             # $6 = B[k][j]
        move $7, $0              # $7 = the sum
kloop:  lw $8, 0($5)
        lw $9, 0($6)
        addiu $5, $5, 4
        mult $8, $9
        mflo $8
        addiu $6, $6, 96
        bne $5, $14, kloop
        addu $7, $7, $8          # (delay slot)
        sw $7, 0($13)
        divu $0, $7, $18         # hi = the sum modulo 251
        mfhi $8
        addiu $13, $13, 4
        addiu $15, $15, 4
        bne $15, $16, colj
        addu $3, $3, $8          # (delay slot)
        bne $14, $17, rowi
        move $4, $14             # (delay slot)
        addiu $19, $19, -1
        bne $19, $0, pass
        nop
        b print_number
        move $4, $3
        .include "print_number.inc"
        .data
a:      .space 2304
b:      .space 2304
c:      .space 2304
