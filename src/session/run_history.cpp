#include "session/run_history.h"

#include <algorithm>

namespace session {

void RunHistory::clear() {
  snapshots_.clear();
  snapshot_bytes_ = 0;
  spacing_ = FIRST_SPACING;
  input.clear();
  input.shrink_to_fit();
}

HistorySnapshot& RunHistory::add(uint64_t steps) {
  snapshots_.emplace_back();
  HistorySnapshot& s = snapshots_.back();
  s.steps = steps;
  s.image = std::make_unique<MachineImage>();
  return s;
}

void RunHistory::added() {
  snapshot_bytes_ += snapshots_.back().bytes();
  if (memory() > limit_) thin();
}

void RunHistory::drop_from(uint64_t steps) {
  while (!snapshots_.empty() && snapshots_.back().steps >= steps) {
    snapshot_bytes_ -= snapshots_.back().bytes();
    snapshots_.pop_back();
  }
}

std::size_t RunHistory::index_at_or_before(uint64_t steps) const {
  const auto after = std::upper_bound(snapshots_.begin(), snapshots_.end(), steps,
                                      [](uint64_t s, const HistorySnapshot& h) { return s < h.steps; });
  return after == snapshots_.begin() ? 0 : static_cast<std::size_t>(after - snapshots_.begin()) - 1;
}

bool RunHistory::changed_between(uint64_t from, uint64_t upto) const {
  for (std::size_t i = snapshots_.size(); i-- > 0 && snapshots_[i].steps > from;)
    if (snapshots_[i].changed && snapshots_[i].steps <= upto) return true;
  return false;
}

void RunHistory::note_rate(double steps_per_second) {
  if (steps_per_second > 0) rate_ = steps_per_second;
}

uint64_t RunHistory::widest_gap() const { return std::max<uint64_t>(FIRST_SPACING, static_cast<uint64_t>(rate_ / 10)); }

void RunHistory::thin() {
  // Every other snapshot of the older half goes (never the first, the
  // load's), where the gap it leaves stays within what a replay crosses
  // in a tenth of a second; when none can go so, the limit wins.
  for (int pass = 0; pass < 2 && memory() > limit_ && snapshots_.size() > 2; ++pass) {
    const uint64_t widest = pass == 0 ? widest_gap() : UINT64_MAX;
    const std::size_t older = snapshots_.size() / 2;
    std::vector<HistorySnapshot> kept;
    kept.reserve(snapshots_.size());
    bool dropped = false;
    for (std::size_t i = 0; i < snapshots_.size(); ++i) {
      const bool odd = i % 2 == 1 && i < older && i + 1 < snapshots_.size();
      if (odd && snapshots_[i + 1].steps - kept.back().steps <= widest) {
        snapshot_bytes_ -= snapshots_[i].bytes();
        dropped = true;
        continue;
      }
      kept.push_back(std::move(snapshots_[i]));
    }
    snapshots_ = std::move(kept);
    if (dropped) spacing_ *= 2;
  }
}

}  // namespace session
