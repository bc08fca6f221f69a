/*
 * Holds the shared machine state; a reset assigns a fresh value-initialized one.
 */
#include "emulator/machine.h"

Machine machine{};

void reset_machine() { machine = Machine{}; }
