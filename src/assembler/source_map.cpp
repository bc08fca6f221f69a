#include "assembler/source_map.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "assembler/assembler.h"

SourcePosition position_of(const SourceMap& map, uint64_t offset) {
  const auto& starts = map.line_starts;
  const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  const auto line = static_cast<std::size_t>(after - starts.begin());  // >= 1: starts[0] is 0
  return SourcePosition{static_cast<uint32_t>(line), static_cast<uint32_t>(offset - starts[line - 1] + 1)};
}

const LabelRecord* find_label_record(const SourceMap& map, const std::string& name) {
  for (const LabelRecord& record : map.labels)
    if (record.name == name) return &record;
  return nullptr;
}

void warn_at(Assembler& as, uint64_t offset, MessageId id, std::initializer_list<std::string_view> values) {
  if (!as.source_map_enabled) return;
  SourceMap& map = as.source_map;
  std::string text = format_message(id, values);
  const uint64_t key = std::hash<std::string>{}(text)*31 + offset;
  const auto [first, last] = map.warning_index.equal_range(key);
  for (auto i = first; i != last; ++i) {
    const SourceWarning& w = map.warnings[i->second];
    if (w.offset == offset && w.text == text) return;
  }
  map.warning_index.emplace(key, map.warnings.size());
  map.warnings.push_back(SourceWarning{offset, id, std::move(text)});
}

void unsure_after_skip(Assembler& as) {
  if (as.source_map_enabled && as.source_map.skipped) as.source_map.unsure = true;
}
