# chars for SPIM: the same lines of 99 letters and a line feed, 3,000
# lines (300,000 characters; SPIM is slow), each through print_char.
        .text
main:   li $9, 3000              # $9 = lines to go
        li $5, 97                # $5 = the letter of the line
        li $7, 123               # one past z
line:   li $3, 99                # $3 = letters left in the line
char:   move $4, $5
        li $2, 11                # print_char
        syscall
        addi $3, $3, -1
        bne $3, $0, char
        li $4, 10
        li $2, 11
        syscall
        addi $5, $5, 1
        bne $5, $7, same
        li $5, 97                # back to a after z
same:   addi $9, $9, -1
        bne $9, $0, line
        li $2, 10                # exit
        syscall
