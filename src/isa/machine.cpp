/*
 * Holds the one global machine, zeroed at start, which a reset overwrites whole.
 */
#include "isa/machine.h"

Machine machine{};

void reset_machine() { machine = Machine{}; }
