#include "isa/machine.h"

#include <cstdlib>
#include <new>

#if defined(__unix__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#define MIPS_MACHINE_PAGES 1
#endif

// A machine's storage is pages of the system's that are zeros until
// written: a machine at rest costs what a zeroed static one would, and
// making one costs no clearing of the memory and slots it never touches
// (calloc would clear a block it takes back from the heap). Machine is an
// aggregate of scalars and arrays, whose life starts in storage given so.
namespace {

void* zeroed_storage() {
#ifdef MIPS_MACHINE_PAGES
  void* pages = mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
#else
  return std::calloc(1, sizeof(Machine));
#endif
}

void release_storage(Machine* m) {
#ifdef MIPS_MACHINE_PAGES
  munmap(m, sizeof(Machine));
#else
  std::free(m);
#endif
}

}  // namespace

MachinePtr new_machine() {
  void* storage = zeroed_storage();
  if (storage == nullptr) throw std::bad_alloc();
  return MachinePtr(static_cast<Machine*>(storage));
}

void MachineRelease::operator()(Machine* m) const {
  if (m == nullptr) return;
  if (m->drop_translation != nullptr) m->drop_translation(*m);
  release_storage(m);
}

void reset_machine(Machine& m) {
  if (m.drop_translation != nullptr) m.drop_translation(m);
  std::memset(static_cast<void*>(&m), 0, sizeof m);
}
