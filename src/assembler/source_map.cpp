#include "assembler/source_map.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

bool source_map_enabled = false;
SourceMap source_map;

SourcePosition position_of(uint64_t offset) {
  const auto& starts = source_map.line_starts;
  const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  const auto line = static_cast<std::size_t>(after - starts.begin());  // >= 1: starts[0] is 0
  return SourcePosition{static_cast<uint32_t>(line), static_cast<uint32_t>(offset - starts[line - 1] + 1)};
}

const LabelRecord* find_label_record(const std::string& name) {
  for (const LabelRecord& record : source_map.labels)
    if (record.name == name) return &record;
  return nullptr;
}

void warn_at(uint64_t offset, MessageId id, std::initializer_list<std::string_view> values) {
  if (!source_map_enabled) return;
  std::string text = format_message(id, values);
  const uint64_t key = std::hash<std::string>{}(text) * 31 + offset;
  const auto [first, last] = source_map.warning_index.equal_range(key);
  for (auto i = first; i != last; ++i) {
    const SourceWarning& w = source_map.warnings[i->second];
    if (w.offset == offset && w.text == text) return;
  }
  source_map.warning_index.emplace(key, source_map.warnings.size());
  source_map.warnings.push_back(SourceWarning{offset, id, std::move(text)});
}

void unsure_after_skip() {
  if (source_map_enabled && source_map.skipped) source_map.unsure = true;
}

void clear_source_map() { source_map = SourceMap{}; }
