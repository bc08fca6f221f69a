/* words in C: the same running sums over 4,096 words, 7,000 passes. */
#include <stdint.h>
#include <stdio.h>

static uint32_t words[4096];

int main(void) {
  uint32_t sum = 0;
  for (uint32_t left = 7000; left != 0; --left) {
    words[0] = left;
    for (int i = 0; i < 4095; ++i) {
      words[i + 1] += words[i];
      sum += words[i + 1];
    }
    __asm__ volatile("" : : "r"(words) : "memory");
  }
  printf("%u\n", sum >> 1);
  return 0;
}
