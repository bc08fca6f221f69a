#include "io/messages.h"

#include "io/translation.h"

std::string format_message(MessageId id, std::initializer_list<std::string_view> values) {
  return substitute(shown_text(id), values);
}

std::string substitute(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    if (c == '{') {
      std::size_t end = i + 1;
      std::size_t index = 0;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') index = index * 10 + (text[end++] - '0');
      if (end > i + 1 && end < text.size() && text[end] == '}' && index < values.size()) {
        out += values.begin()[index];
        i = end;
        continue;
      }
    }
    out += c;
  }
  return out;
}
