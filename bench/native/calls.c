/* calls in C: the same Ackermann function A(3, 9), eight times: deep recursion
   (4,094 frames). */
#include <stdint.h>
#include <stdio.h>

__attribute__((noinline)) static uint32_t ack(uint32_t m, uint32_t n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}

int main(void) {
  uint32_t sum = 0;
  for (int left = 8; left != 0; --left) {
    uint32_t m = 3;
    __asm__ volatile("" : "+r"(m));
    sum += ack(m, 9);
  }
  printf("%u\n", sum);
  return 0;
}
