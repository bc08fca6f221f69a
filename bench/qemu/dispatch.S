# dispatch for qemu-mips: the same interpreter of a small accumulator
# machine, dispatching through a table of handler addresses with jr.
        .set noreorder
        .text
        .globl __start
__start:
        la $21, program          # $21 = the program
        la $22, table            # $22 = the table of handlers
        move $20, $21            # $20 = the machine's pc
        move $16, $0
        move $17, $0
        move $18, $0
next:   lw $8, 0($20)            # the next instruction
        addiu $20, $20, 4
        andi $9, $8, 255         # its operation
        sll $9, $9, 2
        addu $9, $9, $22
        lw $9, 0($9)             # its handler
        nop
        jr $9
        srl $8, $8, 8            # (delay slot) its argument
addk:   b next
        addu $16, $16, $8
xorx:   b next
        xor $16, $16, $17
addx:   b next
        addu $17, $17, $16
halve:  b next
        srl $16, $16, 1
loop:   addiu $18, $18, -1       # the counter down, and back while not 0
        beq $18, $0, next
        nop
        b next
        addu $20, $21, $8
setn:   b next
        move $18, $8
halt:   b print_number
        srl $4, $17, 1
        .include "print_number.inc"
        .data
table:  .word addk, xorx, addx, halve, loop, halt, setn
program: .word 0x7a120006, 768, 2, 1, 3, 1792, 1028, 5
