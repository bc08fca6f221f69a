# sieve for SPIM: the same byte sieve below 32768, run 5 times (SPIM is
# slow). Prints the number of primes below 32768 and a line feed.
        .data
flags:  .space 32768
        .text
main:   la $10, flags            # $10 = address of flag 0
        addu $11, $10, 32768     # $11 = one past the last flag
        li $12, 32768            # $12 = the limit
        li $20, 5                # $20 = repetitions left
        li $21, 1
again:  move $5, $10             # every flag set to 1
fill:   sb $21, 0($5)
        addi $5, $5, 1
        bne $5, $11, fill
        li $6, 2                 # $6 = i, from 2 while i * i < limit
outer:  mult $6, $6
        mflo $7                  # $7 = i * i
        slt $8, $7, $12          # $8 = 1 when i * i < limit
        beq $8, $0, count
        addu $9, $10, $6
        lbu $13, 0($9)           # flag of i
        beq $13, $0, nexti
        addu $5, $10, $7         # clear the flags of i * i, i * i + i, ...
mark:   sb $0, 0($5)
        addu $5, $5, $6
        sltu $8, $5, $11         # $8 = 1 while the address is below the end
        bne $8, $0, mark
nexti:  addi $6, $6, 1
        j outer
count:  move $3, $0              # $3 = number of flags still set from 2 on
        addi $5, $10, 2
cnt:    lbu $13, 0($5)
        addu $3, $3, $13
        addi $5, $5, 1
        bne $5, $11, cnt
        addi $20, $20, -1
        bne $20, $0, again
        move $4, $3
        li $2, 1                 # print_int
        syscall
        li $4, 10
        li $2, 11                # print_char
        syscall
        li $2, 10                # exit
        syscall
