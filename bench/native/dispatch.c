/* dispatch in C: the same interpreter of a small accumulator machine,
   each instruction a word (the operation in its low byte, the argument
   above), run through a switch over the operation: 8,000,000 turns of a
   loop of six instructions. */
#include <stdint.h>
#include <stdio.h>

enum { ADD_K, XOR_X, ADD_X, HALVE, LOOP, HALT, SET_N };
static uint32_t program[] = {
    8000000u << 8 | SET_N, 3u << 8 | ADD_K, ADD_X, XOR_X, HALVE, 7u << 8 | ADD_K, 4u << 8 | LOOP, HALT,
};

int main(void) {
  __asm__ volatile("" : : "r"(program) : "memory");
  uint32_t acc = 0, x = 0, n = 0, pc = 0;
  for (;;) {
    const uint32_t insn = program[pc++];
    const uint32_t k = insn >> 8;
    switch (insn & 255) {
      case ADD_K: acc += k; break;
      case XOR_X: acc ^= x; break;
      case ADD_X: x += acc; break;
      case HALVE: acc >>= 1; break;
      case LOOP:
        if (--n != 0) pc = k / 4;
        break;
      case SET_N: n = k; break;
      default:
        printf("%u\n", x >> 1);
        return 0;
    }
  }
}
