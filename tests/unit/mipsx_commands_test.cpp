// mipsx's table of subcommands against its manual page: each command has
// a synopsis line and an entry under COMMANDS, with the same options, and
// the page lists no command that the table lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mipsx/commands.h"

namespace {

using Options = std::set<std::string>;

// The option words (-x, --name) of a synopsis: '-' or "--" after a
// non-letter, then a lower-case letter and letters or '-'. (A scan, not
// std::regex, which g++ 12 warns about falsely in the sanitizer build.)
Options options_of(const std::string& text) {
  Options found;
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto letter = [&](char c) { return lower(c) || (c >= 'A' && c <= 'Z'); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-' || (i > 0 && (letter(text[i - 1]) || text[i - 1] == '-'))) continue;
    std::size_t end = i + 1;
    if (end < text.size() && text[end] == '-') ++end;
    if (end >= text.size() || !lower(text[end])) continue;
    while (end < text.size() && (lower(text[end]) || text[end] == '-')) ++end;
    found.insert(text.substr(i, end - i));
    i = end - 1;
  }
  return found;
}

struct ManPage {
  std::map<std::string, Options> synopsis;  // by command: the options on its lines
  std::vector<std::string> entries;         // the commands under COMMANDS
};

// Reads the synopsis (".B mipsx NAME" and the lines up to ".br") and the
// entries of COMMANDS (".TP" then ".B NAME") of a page.
ManPage read_page(std::istream& in) {
  ManPage page;
  std::string section, line, previous, command;
  while (std::getline(in, line)) {
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i)
      if (!(line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-')) plain += line[i];
    if (plain.rfind(".SH ", 0) == 0) {
      section = plain.substr(4);
    } else if (section == "SYNOPSIS") {
      if (plain.rfind(".B mipsx ", 0) == 0) {
        command = plain.substr(9);
        page.synopsis[command];
      } else if (plain == ".br" || plain == ".B mipsx") {
        command.clear();
      } else if (!command.empty()) {
        for (const std::string& o : options_of(plain)) page.synopsis[command].insert(o);
      }
    } else if (section == "COMMANDS" && previous == ".TP" && plain.rfind(".B ", 0) == 0) {
      page.entries.push_back(plain.substr(3));
    }
    previous = plain;
  }
  return page;
}

TEST(MipsxCommands, ManPageReaderFindsCommandsAndOptions) {
  std::istringstream page(
      ".SH SYNOPSIS\n.B mipsx run\n.I file\n.RB [ \\-\\-input\n.IR input ]\n.RB [ \\-x ]\n.br\n"
      ".B mipsx lsp\n.br\n.B mipsx\n.BR \\-\\-help\n"
      ".SH COMMANDS\n.TP\n.B run\nRun it with\n.B \\-\\-input\n.TP\n.B lsp\nServe.\n"
      ".SH OPTIONS\n.TP\n.B \\-\\-help\n");
  const ManPage read = read_page(page);
  const std::map<std::string, Options> synopsis{{"run", {"--input", "-x"}}, {"lsp", {}}};
  EXPECT_EQ(read.synopsis, synopsis);
  EXPECT_EQ(read.entries, (std::vector<std::string>{"run", "lsp"}));
}

TEST(MipsxCommands, TableMatchesManPage) {
  std::ifstream in(MIPS_SOURCE_DIR "/man/mipsx.1", std::ios::binary);
  ASSERT_TRUE(in) << "man/mipsx.1 cannot be read";
  const ManPage page = read_page(in);

  std::map<std::string, Options> table;
  for (const mipsx::Command& c : mipsx::commands()) table[c.name] = options_of(c.synopsis);
  EXPECT_EQ(page.synopsis, table) << "the SYNOPSIS and the table differ in commands or their options";

  const std::set<std::string> entries(page.entries.begin(), page.entries.end());
  std::set<std::string> names;
  for (const auto& [name, options] : table) names.insert(name);
  EXPECT_EQ(entries, names) << "the entries under COMMANDS and the table differ";
  EXPECT_EQ(entries.size(), page.entries.size()) << "a command has two entries under COMMANDS";
}

TEST(MipsxCommands, EachCommandIsFoundByItsNameAndInTheHelp) {
  const std::string help = mipsx::help_text();
  for (const mipsx::Command& c : mipsx::commands()) {
    EXPECT_EQ(mipsx::find_command(c.name), &c);
    const std::string usage = std::string("\n  ") + c.name + (*c.synopsis != '\0' ? " " : "") + c.synopsis + "\n";
    EXPECT_NE(help.find(usage), std::string::npos) << c.name << " has no usage line in the help";
    EXPECT_EQ(mipsx::command_help(c).rfind(std::string("usage: mipsx ") + c.name, 0), 0u);
  }
  for (const char* word : {"", "chec", "checks", "help", "--help", "CHECK"})
    EXPECT_EQ(mipsx::find_command(word), nullptr) << word;
}

}  // namespace
