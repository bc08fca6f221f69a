# calls for qemu-mips: the same Ackermann function A(3, 9), eight times, with
# jal, jr and a stack frame in memory.
        .set noreorder
        .text
        .globl __start
__start:
        li $20, 8                # $20 = calls left
        move $3, $0
again:  li $4, 3
        jal ack
        li $5, 9                 # (delay slot)
        addiu $20, $20, -1
        bne $20, $0, again
        addu $3, $3, $2          # (delay slot)
        b print_number
        move $4, $3
# ack: $2 = A($4, $5); keeps $3 and $29.
ack:    bne $4, $0, deeper
        nop
        jr $31
        addiu $2, $5, 1          # (delay slot) A(0, n) = n + 1
deeper: bne $5, $0, both
        addiu $4, $4, -1         # (delay slot, undone below when n != 0)
        b ack                    # A(m, 0) = A(m - 1, 1)
        li $5, 1                 # (delay slot)
both:   addiu $4, $4, 1
        addiu $29, $29, -8
        sw $31, 0($29)
        sw $4, 4($29)
        jal ack                  # A(m, n - 1)
        addiu $5, $5, -1         # (delay slot)
        lw $4, 4($29)
        move $5, $2
        jal ack                  # A(m - 1, A(m, n - 1))
        addiu $4, $4, -1         # (delay slot)
        lw $31, 0($29)
        jr $31
        addiu $29, $29, 8        # (delay slot)
        .include "print_number.inc"
