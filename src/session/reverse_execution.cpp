// The debug session's history: the program's input and output as a run
// call sees them, the snapshots, moves to an earlier instant, and the runs
// backwards, which replay stretches of the history forward and look in
// them for what a run backwards stops at.
#include <algorithm>
#include <cstring>

#include "emulator/executor.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "runner/run.h"
#include "session/debug_session.h"
#include "session/session_detail.h"

namespace session {

namespace {

// A replay goes this many steps between looks at its state.
constexpr int64_t REPLAY_CHUNK = int64_t{1} << 20;
// The first stretch reverse_next and reverse_finish step through, before
// they look further back (eight times as far each time).
constexpr uint64_t FIRST_WINDOW = 256;
// A return is looked for this far below the innermost call (as the
// session's own frames do).
constexpr std::size_t RETURN_SEARCH = 64;

// What a replay's executor reports was told when the program first ran:
// nothing of it is told again.
class QuietScope {
 public:
  explicit QuietScope(Machine& machine)
      : machine_(machine),
        hook_(machine.run_event_hook),
        context_(machine.run_event_context),
        reports_(machine.reports) {
    machine.run_event_hook = nullptr;
    machine.run_event_context = nullptr;
    machine.reports = &dropping_reporter;
  }
  ~QuietScope() {
    machine_.reports = reports_;
    machine_.run_event_hook = hook_;
    machine_.run_event_context = context_;
  }
  QuietScope(const QuietScope&) = delete;
  QuietScope& operator=(const QuietScope&) = delete;

 private:
  Machine& machine_;
  RunEventHook hook_;
  void* context_;
  const Reporter* reports_;
};

int always_stop(void*) { return 1; }

bool is_store(uint32_t word) {
  const int row = lookup_instruction(word);
  return row >= 0 && instruction(row).kind == Kind::store;
}

bool is_plain_jump_register(uint32_t word) {
  const int row = lookup_instruction(word);
  return row >= 0 && instruction(row).kind == Kind::jump_register && instruction(row).link == Link::none;
}

uint32_t value_at(const Machine& machine, int reg, uint32_t address) {
  return reg >= 0 ? detail::register_now(machine, reg) : ::read_word(machine, address);
}

}  // namespace

// ---- The program's input and output ----

void DebugSession::io_begin(bool muted) {
  if (io_depth_++ > 0 || !options_.history) return;
  io_muted_ = muted;
  flush_output();
  OutputStream& out = output_or_standard(machine.output);
  InputStream& in = input_or_standard(machine.input);
  // A replay's output was shown when the program first wrote it, and its
  // input is the history's: it never waits for more.
  if (muted) {
    out_mute(out, true);
    io_waits_ = machine.input_waits;
    machine.input_waits = false;
  }
  io_out_base_ = out_position(out);
  out_at_base_ = out_at_;
  // The history's input from the instant on is read first; a replay reads
  // nothing else, a run goes on with the input itself, whose bytes are
  // kept as it takes them.
  const std::size_t tape = history_.input.size();
  const std::size_t at = static_cast<std::size_t>(std::min<uint64_t>(in_at_, tape));
  tape_pushed_ = tape - at;
  live_taken_.clear();
  if (!muted) {
    if (in.next != nullptr && in.end > in.next)
      live_taken_.assign(reinterpret_cast<const char*>(in.next), static_cast<std::size_t>(in.end - in.next));
    in_set_tap(
        in,
        [](void* context, const char* data, std::size_t size) {
          static_cast<DebugSession*>(context)->live_taken_.append(data, size);
        },
        this);
  }
  if (tape_pushed_ > 0 || muted) in_push_bytes(in, history_.input.data() + at, tape_pushed_, muted);
  io_in_base_ = in_position(in);
  in_at_base_ = in_at_;
}

void DebugSession::io_end() {
  if (--io_depth_ > 0 || !options_.history) return;
  OutputStream& out = output_or_standard(machine.output);
  InputStream& in = input_or_standard(machine.input);
  const uint64_t taken = in_position(in) - io_in_base_;
  out_at_ = out_at_base_ + (out_position(out) - io_out_base_);
  const std::size_t left = in_pop_bytes(in);
  if (!io_muted_) {
    in_set_tap(in, nullptr, nullptr);
    const uint64_t from_tape = tape_pushed_ - left;
    const uint64_t live = taken > from_tape ? taken - from_tape : 0;
    history_.input.append(live_taken_, 0, static_cast<std::size_t>(std::min<uint64_t>(live, live_taken_.size())));
  }
  live_taken_.clear();
  in_at_ = in_at_base_ + taken;
  if (io_muted_) {
    out_mute(out, false);
    machine.input_waits = io_waits_;
  }
  if (steps_ >= history_end_) {
    history_end_ = steps_;
    frontier_out_ = out_at_;
  }
}

uint64_t DebugSession::input_now() const {
  return io_depth_ > 0 ? in_at_base_ + (in_position(input_or_standard(machine.input)) - io_in_base_) : in_at_;
}

uint64_t DebugSession::output_now() const {
  return io_depth_ > 0 ? out_at_base_ + (out_position(output_or_standard(machine.output)) - io_out_base_) : out_at_;
}

// ---- Snapshots ----

void DebugSession::record(bool force) {
  if (!force && !history_.due(steps_)) return;
  HistorySnapshot& s = history_.add(steps_);
  take_image(*s.image, machine);
  s.input_at = input_now();
  s.output_at = output_now();
  s.calls.resize(frames_.size() * 4);
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    const Frame& f = frames_[i];
    uint32_t* quad = &s.calls[4 * i];
    quad[0] = f.call;
    quad[1] = f.return_address;
    quad[2] = f.target;
    quad[3] = f.stack;
  }
  s.landed = landed_;
  s.left = left_;
  s.landed_pc = landed_pc_;
  history_.added();
}

void DebugSession::history_changed() {
  if (!options_.history || !loaded_) return;
  // What followed now was run from the state before the change.
  history_.drop_from(steps_);
  record(true);
  history_.snapshots().back().changed = true;
  history_end_ = steps_;
  frontier_out_ = out_at_;
}

void DebugSession::diverge() {
  // A run from before a change does not make it: what the history holds
  // after now is another run's.
  if (!options_.history || !history_.changed_between(steps_, UINT64_MAX)) return;
  history_.drop_from(steps_ + 1);
  history_end_ = steps_;
  frontier_out_ = out_at_;
}

void DebugSession::restore(const HistorySnapshot& s) {
  flush_output();
  const bool same = std::memcmp(machine.memory.data(), s.image->memory.data(), MEMORY_SIZE) == 0;
  restore_image(machine, *s.image);
  if (!same || code_changed_) {
    detail::forget_translations(machine);
    code_changed_ = false;
  }
  steps_ = s.steps;
  in_at_ = s.input_at;
  out_at_ = s.output_at;
  frames_.clear();
  for (std::size_t i = 0; i + 3 < s.calls.size(); i += 4)
    frames_.push_back(Frame{s.calls[i], s.calls[i + 1], s.calls[i + 2], s.calls[i + 3], 0, 0});
  frames_lined_ = 0;
  landed_ = s.landed;
  left_ = s.left;
  landed_pc_ = s.landed_pc;
  scanned_ = false;
}

// ---- Moving to an instant ----

int DebugSession::replay_test(void* context) {
  // As the run's own test where nothing stops: the landing pops a frame,
  // the call about to run pushes one.
  DebugSession* s = static_cast<DebugSession*>(context);
  const uint32_t pc = s->machine.pc;
  if (!(s->landed_ && s->landed_pc_ == pc && !s->left_)) s->frames_land(pc);
  s->landed_ = true;
  s->landed_pc_ = pc;
  s->frames_leave(pc);
  s->left_ = true;
  return 0;
}

ExecResult DebugSession::replay(uint64_t target) {
  QuietScope quiet(machine);
  const StopTest test{replay_test, this};
  while (steps_ < target) {
    int64_t chunk = static_cast<int64_t>(std::min<uint64_t>(REPLAY_CHUNK, target - steps_));
    if (options_.max_steps >= 0) chunk = std::min(chunk, options_.max_steps - static_cast<int64_t>(steps_));
    if (chunk <= 0) return ER_BUDGET;
    int64_t budget = chunk;
    frames_before_run();
    const ExecResult result = any_calls_ ? run_steps(machine, call_bits_.data(), &budget, test)
                                         : run_steps(machine, nullptr, &budget, nullptr);
    steps_ += static_cast<uint64_t>(chunk - budget);
    if (result == ER_INPUT_WANTED) {
      --steps_;  // the read is made again (a run on past the history, at the page's console)
      return result;
    }
    record_if_due();
    if (result == ER_EXIT || result == ER_FAULT) return result;
  }
  return ER_BUDGET;
}

ExecResult DebugSession::move_to(uint64_t target, bool quiet) {
  // Back (or after a scan): from the snapshot at or before the instant,
  // whose output up to there was shown already; forward: from here, the
  // output written on the way shown (again).
  const bool back = scanned_ || target < steps_ || history_.changed_between(steps_, target);
  if (back) restore(history_.snapshots()[history_.index_at_or_before(target)]);
  ExecResult result = ER_BUDGET;
  if (steps_ < target) {
    IoScope io(*this, back || quiet);
    result = replay(target);
  }
  // (A frame the replay's test pushed for a call at pc that has not run
  // goes at the stop, as after a forward run's slice.)
  return result;
}

StopInfo DebugSession::moved(ExecResult result, StopInfo info) {
  for (Watch& w : watches_) set_watch_value(w);
  entry_checked_ = true;
  unfinished_.reset();
  if (result == ER_EXIT) return stop_for(StopReason::exited);
  if (result == ER_FAULT) return stop_for(StopReason::fault);
  if (result == ER_INPUT_WANTED) return stop_for(StopReason::input);
  if (options_.max_steps >= 0 && static_cast<int64_t>(steps_) >= options_.max_steps)
    return stop_for(StopReason::step_limit);
  return stop_with(info);
}

StopInfo DebugSession::go_to(uint64_t step) {
  if (!loaded_ || !options_.history || (ended() && step >= steps_)) return last_stop_;
  start_command(false);
  StopInfo info;
  info.reason = StopReason::step;
  return moved(move_to(step), info);
}

StopInfo DebugSession::reverse_step(int64_t count) {
  if (!loaded_ || !options_.history) return last_stop_;
  start_command(false);
  const uint64_t n = static_cast<uint64_t>(std::max<int64_t>(count, 1));
  StopInfo info;
  info.reason = StopReason::step;
  info.history_start = steps_ < n;
  return moved(move_to(steps_ > n ? steps_ - n : 0), info);
}

// ---- Scans ----

// Back through the history from before a stretch at a time, each twice as
// long as the last, until a stretch's scan finds what the visitor looks
// for (its last find in that stretch), the history's start, or a pause.
void DebugSession::scan_back(uint64_t before, const StopBits& marks, ScanVisitor& visitor) {
  if (before == 0) return;
  std::size_t k = history_.index_at_or_before(before - 1);
  uint64_t end = before;
  for (std::size_t count = 1;; count *= 2) {
    const std::size_t first = k + 1 >= count ? k + 1 - count : 0;
    restore(history_.snapshots()[first]);
    scan(end, marks, visitor);
    if (visitor.found || first == 0 || interrupted_) return;
    end = history_.snapshots()[first].steps;
    k = first - 1;
  }
}

bool DebugSession::scan(uint64_t to, const StopBits& marks, ScanVisitor& visitor) {
  IoScope io(*this, true);
  QuietScope quiet(machine);
  scanned_ = true;
  const StopTest test{always_stop, nullptr};
  while (steps_ < to) {
    // A pause (Ctrl-C at the console) gives the search up.
    if (pause_pending()) {
      interrupted_ = true;
      return false;
    }
    if (stop_marked(marks.data(), machine.pc) && visitor.visit()) {
      // The step whose effect the visit looks at, through the run, which
      // keeps translated code in step with stores into it.
      int64_t one = 1;
      const ExecResult result = run_steps(machine, marks.data(), &one, nullptr);
      steps_ += static_cast<uint64_t>(1 - one);
      visitor.after();
      if (result == ER_EXIT || result == ER_FAULT) return false;
      continue;
    }
    int64_t chunk = static_cast<int64_t>(std::min<uint64_t>(REPLAY_CHUNK, to - steps_));
    if (options_.max_steps >= 0) chunk = std::min(chunk, options_.max_steps - static_cast<int64_t>(steps_));
    if (chunk <= 0) return false;
    int64_t budget = chunk;
    const ExecResult result = run_steps(machine, marks.data(), &budget, test);
    steps_ += static_cast<uint64_t>(chunk - budget);
    if (result == ER_EXIT || result == ER_FAULT) return false;
  }
  return true;
}

StopInfo DebugSession::reverse_continue() {
  if (!loaded_ || !options_.history) return last_stop_;
  start_command(false);
  const uint64_t now = steps_;
  // The marks: the breakpoints, and the instructions that may change what
  // is watched (for a word of memory, every store).
  uint64_t watched = 0;
  bool memory_watched = false;
  for (const Watch& w : watches_) {
    if (w.memory())
      memory_watched = true;
    else
      watched |= uint64_t{1} << w.reg;
  }
  StopBits writers{};
  for (uint32_t a = 0; fetchable(a) && !watches_.empty(); ++a) {
    const uint32_t word = ::read_word(machine, a);
    if ((detail::word_writes(word) & watched) != 0 || (memory_watched && is_store(word))) mark_stop(writers, a);
  }
  interrupted_ = false;
  StopBits marks = writers;
  for (std::size_t i = 0; i < marks.size(); ++i) marks[i] |= breakpoint_bits_[i];

  // At a breakpoint whose condition holds, and around an instruction that
  // may change what is watched: the last of them is where the run goes.
  struct Stops final : ScanVisitor {
    DebugSession& s;
    const StopBits& writers;
    StopInfo hit;
    uint64_t hit_at = 0, writer_at = 0;
    std::vector<uint32_t> before;
    Stops(DebugSession& session, const StopBits& w) : s(session), writers(w), before(session.watches_.size()) {}
    bool visit() override {
      const uint32_t pc = s.machine.pc;
      if (stop_marked(s.breakpoint_bits_.data(), pc)) {
        for (const Breakpoint& b : s.breakpoints_) {
          if (b.address != pc || (b.condition && !b.condition->holds(s.machine))) continue;
          hit = StopInfo{};
          hit.reason = StopReason::breakpoint;
          hit.breakpoint_id = b.id;
          hit_at = s.steps_;
          found = true;
          break;
        }
      }
      if (!stop_marked(writers.data(), pc)) return false;
      for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = value_at(s.machine, s.watches_[i].reg, s.watches_[i].address);
      writer_at = s.steps_;
      return true;
    }
    void after() override {
      for (std::size_t i = 0; i < before.size(); ++i) {
        const Watch& w = s.watches_[i];
        const uint32_t now_value = value_at(s.machine, w.reg, w.address);
        if (now_value == before[i]) continue;
        hit = StopInfo{};
        hit.reason = StopReason::watch;
        hit.watch_id = w.id;
        hit.watch_register = w.reg;
        hit.watch_address = w.address;
        hit.old_value = before[i];
        hit.new_value = now_value;
        hit_at = writer_at;
        found = true;
        break;
      }
    }
  } stops(*this, writers);
  scan_back(now, marks, stops);
  if (interrupted_) {
    StopInfo info;
    info.reason = StopReason::pause;
    return moved(move_to(now), info);
  }
  if (!stops.found) {
    stops.hit = StopInfo{};
    stops.hit.reason = StopReason::step;
    stops.hit.history_start = true;
  }
  return moved(move_to(stops.found ? stops.hit_at : 0), stops.hit);
}

std::optional<Origin> DebugSession::origin_of(int reg, uint32_t address, uint64_t before) {
  if (!loaded_ || !options_.history || reg == 0 || reg >= REG_PC || (reg < 0 && !fetchable(address)))
    return std::nullopt;
  const uint64_t now = steps_;
  before = std::min(before, history_end_);
  const uint64_t bit = reg > 0 ? uint64_t{1} << reg : 0;
  interrupted_ = false;
  StopBits marks{};
  for (uint32_t a = 0; fetchable(a); ++a) {
    const uint32_t word = ::read_word(machine, a);
    if (reg > 0 ? (detail::word_writes(word) & bit) != 0 : is_store(word)) mark_stop(marks, a);
  }
  // Each instruction that writes the register, or a store that reaches the
  // word: the last of them.
  struct Writes final : ScanVisitor {
    const DebugSession& s;
    int reg;
    uint32_t address;
    uint64_t at = 0;
    Writes(const DebugSession& session, int r, uint32_t a) : s(session), reg(r), address(a) {}
    bool visit() override {
      if (reg < 0) {
        const ByteRange r = store_bytes(s.machine, ::read_word(s.machine, s.machine.pc));
        if (r.count == 0 || r.first >= address + 4 || r.first + r.count <= address) return false;
      }
      found = true;
      at = s.steps_;
      return false;
    }
    void after() override {}
  } writes(*this, reg, address);
  scan_back(before, marks, writes);
  std::optional<Origin> origin;
  if (writes.found && !interrupted_) {
    const uint64_t at = writes.at;
    move_to(at, true);
    Origin o{at, machine.pc, fetchable(machine.pc) ? line_of(machine.pc) : 0, value_at(machine, reg, address), 0};
    move_to(at + 1, true);
    o.new_value = value_at(machine, reg, address);
    origin = o;
  }
  move_to(now, true);
  return origin;
}

// ---- Calls, backwards ----

std::vector<int64_t> DebugSession::depths(uint64_t from, uint64_t to) {
  move_to(from, true);
  IoScope io(*this, true);
  QuietScope quiet(machine);
  scanned_ = true;
  // With call tracking, the session's frames; without it, the calls made
  // since from, and the returns from calls made before it (below 0).
  struct Open {
    uint32_t return_address;
    uint32_t stack;
  };
  std::vector<Open> open;
  int64_t outer = 0;
  auto depth = [&]() {
    return any_calls_ ? static_cast<int64_t>(frames_.size()) : outer + static_cast<int64_t>(open.size());
  };
  std::vector<int64_t> d;
  d.reserve(static_cast<std::size_t>(to - from + 1));
  d.push_back(depth());
  bool stored = false;
  while (steps_ < to) {
    // A pause gives the search up (looked for every million steps).
    if (((steps_ - from) & 0xfffff) == 0 && pause_pending()) {
      interrupted_ = true;
      break;
    }
    const uint32_t pc = machine.pc;
    const uint32_t word = fetchable(pc) ? ::read_word(machine, pc) : 0;
    const uint32_t stack = machine.regs[29];
    const std::optional<uint32_t> target =
        !any_calls_ && fetchable(pc) ? detail::word_call_target(machine, pc, word) : std::nullopt;
    stored |= fetchable(pc) && is_store(word);
    if (any_calls_) frames_before_run();
    const ExecResult result = step_once(machine, nullptr);
    ++steps_;
    if (any_calls_) {
      after_step();
    } else if (target) {
      open.push_back(Open{pc + 4, stack});
    } else {
      const uint32_t now_pc = machine.pc;
      bool popped = false;
      for (std::size_t k = 0; k < open.size() && k < RETURN_SEARCH; ++k) {
        const Open& o = open[open.size() - 1 - k];
        if (o.return_address == now_pc && machine.regs[29] >= o.stack) {
          open.resize(open.size() - 1 - k);
          popped = true;
          break;
        }
      }
      if (!popped && is_plain_jump_register(word) && now_pc >= 4 && fetchable(now_pc - 4) &&
          detail::word_is_call(::read_word(machine, now_pc - 4)))
        --outer;
    }
    d.push_back(depth());
    if (result == ER_EXIT || result == ER_FAULT) break;
  }
  if (stored) detail::forget_translations(machine);
  return d;
}

StopInfo DebugSession::reverse_by_depth(bool finish) {
  if (!loaded_ || !options_.history) return last_stop_;
  if (finish && options_.track_calls && frames_.empty()) return last_stop_;
  start_command(false);
  const uint64_t now = steps_;
  StopInfo info;
  info.reason = StopReason::step;
  std::optional<uint64_t> found;
  interrupted_ = false;
  for (uint64_t window = FIRST_WINDOW; now > 0; window *= 8) {
    const uint64_t from = now > window ? now - window : 0;
    const std::vector<int64_t> d = depths(from, now);
    if (interrupted_) {
      info.reason = StopReason::pause;
      return moved(move_to(now), info);
    }
    const int64_t here = d.back();
    for (std::size_t k = d.size() - 1; k-- > 0;) {
      if (finish ? d[k] < here : d[k] <= here) {
        found = from + k;
        break;
      }
    }
    if (found || from == 0) break;
  }
  if (!found) info.history_start = true;
  return moved(move_to(found.value_or(0)), info);
}

StopInfo DebugSession::reverse_next(int64_t count) {
  StopInfo info = last_stop_;
  for (int64_t i = 0; i < std::max<int64_t>(count, 1); ++i) {
    info = reverse_by_depth(false);
    if (info.history_start || info.reason != StopReason::step) break;
  }
  return info;
}

StopInfo DebugSession::reverse_finish() { return reverse_by_depth(true); }

}  // namespace session
