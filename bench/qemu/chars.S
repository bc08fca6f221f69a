# chars for qemu-mips: the same 100,000 lines of 99 letters and a line
# feed, gathered in a 4096-byte buffer that one write call empties.
        .set noreorder
        .text
        .globl __start
__start:
        lui $2, 1
        ori $2, $2, 0x86a0       # $2 = 100,000 lines to go
        li $5, 97                # $5 = the letter of the line
        li $6, 10                # line feed
        li $7, 123               # one past z
        la $16, buffer           # $16 = next free byte of the buffer
        addiu $17, $16, 4096     # $17 = end of the buffer
line:   li $3, 99                # $3 = letters left in the line
char:   sb $5, 0($16)
        addiu $16, $16, 1
        beq $16, $17, flush      # the buffer is full: empty it
        nop
back:   addiu $3, $3, -1
        bne $3, $0, char
        nop
        sb $6, 0($16)
        addiu $16, $16, 1
        beq $16, $17, flushnl
        nop
backnl: addiu $5, $5, 1
        bne $5, $7, same
        nop
        li $5, 97                # back to a after z
same:   addiu $2, $2, -1
        bne $2, $0, line
        nop
        jal write_buffer         # what is left, then exit(0)
        nop
        li $4, 0
        li $2, 4001
        syscall
flush:  jal write_buffer
        nop
        b back
        nop
flushnl: jal write_buffer
        nop
        b backnl
        nop
# write_buffer: writes the buffer up to $16 and sets $16 back to its start;
# keeps $2, $3, $5, $6 and $7 (the system call itself changes $7).
write_buffer:
        move $18, $2
        move $19, $3
        move $20, $5
        move $21, $7
        li $4, 1
        la $5, buffer
        subu $6, $16, $5
        li $2, 4004
        syscall
        move $2, $18
        move $3, $19
        move $5, $20
        move $7, $21
        li $6, 10
        la $16, buffer
        jr $31
        nop
        .data
buffer: .space 4096
