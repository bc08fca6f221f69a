#!/usr/bin/env python3
"""Executed-instruction counts of the benchmark programs, worked out from
their structure (not by running them): `counts.py NAME` prints the count of
one program, `counts.py` all of them. The SPIM versions leave out SPIM's own
start-up code (a handful of instructions before main)."""
import sys

N = 32768  # sieve limit


def is_prime(n):
    return n >= 2 and all(n % d for d in range(2, int(n ** 0.5) + 1))


def sieve_pass():
    """One repetition of the sieve, from "again" to the repetition branch."""
    total = 1 + 3 * N + 1  # or; fill loop; ori i = 2
    i = 2
    while i * i < N:
        total += 7 + 2  # mult, mflo, slt, beq, addu, lbu, beq; addi, j
        if is_prime(i):  # its flag is still set: the marking loop runs
            marks = -(-(N - i * i) // i)
            total += 1 + 4 * marks
        i += 1
    total += 4  # the last test: mult, mflo, slt, beq taken
    total += 2 + 4 * (N - 2) + 2  # or, addi; count loop; addi, bne
    return total


def fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a


def fib_calls(n):
    """Instructions of the calls of fib(n): 17 for each call with n >= 2,
    4 for each call with n < 2."""
    inner = fib(n + 1) - 1
    leaves = fib(n + 1)
    return 17 * inner + 4 * leaves


def wraps(lines):
    """Lines after which the letter goes from z back to a."""
    return sum(1 for k in range(lines) if k % 26 == 25)


COUNTS = {
    # lui, ori; three per turn; sw, ori, sb, lw
    "loop": 2 + 3 * 100_000_000 + 4,
    # five ori; 600 passes; sw, ori, sb, lw
    "sieve": 5 + 600 * sieve_pass() + 4,
    # ori, ori, jal; the calls; sw, ori, sb, lw
    "fib": 3 + fib_calls(35) + 4,
    # lui and four ori; per line ori, 99 * 3, sb, addi, bne, addi, bne; lw
    "chars": 5 + 100_000 * (1 + 99 * 3 + 3 + 2) + wraps(100_000) + 1,
    # three ori; per pass sw, or, 4,095 turns of seven, addi, bne; srl, sw, ori, sb, lw
    "words": 3 + 7000 * (2 + 7 * 4095 + 2) + 5,
    # five ori, or; the letters; ori; per pass two or, the copy and the walk
    # over 3,001 bytes, or, addi, bne; srl, sw, ori, sb, lw
    "strings": 6 + 5 * 3000 + wraps(3000) + 1 + 7000 * (2 + 5 * 3001 + 1 + 4 * 3001 + 2) + 5,
    "spim/loop": 4 + 3 * 1_000_000 + 8,
    # la and addu are two instructions each in SPIM
    "spim/sieve": 7 + 5 * sieve_pass() + 8,
    "spim/fib": 2 + fib_calls(25) + 8,
    # per letter move, li, syscall, addi, bne
    "spim/chars": 3 + 3000 * (1 + 99 * 5 + 5 + 2) + wraps(3000) + 2,
}
COUNTS["chars_nostore"] = COUNTS["chars"]


if __name__ == "__main__":
    if len(sys.argv) > 1:
        print(COUNTS[sys.argv[1]])
    else:
        for name, count in COUNTS.items():
            print("%-14s %d" % (name, count))
