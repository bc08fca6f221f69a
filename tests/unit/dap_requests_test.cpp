// The debug adapter's request arguments read as records: members by their
// types, left out or null as empty, the first member of a wrong type named
// in the reason, whole numbers kept exactly (or, in 64 bits, held at the
// largest), and the breakpoint lists' shape.
#include "dap/requests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using mipsx::dap::json;
using mipsx::dap::read_arguments;

template <class Arguments>
std::string reason(const char* text) {
  Arguments read{};
  std::string why;
  return read_arguments(json::parse(text), read, why) ? "" : why;
}

TEST(DapRequests, AMemberOfTheWrongTypeIsNamed) {
  using namespace mipsx::dap;
  struct Case {
    std::string why;
    std::string expected;
  };
  const Case cases[] = {
      {reason<LaunchArguments>(R"({"program": 5})"), "'program' must be a string"},
      {reason<LaunchArguments>(R"({"program": "a.mips", "stopOnEntry": "yes"})"),
       "'stopOnEntry' must be true or false"},
      {reason<LaunchArguments>(R"({"program": "a.mips", "maxSteps": 1.5})"), "'maxSteps' must be a whole number"},
      // The first in the order the request reads them.
      {reason<LaunchArguments>(R"({"noDebug": 1, "program": 2})"), "'program' must be a string"},
      {reason<LaunchArguments>(R"({"program": null, "stdin": null})"), ""},
      {reason<InitializeArguments>(R"({"linesStartAt1": 0})"), "'linesStartAt1' must be true or false"},
      {reason<BreakpointsArguments>(R"({"breakpoints": {}})"), "'breakpoints' must be an array"},
      {reason<BreakpointsArguments>(R"({"breakpoints": [{"line": 1}, 2]})"), "each breakpoint must be an object"},
      {reason<BreakpointsArguments>(R"({"source": {"path": 3}, "breakpoints": []})"), "'path' must be a string"},
      {reason<SetExceptionBreakpointsArguments>(R"({"filters": "all"})"), "'filters' must be an array"},
      {reason<DataBreakpointInfoArguments>(R"({"name": "$3", "bytes": "4"})"), "'bytes' must be a whole number"},
      {reason<VariablesArguments>(R"({"variablesReference": 1, "filter": 2})"), "'filter' must be a string"},
      {reason<ReadMemoryArguments>(R"({"count": 4, "memoryReference": 16})"), "'memoryReference' must be a string"},
      {reason<WriteMemoryArguments>(R"({"data": "AA==", "offset": "1", "memoryReference": "0x10"})"),
       "'offset' must be a whole number"},
      {reason<DisassembleArguments>(R"({"instructionCount": true})"), "'instructionCount' must be a whole number"},
      {reason<EvaluateArguments>(R"({"expression": ["$3"]})"), "'expression' must be a string"},
      {reason<NoArguments>(R"({"anything": 1})"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.why, c.expected);
}

TEST(DapRequests, ValuesAreKeptAsGiven) {
  using namespace mipsx::dap;
  std::string why;
  LaunchArguments launch;
  ASSERT_TRUE(read_arguments(json::parse(R"({"program": "a.mips", "maxSteps": -3, "noDebug": true})"), launch, why));
  EXPECT_EQ(launch.program, "a.mips");
  EXPECT_FALSE(launch.stdin_file.has_value());
  EXPECT_TRUE(launch.max_steps == Wide{-3});
  EXPECT_EQ(launch.no_debug, true);

  // An address beyond 64 bits signed stays exact where it is wide, and is
  // held at the largest where the record keeps 64 bits.
  ReadMemoryArguments memory;
  ASSERT_TRUE(read_arguments(json::parse(R"({"count": 18446744073709551615, "memoryReference": "0x10", "offset": -2})"),
                             memory, why));
  EXPECT_TRUE(memory.count == Wide{UINT64_MAX});
  EXPECT_TRUE(memory.at.offset == Wide{-2});
  EXPECT_EQ(memory.at.reference, "0x10");
  VariablesArguments variables;
  ASSERT_TRUE(read_arguments(json::parse(R"({"count": 18446744073709551615})"), variables, why));
  EXPECT_EQ(variables.count, INT64_MAX);

  // A source that is no object is no source; the list is kept whole.
  BreakpointsArguments breakpoints;
  ASSERT_TRUE(read_arguments(json::parse(R"({"source": "a.mips", "breakpoints": [{"line": 3}]})"), breakpoints, why));
  EXPECT_FALSE(breakpoints.has_source);
  EXPECT_EQ(breakpoints.breakpoints, json::parse(R"([{"line": 3}])"));
  ASSERT_TRUE(read_arguments(json::parse(R"({"source": {"path": "a.mips"}})"), breakpoints, why));
  EXPECT_TRUE(breakpoints.has_source);
  EXPECT_EQ(breakpoints.source_path, "a.mips");
  EXPECT_EQ(breakpoints.breakpoints, json::array());
}

}  // namespace
