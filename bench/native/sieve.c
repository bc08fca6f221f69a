/* sieve in C: the same byte sieve below 32768, run 600 times. */
#include <stdio.h>

static unsigned char flags[32768];

int main(void) {
  int count = 0;
  for (int rep = 0; rep < 600; ++rep) {
    for (int i = 0; i < 32768; ++i) flags[i] = 1;
    for (int i = 2; i * i < 32768; ++i)
      if (flags[i])
        for (int j = i * i; j < 32768; j += i) flags[j] = 0;
    count = 0;
    for (int i = 2; i < 32768; ++i) count += flags[i];
    __asm__ volatile("" : : "r"(flags) : "memory");
  }
  printf("%d\n", count);
  return 0;
}
