// The arguments of the requests the adapter takes, as records: each is
// read from the request's JSON with its members' types before its handler
// runs. A member left out (or null) stays empty; one of another type fails
// the request with the reason. What the values mean is the handler's to
// check.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mipsx::dap {

using nlohmann::json;

// Numbers from the client exactly, whatever their sign: JSON carries any
// 64-bit integer, signed or not, and an address plus an offset must not
// wrap.
using Wide = __int128;

struct NoArguments {};

struct InitializeArguments {
  std::optional<bool> lines_start_at_1, columns_start_at_1, supports_run_in_terminal;
  std::optional<std::string> locale;  // the editor's language, as "it-IT"
};

struct LaunchArguments {
  std::optional<std::string> program, stdin_file, console;
  std::optional<bool> stop_on_entry;
  std::optional<Wide> max_steps;
  std::optional<bool> no_debug;
};

// setBreakpoints, setInstructionBreakpoints and setDataBreakpoints: the
// breakpoints, each an object (read by the request's own kind), and for
// setBreakpoints its source.
struct BreakpointsArguments {
  json breakpoints = json::array();
  bool has_source = false;  // "source" is an object
  std::optional<std::string> source_path;
};

struct SetExceptionBreakpointsArguments {
  json filters = json::array();
};

struct DataBreakpointInfoArguments {
  std::optional<std::string> name;
  std::optional<int64_t> variables_reference;
  std::optional<bool> as_address;
  std::optional<int64_t> bytes;
};

struct StackTraceArguments {
  std::optional<int64_t> start_frame, levels;
};

struct VariablesArguments {
  std::optional<int64_t> variables_reference, start, count;
  std::optional<std::string> filter;
};

struct SetVariableArguments {
  std::optional<int64_t> variables_reference;
  std::optional<std::string> name, value;
};

// Where a memory request starts: memoryReference and offset.
struct MemoryStart {
  std::optional<std::string> reference;
  std::optional<Wide> offset;
};

struct ReadMemoryArguments {
  std::optional<Wide> count;
  MemoryStart at;
};

struct WriteMemoryArguments {
  std::optional<std::string> data;
  std::optional<bool> allow_partial;
  MemoryStart at;
};

struct DisassembleArguments {
  std::optional<Wide> instruction_offset, instruction_count;
  MemoryStart at;
};

struct EvaluateArguments {
  std::optional<std::string> expression;
};

// Each reads its record from a request's arguments (an object); false,
// with why, for a member of the wrong type.
bool read_arguments(const json& args, NoArguments& out, std::string& why);
bool read_arguments(const json& args, InitializeArguments& out, std::string& why);
bool read_arguments(const json& args, LaunchArguments& out, std::string& why);
bool read_arguments(const json& args, BreakpointsArguments& out, std::string& why);
bool read_arguments(const json& args, SetExceptionBreakpointsArguments& out, std::string& why);
bool read_arguments(const json& args, DataBreakpointInfoArguments& out, std::string& why);
bool read_arguments(const json& args, StackTraceArguments& out, std::string& why);
bool read_arguments(const json& args, VariablesArguments& out, std::string& why);
bool read_arguments(const json& args, SetVariableArguments& out, std::string& why);
bool read_arguments(const json& args, ReadMemoryArguments& out, std::string& why);
bool read_arguments(const json& args, WriteMemoryArguments& out, std::string& why);
bool read_arguments(const json& args, DisassembleArguments& out, std::string& why);
bool read_arguments(const json& args, EvaluateArguments& out, std::string& why);

// One optional member of an object, by its type (the breakpoints' own
// members are read with these).
bool read_arg(const json& args, const char* name, std::optional<std::string>& out, std::string& why);
bool read_arg(const json& args, const char* name, std::optional<bool>& out, std::string& why);
bool read_arg(const json& args, const char* name, std::optional<Wide>& out, std::string& why);
// The same held in int64_t: a number beyond it (only 2^63 and more can
// be) counts as the largest, which is beyond anything it measures here.
bool read_arg(const json& args, const char* name, std::optional<int64_t>& out, std::string& why);

}  // namespace mipsx::dap
