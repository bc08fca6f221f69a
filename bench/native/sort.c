/* sort in C: the same insertion sort of 1,000 words, 400 passes. */
#include <stdint.h>
#include <stdio.h>

static uint32_t a[1000];

int main(void) {
  uint32_t x = 12345, sum = 0;
  for (int left = 400; left != 0; --left) {
    for (int i = 0; i < 1000; ++i) {
      x = x * 1103515245u + 12345u;
      a[i] = x >> 12;
    }
    for (int i = 1; i < 1000; ++i) {
      const uint32_t key = a[i];
      int j = i;
      while (j > 0 && key < a[j - 1]) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = key;
    }
    sum += a[250] + a[500] + a[750];
    __asm__ volatile("" : : "r"(a) : "memory");
  }
  printf("%u\n", sum);
  return 0;
}
