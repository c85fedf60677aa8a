// A backend without a terminal: the screen is kept in memory, keys come from a script,
// time is virtual and moves only as the script and the program's polling say.
//
// Keys arrive the way a person types them. The script is a queue of events, worked off in
// order whenever the program asks for a key (a read, blocking or with a timeout, or a "key
// waiting?" test):
//  - type(key): the key is typed when the program next reads a key with the buffer empty.
//    A "key waiting?" test does not see it (so a flush of the keyboard buffer keeps it),
//    unless a pause before it has just ended.
//  - wait(ms): the person pauses that long, counted from the moment the program next asks
//    for a key; the events after it happen only once the pause is over. A read that waits
//    for a key lets the pause pass at once (a read with a shorter timeout returns nothing
//    at its timeout); polling sees the next key on the first test after the pause. Consecutive
//    waits add up.
//  - ahead(key): the key goes straight into the keyboard buffer, as if typed while the
//    program was busy; a "key waiting?" test sees it.
//  - snap(label): a snapshot of the screen as last presented, taken where the next typed
//    key would be read: when the program next reads a key with the buffer empty, or at the
//    first ask after a pause has ended (a pause after it in the script too). A bare "key
//    waiting?" test before that does not take it; it holds nothing back: the events after
//    it happen when they would without it.
// A "key waiting?" test that finds nothing in the buffer advances the clock by one tick, so
// polling loops move forward in time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace kx::platform {

// The program asked for a key after the script's last event.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script ended while the program waited for a key") {}
};

struct Snapshot {
  std::vector<std::string> text;   // 25 lines of 80 characters, UTF-8
  std::vector<std::string> attrs;  // 25 lines of 80 attributes, two hex digits each
  std::string label;
};

// 25 lines of 80 UTF-8 characters.
std::vector<std::string> screen_text(const Screen& screen);
// 25 lines of 80 attributes as two hex digits each (160 characters a line).
std::vector<std::string> screen_attrs(const Screen& screen);

class HeadlessBackend : public Backend {
 public:
  // How long a wait (sleep_ms) lasts. In a scripted run time is virtual: a wait moves the
  // clock on at once. A tool that runs the runtime on this backend without a script waits
  // for real (for a file another program holds), and the clock moves on as well.
  enum class Waits { kVirtual, kReal };
  explicit HeadlessBackend(Waits waits = Waits::kVirtual);
  Waits waits() const { return waits_; }

  // The script.
  void type(int key);
  void type_text(std::string_view cp437);  // each character as a typed key
  void wait(uint64_t ms);
  void ahead(int key);
  void snap(std::string label = {});
  bool script_done() const { return events_.empty() && buffer_.empty() && pending_snaps_.empty(); }
  // Hands each snapshot to sink as it is taken instead of keeping it in snapshots().
  void on_snapshot(std::function<void(const Snapshot&)> sink) { snapshot_sink_ = std::move(sink); }

  // What the program did.
  const Screen& presented() const { return presented_; }
  int present_count() const { return present_count_; }
  const std::vector<uint64_t>& beeps() const { return beeps_; }  // virtual ms of each beep
  const std::vector<Snapshot>& snapshots() const { return snapshots_; }
  int keys_read() const { return keys_read_; }

  // Virtual time, in milliseconds since the clock's start (by default 09:00:00).
  uint64_t now_ms() const { return now_us_ / 1000; }
  void advance_ms(uint64_t ms) { now_us_ += ms * 1000; }
  void set_start(DateTime start);

  // Backend
  void present(const Screen& screen) override;
  int read_key(int timeout_ms) override;
  bool key_waiting() override;
  void beep() override;
  uint32_t ticks() override;
  void sleep_ms(int ms) override;
  DateTime now() override;
  uint8_t display_flags() const override { return display_flags_; }
  // Only a key ends a wait here: no signal sets the break flag while the program waits.
  bool breaks_while_waiting() const override { return false; }

 private:
  struct Event {
    enum Kind { kKey, kWait, kAhead, kSnap } kind;
    uint64_t value = 0;  // a key code, or the milliseconds of a pause
    std::string label;
  };
  // Works off the events that are due: moves typed-ahead keys into the buffer and starts
  // pauses, up to the next typed key or a pause still running. Snapshots are taken when the
  // program reads a key with the buffer empty (reading), and when a pause ends; till then
  // they wait in pending_snaps_.
  void settle(bool reading);
  void take_pending_snapshots();
  void take_snapshot(const std::string& label);
  // Whether a pause is still running.
  bool paused() const { return pausing_ && pause_until_us_ > now_us_; }
  void advance_one_tick();

  std::deque<Event> events_;
  std::deque<int> buffer_;
  std::vector<std::string> pending_snaps_;  // labels of snapshots not yet due
  bool pausing_ = false;
  uint64_t pause_until_us_ = 0;

  Screen presented_;
  int present_count_ = 0;
  std::vector<uint64_t> beeps_;
  std::vector<Snapshot> snapshots_;
  std::function<void(const Snapshot&)> snapshot_sink_;
  int keys_read_ = 0;

  Waits waits_ = Waits::kVirtual;
  DateTime start_{2026, 12, 22, 9, 0};
  uint64_t now_us_ = 0;
  uint8_t display_flags_ = kDisplayColour;
};

}  // namespace kx::platform
