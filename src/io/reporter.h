// Every progress, error and trace line passes through report(): a prefix
// for its kind, the text, a line end. Three of the five kinds are written
// only in debug mode. Where the lines go is a Reporter, which its owner
// (the driver, a front end, a test) passes down.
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

// A front end that shows reports its own way takes every one here instead
// (all kinds, whatever debug_mode says), called with context and the
// message's identity (MessageId::none for a trace).
using ReportListener = void (*)(void* context, ReportKind kind, MessageId id, const char* text);

// Where reports go. Value-initialised, it writes them to standard output
// with debug mode off; debug_mode is 1 for the tool's "-d"; a listener
// (with its context) takes every report instead of the output. Reporting
// does not change it, so the calls take it as const.
struct Reporter {
  int debug_mode;
  ReportListener listener;
  void* context;
};

// The process's standard reporter: standard output, debug off, no
// listener. A constant: whoever needs another owns one.
inline constexpr Reporter standard_reporter{};

// The listener of a front end that tells a run's reports its own way (a
// fault, a word of no row): it takes them all and shows none; and the
// reporter made of it.
void drop_report(void* context, ReportKind kind, MessageId id, const char* text);
inline constexpr Reporter dropping_reporter{0, drop_report, nullptr};

// The reporter a holder points to, the standard one for nullptr (a
// machine's or an assembler's reports left unset).
inline const Reporter& reports_to(const Reporter* reports) { return reports != nullptr ? *reports : standard_reporter; }

// 1 when a report of this kind is written at all (so that a caller can
// skip building a text that would not be shown).
inline bool report_shown(const Reporter& r, ReportKind kind) {
  return kind == RK_ERROR || kind == RK_PHASE || r.debug_mode != 0;
}

// A message of the table under the kind its row gives (a phase, an error
// or a warning).
void report(const Reporter& r, MessageId id);

// A line of no message of the table: the token and machine-word traces.
void report(const Reporter& r, ReportKind kind, const char* text);

// A text of the debug console, its printf conversions filled from the
// arguments, written as it stands.
void out_message(MessageId id, ...);
