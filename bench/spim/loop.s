# loop for SPIM: the same three-instruction counting loop, run for
# 1,000,000 turns (SPIM is slow). Prints the sum and a line feed.
        .text
main:   lui $2, 0xf              # $2 = 1,000,000 = 0xf4240
        ori $2, $2, 0x4240
        move $8, $0
        move $3, $0
again:  addi $8, $8, 1
        addu $3, $3, $8
        bne $8, $2, again
        move $4, $3
        li $2, 1                 # print_int
        syscall
        li $4, 10
        li $2, 11                # print_char
        syscall
        li $2, 10                # exit
        syscall
