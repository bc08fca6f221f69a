/* fib in C: the same recursive Fibonacci of 35. */
#include <stdio.h>

static unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(void) {
  printf("%u\n", fib(35));
  return 0;
}
