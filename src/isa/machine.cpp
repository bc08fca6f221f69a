#include "isa/machine.h"

#include <cstdlib>
#include <new>

// calloc's pages are the system's zeroed ones, touched only when written:
// a machine at rest costs what a zeroed static one would. Machine is an
// aggregate of scalars and arrays, whose life starts in storage calloc
// gives.
MachinePtr new_machine() {
  void* storage = std::calloc(1, sizeof(Machine));
  if (storage == nullptr) throw std::bad_alloc();
  return MachinePtr(static_cast<Machine*>(storage));
}

void MachineRelease::operator()(Machine* m) const {
  if (m == nullptr) return;
  if (m->drop_translation != nullptr) m->drop_translation(*m);
  std::free(m);
}

void reset_machine(Machine& m) {
  if (m.drop_translation != nullptr) m.drop_translation(m);
  std::memset(static_cast<void*>(&m), 0, sizeof m);
}
