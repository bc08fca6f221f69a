#include "io/translation.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace {

// Looked up by string_view, so that translate() allocates nothing: the
// write error is worded by it as the process ends, from a signal handler
// too.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

Language language = Language::as_written;
std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> catalog;

// The C library's reasons that reading or writing a file meets, as glibc
// words them, for the Italian catalog.
struct SystemError {
  int error;
  const char* text;
};
constexpr SystemError system_errors[] = {
    {ENOENT, translatable("No such file or directory")},
    {EACCES, translatable("Permission denied")},
    {EISDIR, translatable("Is a directory")},
    {ENOTDIR, translatable("Not a directory")},
    {EPERM, translatable("Operation not permitted")},
    {ENAMETOOLONG, translatable("File name too long")},
    {ELOOP, translatable("Too many levels of symbolic links")},
    {EMFILE, translatable("Too many open files")},
    {ENFILE, translatable("Too many open files in system")},
    {EIO, translatable("Input/output error")},
    {ENOMEM, translatable("Cannot allocate memory")},
    {ENXIO, translatable("No such device or address")},
    {ENODEV, translatable("No such device")},
    {EINVAL, translatable("Invalid argument")},
    {EBADF, translatable("Bad file descriptor")},
    {EPIPE, translatable("Broken pipe")},
    {ENOSPC, translatable("No space left on device")},
    {EFBIG, translatable("File too large")},
    {EOVERFLOW, translatable("Value too large for defined data type")},
    {ETXTBSY, translatable("Text file busy")},
};

const char* catalog_code(Language l) { return l == Language::italian ? "it" : "en"; }

uint32_t word_at(const std::string& data, std::size_t at, bool swapped) {
  if (at + 4 > data.size()) return 0;
  uint32_t w = 0;
  std::memcpy(&w, data.data() + at, 4);
  return swapped ? __builtin_bswap32(w) : w;
}

// A compiled catalog (msgfmt's .mo): a header, then the tables of the
// original and the translated strings, each entry a length and an offset.
int parse_catalog(const std::string& data) {
  const uint32_t magic = word_at(data, 0, false);
  const bool swapped = magic == 0xde120495u;
  if (magic != 0x950412deu && !swapped) return 0;
  const uint32_t count = word_at(data, 8, swapped);
  const uint32_t originals = word_at(data, 12, swapped);
  const uint32_t translations = word_at(data, 16, swapped);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t from_size = word_at(data, originals + 8 * i, swapped);
    const uint32_t from_at = word_at(data, originals + 8 * i + 4, swapped);
    const uint32_t to_size = word_at(data, translations + 8 * i, swapped);
    const uint32_t to_at = word_at(data, translations + 8 * i + 4, swapped);
    if (from_at + uint64_t{from_size} > data.size() || to_at + uint64_t{to_size} > data.size()) return 0;
    if (from_size == 0) continue;  // the header
    catalog.emplace(data.substr(from_at, from_size), data.substr(to_at, to_size));
  }
  return 1;
}

int read_catalog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  return parse_catalog(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Where the catalogs are: beside an installed binary (bin/../share/locale),
// in the build folder (locale/ beside the binary), else where the build
// installs them.
std::string own_folder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string p(path, static_cast<std::size_t>(n));
  return p.substr(0, p.rfind('/') + 1);
}

}  // namespace

std::optional<Language> language_named(std::string_view name) {
  const std::string_view code = name.substr(0, name.find_first_of("_-.@"));
  if (code == "it") return Language::italian;
  if (code == "en") return Language::english;
  if (code == "C" || code == "POSIX") return Language::english;
  return std::nullopt;
}

Language language_from_environment() {
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
    for (std::string_view rest = list; !rest.empty();) {
      const std::size_t colon = rest.find(':');
      if (std::optional<Language> l = language_named(rest.substr(0, colon))) return *l;
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
      return language_named(value).value_or(Language::english);
  return Language::english;
}

int set_language(Language to, const char* first) {
  language = to;
  catalog.clear();
  if (to == Language::as_written) return 1;
  const std::string tail = std::string(catalog_code(to)) + "/LC_MESSAGES/mipsx.mo";
  const std::string own = own_folder();
  const std::string given = first != nullptr ? std::string(first) + "/" : std::string();
  for (const std::string& folder : {given, own + "../share/locale/", own + "locale/", std::string(MIPS_LOCALEDIR "/")})
    if (!folder.empty() && read_catalog(folder + tail)) return 1;
  return 0;
}

int set_language_from(Language to, std::string_view compiled) {
  language = to;
  catalog.clear();
  if (to == Language::as_written) return 1;
  if (parse_catalog(std::string(compiled))) return 1;
  catalog.clear();
  return 0;
}

Language current_language() { return language; }

const char* translate(const char* msgid) {
  if (catalog.empty()) return msgid;
  const auto found = catalog.find(std::string_view(msgid));
  return found == catalog.end() || found->second.empty() ? msgid : found->second.c_str();
}

const char* system_error_text(int error) {
  for (const SystemError& e : system_errors) {
    if (e.error != error) continue;
    const auto found = catalog.find(std::string_view(e.text));
    if (found != catalog.end() && !found->second.empty()) return found->second.c_str();
  }
  return std::strerror(error);
}

std::string translate_format(const char* msgid, std::initializer_list<std::string_view> values) {
  return substitute(translate(msgid), values);
}

const char* shown_text(MessageId id) {
  const char* text = message_text(id);
  if (catalog.empty() || *text == '\0') return text;
  switch (message_kind(id)) {
    case MessageKind::learner:
    case MessageKind::hint:
    case MessageKind::note:
    case MessageKind::diagnostic:
      return translate(text);
    case MessageKind::error:
    case MessageKind::warning: {
      const auto found = catalog.find(std::string("reason\x04") + text);
      return found == catalog.end() || found->second.empty() ? text : found->second.c_str();
    }
    default:
      return text;
  }
}
