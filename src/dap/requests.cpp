#include "dap/requests.h"

#include <algorithm>

#include "io/translation.h"

namespace mipsx::dap {

namespace {

// An array member; nullptr (and error set) when it is there but no array.
const json* array_arg(const json& args, const char* name, std::string& why) {
  static const json empty = json::array();
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return &empty;
  if (!found->is_array()) {
    why = translate_format("'{0}' must be an array", {name});
    return nullptr;
  }
  return &*found;
}

bool read_memory_start(const json& args, MemoryStart& out, std::string& why) {
  return read_arg(args, "memoryReference", out.reference, why) && read_arg(args, "offset", out.offset, why);
}

}  // namespace

bool read_arg(const json& args, const char* name, std::optional<std::string>& out, std::string& why) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return true;
  if (!found->is_string()) {
    why = translate_format("'{0}' must be a string", {name});
    return false;
  }
  out = found->get<std::string>();
  return true;
}

bool read_arg(const json& args, const char* name, std::optional<Wide>& out, std::string& why) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return true;
  if (!found->is_number_integer()) {
    why = translate_format("'{0}' must be a whole number", {name});
    return false;
  }
  out = found->is_number_unsigned() ? Wide{found->get<uint64_t>()} : Wide{found->get<int64_t>()};
  return true;
}

bool read_arg(const json& args, const char* name, std::optional<int64_t>& out, std::string& why) {
  std::optional<Wide> wide;
  if (!read_arg(args, name, wide, why)) return false;
  if (wide) out = static_cast<int64_t>(std::min<Wide>(*wide, INT64_MAX));
  return true;
}

bool read_arg(const json& args, const char* name, std::optional<bool>& out, std::string& why) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return true;
  if (!found->is_boolean()) {
    why = translate_format("'{0}' must be true or false", {name});
    return false;
  }
  out = found->get<bool>();
  return true;
}

bool read_arguments(const json&, NoArguments&, std::string&) { return true; }

bool read_arguments(const json& args, InitializeArguments& out, std::string& why) {
  return read_arg(args, "linesStartAt1", out.lines_start_at_1, why) &&
         read_arg(args, "columnsStartAt1", out.columns_start_at_1, why) &&
         read_arg(args, "supportsRunInTerminalRequest", out.supports_run_in_terminal, why) &&
         read_arg(args, "locale", out.locale, why);
}

bool read_arguments(const json& args, LaunchArguments& out, std::string& why) {
  return read_arg(args, "program", out.program, why) && read_arg(args, "stdin", out.stdin_file, why) &&
         read_arg(args, "console", out.console, why) && read_arg(args, "stopOnEntry", out.stop_on_entry, why) &&
         read_arg(args, "maxSteps", out.max_steps, why) && read_arg(args, "noDebug", out.no_debug, why);
}

bool read_arguments(const json& args, BreakpointsArguments& out, std::string& why) {
  const auto source = args.find("source");
  out.has_source = source != args.end() && source->is_object();
  if (out.has_source && !read_arg(*source, "path", out.source_path, why)) return false;
  const json* wanted = array_arg(args, "breakpoints", why);
  if (wanted == nullptr) return false;
  for (const json& b : *wanted) {
    if (!b.is_object()) {
      why = translate("each breakpoint must be an object");
      return false;
    }
  }
  out.breakpoints = *wanted;
  return true;
}

bool read_arguments(const json& args, SetExceptionBreakpointsArguments& out, std::string& why) {
  const json* filters = array_arg(args, "filters", why);
  if (filters == nullptr) return false;
  out.filters = *filters;
  return true;
}

bool read_arguments(const json& args, DataBreakpointInfoArguments& out, std::string& why) {
  return read_arg(args, "name", out.name, why) && read_arg(args, "variablesReference", out.variables_reference, why) &&
         read_arg(args, "asAddress", out.as_address, why) && read_arg(args, "bytes", out.bytes, why);
}

bool read_arguments(const json& args, StackTraceArguments& out, std::string& why) {
  return read_arg(args, "startFrame", out.start_frame, why) && read_arg(args, "levels", out.levels, why);
}

bool read_arguments(const json& args, VariablesArguments& out, std::string& why) {
  return read_arg(args, "variablesReference", out.variables_reference, why) &&
         read_arg(args, "start", out.start, why) && read_arg(args, "count", out.count, why) &&
         read_arg(args, "filter", out.filter, why);
}

bool read_arguments(const json& args, SetVariableArguments& out, std::string& why) {
  return read_arg(args, "variablesReference", out.variables_reference, why) && read_arg(args, "name", out.name, why) &&
         read_arg(args, "value", out.value, why);
}

bool read_arguments(const json& args, ReadMemoryArguments& out, std::string& why) {
  return read_arg(args, "count", out.count, why) && read_memory_start(args, out.at, why);
}

bool read_arguments(const json& args, WriteMemoryArguments& out, std::string& why) {
  return read_arg(args, "data", out.data, why) && read_arg(args, "allowPartial", out.allow_partial, why) &&
         read_memory_start(args, out.at, why);
}

bool read_arguments(const json& args, DisassembleArguments& out, std::string& why) {
  return read_arg(args, "instructionOffset", out.instruction_offset, why) &&
         read_arg(args, "instructionCount", out.instruction_count, why) && read_memory_start(args, out.at, why);
}

bool read_arguments(const json& args, EvaluateArguments& out, std::string& why) {
  return read_arg(args, "expression", out.expression, why);
}

}  // namespace mipsx::dap
