// Every progress, error and trace line passes through report(); three of
// the five kinds are written only in debug mode.
#pragma once

#include <cstdint>

enum ReportKind : int32_t {
  RK_ERROR = 0,    // "! "
  RK_WARNING = 1,  // "\tW ", debug only
  RK_PHASE = 2,    // "* "
  RK_TOKEN = 3,    // "\tT " and the current token, debug only
  RK_CODE = 4,     // "\tM " and machine_word with pc, debug only
};

// 1 when the tool was started with "-d"; set once by the driver.
extern int debug_mode;

void report(ReportKind kind, const char* text);
