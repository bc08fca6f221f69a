/* chars in C: the same 100,000 lines of 99 letters and a line feed,
   through putchar (buffered by stdio). */
#include <stdio.h>

int main(void) {
  int letter = 'a';
  for (int line = 0; line < 100000; ++line) {
    for (int i = 0; i < 99; ++i) putchar(letter);
    putchar('\n');
    if (++letter == 'z' + 1) letter = 'a';
  }
  return 0;
}
