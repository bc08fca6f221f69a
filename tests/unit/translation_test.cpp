// mipsx's catalogs against the table of messages, and the choice of the
// language from the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/messages.h"
#include "io/translation.h"
#include "session/assembly.h"

namespace {

// The placeholders of a text, sorted: a translation may reorder them but
// must keep each one.
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> found;
  for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
    const std::size_t end = text.find('}', at);
    if (end != std::string_view::npos) found.emplace_back(text.substr(at, end - at + 1));
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool own_of_mipsx(MessageKind kind) {
  return kind == MessageKind::learner || kind == MessageKind::hint || kind == MessageKind::note ||
         kind == MessageKind::diagnostic;
}
bool reason_of_mips(MessageKind kind) { return kind == MessageKind::error || kind == MessageKind::warning; }

class Catalogs : public ::testing::Test {
 protected:
  void TearDown() override { set_language(Language::as_written); }
};

TEST_F(Catalogs, ItalianTranslatesEveryTextOfMipsxKeepingItsPlaceholders) {
  ASSERT_EQ(set_language(Language::italian, MIPS_CATALOG_DIR), 1);
  for (std::size_t i = 1; i < std::size(message_table); ++i) {
    const MessageRow& row = message_table[i];
    SCOPED_TRACE(row.text);
    const std::string shown = shown_text(row.id);
    if (own_of_mipsx(row.kind)) {
      EXPECT_NE(shown, row.text) << "no Italian text";
      EXPECT_EQ(placeholders(shown), placeholders(row.text));
    } else {
      EXPECT_EQ(shown, row.text) << "mips's own texts are Italian already";
    }
  }
}

TEST_F(Catalogs, EnglishExplainsEveryReasonOfMipsAndLeavesTheRestAsWritten) {
  ASSERT_EQ(set_language(Language::english, MIPS_CATALOG_DIR), 1);
  for (std::size_t i = 1; i < std::size(message_table); ++i) {
    const MessageRow& row = message_table[i];
    SCOPED_TRACE(row.text);
    const std::string shown = shown_text(row.id);
    if (reason_of_mips(row.kind)) {
      const std::string start = std::string(row.text) + " (";
      ASSERT_GT(shown.size(), start.size() + 1) << "no English meaning";
      EXPECT_EQ(shown.substr(0, start.size()), start);
      EXPECT_EQ(shown.back(), ')');
    } else {
      EXPECT_EQ(shown, row.text);
    }
  }
}

TEST_F(Catalogs, TheDiagnosticsOfACheckSpeakTheChosenLanguage) {
  const std::string source = "beq $1, $0, nowhere\nLI $2, 4\n";
  struct Case {
    Language language;
    std::vector<std::string> want, unwanted;
  };
  const Case cases[] = {
      {Language::as_written,
       {" error: Attesa istruzione ma non trovata\n", " warning: \"LI\" is no instruction",
        ": note: the search for 'nowhere' stopped here"},
       {"(an instruction was expected)"}},
      {Language::english,
       {" error: Attesa istruzione ma non trovata (an instruction was expected)\n",
        " error: Prematura fine del file (premature end of file)\n", " warning: \"LI\" is no instruction"},
       {}},
      {Language::italian,
       {" errore: Attesa istruzione ma non trovata\n", " avviso: \"LI\" non è un'istruzione",
        ": nota: la ricerca di 'nowhere' si è fermata qui"},
       {" error:", " warning:", "instruction was", "search for"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(set_language(c.language, MIPS_CATALOG_DIR), 1);
    const session::Assembly assembly("prog.mips", source);
    std::string out;
    for (const session::Diagnostic& d : assembly.diagnostics()) out += session::format_diagnostic(d, &assembly);
    SCOPED_TRACE(out);
    for (const std::string& w : c.want) EXPECT_NE(out.find(w), std::string::npos) << w;
    for (const std::string& u : c.unwanted) EXPECT_EQ(out.find(u), std::string::npos) << u;
  }
}

// The C library's reasons: Italian from the catalog, English as strerror
// words them (the English catalog holds none), and strerror's text for a
// reason the catalog does not word.
TEST_F(Catalogs, TheCLibrarysReasonsSpeakTheChosenLanguage) {
  struct Case {
    Language language;
    int error;
    std::string want;
  };
  const Case cases[] = {
      {Language::italian, ENOENT, "File o directory inesistente"},
      {Language::italian, EISDIR, "\xc3\x88 una directory"},
      {Language::italian, EFBIG, "File troppo grande"},
      {Language::italian, EPIPE, "Pipe interrotta"},
      {Language::italian, EDOM, std::strerror(EDOM)},
      {Language::english, ENOENT, std::strerror(ENOENT)},
      {Language::english, ENOSPC, std::strerror(ENOSPC)},
      {Language::as_written, EPIPE, std::strerror(EPIPE)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(set_language(c.language, MIPS_CATALOG_DIR), 1);
    EXPECT_EQ(system_error_text(c.error), c.want) << static_cast<int>(c.language) << " " << c.error;
  }
}

TEST(LanguageChoice, FollowsTheVariablesInGettextsOrder) {
  struct Case {
    const char *language, *lc_all, *lc_messages, *lang;
    Language want;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, Language::english},
      {nullptr, nullptr, nullptr, "it_IT.UTF-8", Language::italian},
      {nullptr, nullptr, nullptr, "en_GB.UTF-8", Language::english},
      {nullptr, nullptr, nullptr, "C.UTF-8", Language::english},
      {nullptr, nullptr, nullptr, "fr_FR.UTF-8", Language::english},
      {nullptr, nullptr, "it_IT", "en_US.UTF-8", Language::italian},
      {nullptr, "en_US.UTF-8", "it_IT", "it_IT", Language::english},
      {nullptr, "POSIX", nullptr, "it_IT.UTF-8", Language::english},
      {"it", "C", nullptr, "en_US.UTF-8", Language::italian},
      {"fr:it:en", nullptr, nullptr, nullptr, Language::italian},
      {"fr", nullptr, nullptr, "it_IT.UTF-8", Language::italian},  // no known language in LANGUAGE
      {"", nullptr, nullptr, "it_IT@euro", Language::italian},
      {nullptr, "", "", "en", Language::english},
  };
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  for (const Case& c : cases) {
    const char* values[] = {c.language, c.lc_all, c.lc_messages, c.lang};
    for (int i = 0; i < 4; ++i) {
      if (values[i] == nullptr)
        unsetenv(names[i]);
      else
        setenv(names[i], values[i], 1);
    }
    EXPECT_EQ(language_from_environment(), c.want)
        << (c.language ? c.language : "-") << " " << (c.lc_all ? c.lc_all : "-") << " "
        << (c.lc_messages ? c.lc_messages : "-") << " " << (c.lang ? c.lang : "-");
  }
  for (int i = 0; i < 4; ++i) {
    if (saved[i])
      setenv(names[i], saved[i]->c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

// A catalog given as its bytes (as the browser's build carries them)
// translates as the same file read from its folder does; bytes that are no
// catalog, or one cut short, leave the texts as written.
TEST_F(Catalogs, ACatalogGivenAsBytesTranslatesAsItsFileDoes) {
  std::ifstream in(MIPS_CATALOG_DIR "/it/LC_MESSAGES/mipsx.mo", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(set_language(Language::italian, MIPS_CATALOG_DIR), 1);
  const std::string from_file = shown_text(MessageId::hint_nop);
  ASSERT_STRNE(from_file.c_str(), message_text(MessageId::hint_nop));
  set_language(Language::as_written);

  ASSERT_EQ(set_language_from(Language::italian, bytes), 1);
  EXPECT_EQ(current_language(), Language::italian);
  EXPECT_EQ(shown_text(MessageId::hint_nop), from_file);

  const std::string_view broken[] = {"", "not a catalog", std::string_view(bytes).substr(0, bytes.size() / 2)};
  for (const std::string_view b : broken) {
    SCOPED_TRACE(b.size());
    EXPECT_EQ(set_language_from(Language::italian, b), 0);
    EXPECT_STREQ(shown_text(MessageId::hint_nop), message_text(MessageId::hint_nop));
  }
  EXPECT_EQ(set_language_from(Language::as_written, {}), 1);
  EXPECT_STREQ(shown_text(MessageId::hint_nop), message_text(MessageId::hint_nop));
}

TEST(LanguageChoice, WithoutItsCatalogALanguageShowsTheTextsAsWritten) {
  // Neither the folder given nor the places beside the test binary hold a
  // catalog; the place of an installed mipsx may.
  if (std::ifstream(MIPS_INSTALLED_CATALOGS "/it/LC_MESSAGES/mipsx.mo"))
    GTEST_SKIP() << "mipsx's Italian catalog is installed in " MIPS_INSTALLED_CATALOGS;
  EXPECT_EQ(set_language(Language::italian, "/nonexistent"), 0);
  EXPECT_EQ(current_language(), Language::italian);
  EXPECT_STREQ(shown_text(MessageId::hint_nop), message_text(MessageId::hint_nop));
  EXPECT_STREQ(translate(" error: "), " error: ");
  set_language(Language::as_written);
}

}  // namespace
