// The history of one run of a debug session: snapshots of the machine's
// architectural state taken at intervals of the forward run, with how much
// input the program had taken and how much output it had written at each,
// and the input it took, in order. An earlier instant is rebuilt by
// restoring the snapshot at or before it and running forward from there:
// the run is deterministic, so it comes back to the same state, the same
// output bytes and the same faults.
//
// The snapshots are taken where the forward run stops anyway (the ends of
// its chunks of steps), about one per CHUNK of steps, never per
// instruction. Memory stays under a limit (256 MiB unless set): past it,
// every other snapshot of the older half goes and the spacing of the new
// ones doubles. A gap between two snapshots is kept no wider than what a
// replay crosses in about a tenth of a second (from the rate the forward
// run was measured at), as long as the limit leaves room for that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "isa/machine.h"

namespace session {

struct HistorySnapshot {
  uint64_t steps = 0;      // the instant: instructions run since the load or restart
  uint64_t input_at = 0;   // bytes of input the program had taken
  uint64_t output_at = 0;  // bytes of output it had written
  std::unique_ptr<MachineImage> image;
  // The calls that had not returned, four words each (call, return address,
  // target, $29 at the call); empty without call tracking.
  std::vector<uint32_t> calls;
  // Whether the landing at the snapshot's pc had been looked at (calls).
  bool landed = false;
  bool left = false;
  uint32_t landed_pc = 0;
  // Taken where the state was changed from outside the run: the run from
  // an earlier instant does not come here.
  bool changed = false;

  std::size_t bytes() const { return sizeof(HistorySnapshot) + sizeof(MachineImage) + calls.size() * 4; }
};

class RunHistory {
 public:
  static constexpr std::size_t DEFAULT_LIMIT = std::size_t{256} << 20;
  // The spacing of the snapshots to start with, in steps.
  static constexpr uint64_t FIRST_SPACING = uint64_t{1} << 20;

  // No snapshot and no input; the spacing and the measured rate back at
  // their start.
  void clear();
  void set_limit(std::size_t bytes) { limit_ = bytes; }
  std::size_t limit() const { return limit_; }

  // A snapshot is due at this instant: none yet, or the last one is the
  // spacing or more before it.
  bool due(uint64_t steps) const {
    return snapshots_.empty() || (steps > snapshots_.back().steps && steps - snapshots_.back().steps >= spacing_);
  }
  // A new snapshot at the end (its steps after every other's), to fill in
  // and then hand to added(), which thins the history if it is over the limit.
  HistorySnapshot& add(uint64_t steps);
  void added();
  // Drops the snapshots at or after this instant (the state there was
  // changed from outside the run).
  void drop_from(uint64_t steps);

  const std::vector<HistorySnapshot>& snapshots() const { return snapshots_; }
  std::vector<HistorySnapshot>& snapshots() { return snapshots_; }
  // The index of the last snapshot at or before the instant (0 when there
  // is none so early; there is always one at 0 once recording starts).
  std::size_t index_at_or_before(uint64_t steps) const;
  // A snapshot of a change lies after the instant from and at or before upto.
  bool changed_between(uint64_t from, uint64_t upto) const;

  // The forward run's speed in steps a second, measured by the session.
  void note_rate(double steps_per_second);
  // The widest gap the thinning leaves: what a replay crosses in a tenth
  // of a second.
  uint64_t widest_gap() const;
  uint64_t spacing() const { return spacing_; }

  // The snapshots' bytes and the input's.
  std::size_t memory() const { return snapshot_bytes_ + input.capacity(); }

  // Every byte the program took from its input since the load or restart,
  // in order; a replay reads them again instead of the input.
  std::string input;

 private:
  void thin();
  std::vector<HistorySnapshot> snapshots_;
  std::size_t snapshot_bytes_ = 0;
  std::size_t limit_ = DEFAULT_LIMIT;
  uint64_t spacing_ = FIRST_SPACING;
  double rate_ = 1e9;
};

}  // namespace session
