// What each console port at the top of memory is, for the texts that name
// one (an editor's hover, the page): its address, its name and what an
// access to it does.
#pragma once

#include <cstdint>

#include "isa/machine.h"

struct ConsolePort {
  uint32_t address;
  const char* name;    // "the integer output port"
  const char* effect;  // what loads and stores at that address do
};

inline constexpr ConsolePort console_ports[] = {
    {IO_PUT_INT, "the integer output port",
     "a store (sw, sh, sb) prints the register as a signed decimal number; a load reads ordinary memory"},
    {IO_GET_INT, "the integer input port",
     "a load (lw, lh, lhu, lb, lbu) reads a decimal integer from the input, 0 at its end; a store writes "
     "ordinary memory"},
    {IO_PUT_CHAR, "the character output port",
     "a store (sw, sh, sb) prints the register's low byte as a character; a load reads ordinary memory"},
    {IO_GET_CHAR, "the character input port",
     "a load (lw, lh, lhu, lb, lbu) reads one character, 0 to 255, and -1 at the end of the input; a store "
     "writes ordinary memory"},
    {IO_EXIT, "the exit port", "a load or a store ends the program"},
};

// The port at that address, or nullptr.
inline const ConsolePort* console_port_at(uint32_t address) {
  for (const ConsolePort& port : console_ports)
    if (port.address == address) return &port;
  return nullptr;
}
