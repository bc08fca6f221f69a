// TEMPORARY bridge while the assembler takes its machine as a parameter.
#pragma once

#include "isa/machine.h"

extern Machine* target_machine;
