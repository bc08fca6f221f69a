#include "isa/machine.h"

#include <cstdlib>
#include <new>

// calloc gives a large block as pages of the system's that are zeros until
// written, so the tool's one machine at rest costs what a zeroed static
// one would; a block it takes back from the heap (a process that makes
// machine after machine) it clears, which costs less than fresh pages
// would in faults and in unmapping them across threads. Machine is an
// aggregate of scalars and arrays, whose life starts in storage given so.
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
