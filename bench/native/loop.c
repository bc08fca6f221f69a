/* loop in C: the same counting loop of 100,000,000 turns. The empty asm
   keeps the sum in a register each turn, so that the compiler can neither
   vectorise the loop nor replace it with a formula. */
#include <stdio.h>

int main(void) {
  unsigned sum = 0;
  for (unsigned i = 1; i <= 100000000u; ++i) {
    sum += i;
    __asm__ volatile("" : "+r"(sum));
  }
  printf("%d\n", (int)sum);
  return 0;
}
