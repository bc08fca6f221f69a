/* strings in C: the same copy and walk of a 3,000-letter string, 7,000
   passes. */
#include <stdint.h>
#include <stdio.h>

static unsigned char string[3001], copy[3001];

int main(void) {
  for (int k = 0; k < 3000; ++k) string[k] = (unsigned char)('a' + k % 26);
  uint32_t sum = 0;
  for (int left = 7000; left != 0; --left) {
    const unsigned char* from = string;
    unsigned char* to = copy;
    unsigned char c;
    do {
      c = *from++;
      *to++ = c;
    } while (c != 0);
    to = copy;
    do {
      c = *to++;
      sum += c;
    } while (c != 0);
    __asm__ volatile("" : : "r"(copy), "r"(string) : "memory");
  }
  printf("%u\n", sum >> 1);
  return 0;
}
