#include "platform/headless.h"

#include <chrono>
#include <thread>

#include "platform/cp437.h"

namespace kx::platform {

namespace {
constexpr uint64_t kUsPerDay = 86'400'000'000ULL;
// A single pause is cut at a thousand years, so that the clock cannot run over.
constexpr uint64_t kMaxPauseUs = 1000ULL * 366 * kUsPerDay;

uint64_t start_us(const DateTime& d) {
  return (static_cast<uint64_t>(d.hour) * 3600 + static_cast<uint64_t>(d.minute) * 60) * 1'000'000ULL;
}
uint64_t add_capped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

void next_day(DateTime& d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.month < 1 || d.month > 12) d.month = 1;
  int last = kDays[d.month - 1] + (d.month == 2 && leap(d.year) ? 1 : 0);
  if (++d.day <= last) return;
  d.day = 1;
  if (++d.month <= 12) return;
  d.month = 1;
  ++d.year;
}

}  // namespace

std::vector<std::string> screen_text(const Screen& screen) {
  std::vector<std::string> lines;
  for (int r = 1; r <= kRows; ++r) {
    std::string line;
    for (int c = 1; c <= kCols; ++c) append_utf8(line, cp437_to_unicode(screen.at(r, c).ch));
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> screen_attrs(const Screen& screen) {
  std::vector<std::string> lines;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int r = 1; r <= kRows; ++r) {
    std::string line;
    line.reserve(2 * kCols);
    for (int c = 1; c <= kCols; ++c) {
      const uint8_t attr = screen.at(r, c).attr;
      line += kHex[attr >> 4];
      line += kHex[attr & 0x0F];
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

HeadlessBackend::HeadlessBackend(Waits waits) : waits_(waits) {}

void HeadlessBackend::type(int key) { events_.push_back({Event::kKey, static_cast<uint64_t>(key), {}}); }
void HeadlessBackend::type_text(std::string_view cp437) {
  for (char c : cp437) type(static_cast<uint8_t>(c));
}
void HeadlessBackend::wait(uint64_t ms) {
  if (!events_.empty() && events_.back().kind == Event::kWait)
    events_.back().value = add_capped(events_.back().value, ms);
  else
    events_.push_back({Event::kWait, ms, {}});
}
void HeadlessBackend::ahead(int key) {
  // A typed-ahead key at the very start of the script is in the buffer from the start.
  if (events_.empty())
    buffer_.push_back(key);
  else
    events_.push_back({Event::kAhead, static_cast<uint64_t>(key), {}});
}
void HeadlessBackend::snap(std::string label) { events_.push_back({Event::kSnap, 0, std::move(label)}); }

void HeadlessBackend::set_start(DateTime start) { start_ = start; }

void HeadlessBackend::present(const Screen& screen) {
  presented_ = screen;
  ++present_count_;
}

void HeadlessBackend::take_snapshot(const std::string& label) {
  Snapshot shot{screen_text(presented_), screen_attrs(presented_), label};
  if (snapshot_sink_)
    snapshot_sink_(shot);
  else
    snapshots_.push_back(std::move(shot));
}

void HeadlessBackend::take_pending_snapshots() {
  for (const std::string& label : pending_snaps_) take_snapshot(label);
  pending_snaps_.clear();
}

void HeadlessBackend::settle(bool reading) {
  if (reading && buffer_.empty()) take_pending_snapshots();
  // When a pause ends inside this call, a following pause starts where it ended, and the
  // key right after it is typed at that moment.
  uint64_t person_us = now_us_;
  bool pause_ended = false;
  while (!events_.empty()) {
    if (paused()) return;
    if (pausing_) {
      person_us = pause_until_us_;
      pausing_ = false;
      pause_ended = true;
      take_pending_snapshots();
    }
    Event& e = events_.front();
    if (e.kind == Event::kSnap) {
      // Not due yet: it waits for the read of the next typed key (or the end of a pause),
      // and the events after it go on as they would without it.
      if (pause_ended || (reading && buffer_.empty()))
        take_snapshot(e.label);
      else
        pending_snaps_.push_back(std::move(e.label));
    } else if (e.kind == Event::kAhead) {
      buffer_.push_back(static_cast<int>(e.value));
    } else if (e.kind == Event::kWait) {
      const uint64_t us = e.value > kMaxPauseUs / 1000 ? kMaxPauseUs : e.value * 1000;
      pause_until_us_ = add_capped(person_us, us);
      pausing_ = true;
    } else if (pause_ended) {
      buffer_.push_back(static_cast<int>(e.value));
      events_.pop_front();
      return;
    } else {
      return;  // a typed key: it waits until the program reads a key
    }
    events_.pop_front();
  }
}

int HeadlessBackend::read_key(int timeout_ms) {
  const uint64_t deadline = now_us_ + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms) * 1000;
  for (;;) {
    settle(false);
    if (buffer_.empty() && !paused()) settle(true);
    if (!buffer_.empty()) {
      int k = buffer_.front();
      buffer_.pop_front();
      ++keys_read_;
      return k;
    }
    if (paused()) {
      if (timeout_ms >= 0 && deadline < pause_until_us_) {
        now_us_ = deadline;
        return 0;
      }
      now_us_ = pause_until_us_;
      continue;  // the events after the pause are due now
    }
    if (events_.empty()) throw ScriptExhausted();
    // The head is a typed key: the person types it now.
    int k = static_cast<int>(events_.front().value);
    events_.pop_front();
    ++keys_read_;
    return k;
  }
}

bool HeadlessBackend::key_waiting() {
  settle(false);
  if (!buffer_.empty()) return true;
  advance_one_tick();
  settle(false);
  return !buffer_.empty();
}

void HeadlessBackend::beep() { beeps_.push_back(now_ms()); }

uint32_t HeadlessBackend::ticks() {
  uint64_t t = (start_us(start_) + now_us_) % kUsPerDay;
  return static_cast<uint32_t>(t * kTicksPerDay / kUsPerDay);
}

void HeadlessBackend::advance_one_tick() {
  uint64_t base = start_us(start_);
  uint64_t t = base + now_us_;
  uint64_t day = t / kUsPerDay;
  uint64_t in_day = t % kUsPerDay;
  uint64_t tick = in_day * kTicksPerDay / kUsPerDay + 1;
  // The first microsecond at which the tick count reaches tick.
  uint64_t next = (tick * kUsPerDay + kTicksPerDay - 1) / kTicksPerDay;
  now_us_ = day * kUsPerDay + next - base;
}

void HeadlessBackend::sleep_ms(int ms) {
  if (ms <= 0) return;
  if (waits_ == Waits::kReal) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  now_us_ += static_cast<uint64_t>(ms) * 1000;
}

DateTime HeadlessBackend::now() {
  DateTime d = start_;
  uint64_t minutes = (start_us(start_) + now_us_) / 60'000'000ULL;
  d.hour = static_cast<int>((minutes / 60) % 24);
  d.minute = static_cast<int>(minutes % 60);
  for (uint64_t days = minutes / (24 * 60); days > 0; --days) next_day(d);
  return d;
}

}  // namespace kx::platform
