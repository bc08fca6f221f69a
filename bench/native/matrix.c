/* matrix in C: the same 24 x 24 products of words, 6,000 passes. */
#include <stdint.h>
#include <stdio.h>

#define N 24
static uint32_t a[N][N], b[N][N], c[N][N];

int main(void) {
  for (uint32_t i = 0; i < N; ++i)
    for (uint32_t j = 0; j < N; ++j) {
      a[i][j] = (i * 7 + j * 3) & 15;
      b[i][j] = (i * 5 + j * 11) & 15;
    }
  uint32_t sum = 0;
  for (uint32_t left = 6000; left != 0; --left) {
    a[0][0] = left;
    __asm__ volatile("" : : "r"(a), "r"(b) : "memory");
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        uint32_t s = 0;
        for (int k = 0; k < N; ++k) s += a[i][k] * b[k][j];
        c[i][j] = s;
        sum += s % 251;
      }
    __asm__ volatile("" : : "r"(c) : "memory");
  }
  printf("%u\n", sum);
  return 0;
}
