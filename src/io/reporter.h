// Every progress, error and trace line passes through report(): a prefix
// for its kind, the text, a line end. Three of the five kinds are written
// only in debug mode.
#pragma once

#include <cstdint>

#include "io/messages.h"

enum ReportKind : int32_t {
  RK_ERROR = 0,    // "! "
  RK_WARNING = 1,  // "\tW ", debug only
  RK_PHASE = 2,    // "* "
  RK_TOKEN = 3,    // "\tT ", debug only: the assembler's token trace
  RK_CODE = 4,     // "\tM ", debug only: the assembler's machine word trace
};

// 1 when the tool was started with "-d"; set once by the driver.
extern int debug_mode;

// 1 when a report of this kind is written at all (so that a caller can
// skip building a text that would not be shown).
inline bool report_shown(ReportKind kind) { return kind == RK_ERROR || kind == RK_PHASE || debug_mode != 0; }

// A message of the table under the kind its row gives (a phase, an error
// or a warning).
void report(MessageId id);

// A line of no message of the table: the token and machine-word traces.
void report(ReportKind kind, const char* text);

// A text of the debug console, its printf conversions filled from the
// arguments, written as it stands.
void out_message(MessageId id, ...);

// A front end that shows reports its own way takes every one here instead
// (all kinds, whatever debug_mode says), called with context and the
// message's identity (MessageId::none for a trace); nullptr, the default,
// writes them.
using ReportListener = void (*)(void* context, ReportKind kind, MessageId id, const char* text);
void set_report_listener(ReportListener listener, void* context = nullptr);

// The listener of a front end that tells a run's reports its own way (a
// fault, a word of no row): it takes them all and shows none.
void drop_report(void* context, ReportKind kind, MessageId id, const char* text);

// debug_mode and the listener back to their state at process start.
void reset_reporter();
