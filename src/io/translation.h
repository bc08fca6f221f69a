// The language of mipsx's own texts: English, the texts as written, or
// Italian from a compiled gettext catalog (po/it.po, installed as
// share/locale/it/LC_MESSAGES/mipsx.mo). The catalog is read here rather
// than through setlocale, so that the choice holds where the Italian
// locale is not generated: the language comes from --lang or from the
// variables gettext reads (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
//
// The reasons of mips (its Italian errors and warnings) are keys of the
// context "reason": the English catalog (po/en.po) gives each followed by
// its English meaning, the Italian one leaves them as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/messages.h"

// as_written: no catalog, the texts as the code has them (English, with the
// reasons of mips in Italian alone), as mips shows them; no front end
// chooses it, English being their default.
enum class Language : uint8_t { as_written, english, italian };

// "it", "it_IT.UTF-8", "en_GB" and the like; "C" and "POSIX" mean English.
// Nothing for a language without a catalog or an empty text.
std::optional<Language> language_named(std::string_view name);

// The first of LANGUAGE (its first entry that names a known language),
// LC_ALL, LC_MESSAGES and LANG that is set and not empty decides; a
// variable naming another language, as no variable, means English.
Language language_from_environment();

// Loads the catalog of language (English has one only for the reasons'
// meanings); 1 when it was found, 0 when the texts stay as written.
// A folder given first is searched before the usual ones.
int set_language(Language language, const char* folder = nullptr);
// As set_language, with the compiled catalog given as its bytes (for a
// build that carries its catalogs within it, as the browser's does).
int set_language_from(Language language, std::string_view compiled);
Language current_language();

// Marks a text of a table for the catalog; translate() it where it is shown.
constexpr const char* translatable(const char* msgid) { return msgid; }

// msgid in the current language (msgid itself without a translation).
const char* translate(const char* msgid);

// The C library's reason for an errno value (strerror's) in the current
// language: Italian where the catalog words it, else as strerror gives it.
const char* system_error_text(int error);

// msgid in the current language with {0}, {1}, ... replaced by values.
std::string translate_format(const char* msgid, std::initializer_list<std::string_view> values);

// The text of a row of the table as shown to a learner: mipsx's own rows
// translated, the reasons of mips explained in English, the other rows of
// mips as they stand.
const char* shown_text(MessageId id);
