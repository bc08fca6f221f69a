/* text in C: the same upper-casing copy of a 4,000-byte text, 20,000
   passes. */
#include <stdint.h>
#include <stdio.h>

static unsigned char text[4001], out[4001];

int main(void) {
  for (int k = 0; k < 4000; ++k) text[k] = (unsigned char)(k % 7 == 6 ? ' ' : 'a' + k % 26);
  uint32_t sum = 0;
  for (int left = 20000; left != 0; --left) {
    const unsigned char* from = text;
    unsigned char* to = out;
    unsigned char c;
    do {
      c = *from++;
      if ((uint32_t)(c - 'a') < 26) c -= 32;
      *to++ = c;
      sum += c;
    } while (c != 0);
    __asm__ volatile("" : : "r"(out), "r"(text) : "memory");
  }
  printf("%u\n", sum >> 1);
  return 0;
}
