// The listing of mipsx list: each source line with the address and the
// code it placed, then the labels with their uses, then the diagnostics.
#pragma once

#include <string>

#include "session/assembly.h"

namespace session {

// The listing of the assembly that was made last (its source map).
std::string listing(const Assembly& assembly);

}  // namespace session
