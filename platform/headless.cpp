#include "platform/headless.h"

#include <cstdio>

#include "platform/cp437.h"

namespace kx::platform {

namespace {
constexpr uint64_t kUsPerDay = 86'400'000'000ULL;

uint64_t start_us(const DateTime& d) {
  return (static_cast<uint64_t>(d.hour) * 3600 + static_cast<uint64_t>(d.minute) * 60) * 1'000'000ULL;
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
  for (int r = 1; r <= kRows; ++r) {
    std::string line;
    char hex[3];
    for (int c = 1; c <= kCols; ++c) {
      std::snprintf(hex, sizeof hex, "%02X", screen.at(r, c).attr);
      line += hex;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

HeadlessBackend::HeadlessBackend() = default;

void HeadlessBackend::type(int key) { events_.push_back({Event::kKey, key, {}}); }
void HeadlessBackend::type_text(std::string_view cp437) {
  for (char c : cp437) type(static_cast<uint8_t>(c));
}
void HeadlessBackend::wait(int ms) { events_.push_back({Event::kWait, ms, {}}); }
void HeadlessBackend::ahead(int key) {
  // A typed-ahead key at the very start of the script is in the buffer from the start.
  if (events_.empty())
    buffer_.push_back(key);
  else
    events_.push_back({Event::kAhead, key, {}});
}
void HeadlessBackend::snap(std::string label) { events_.push_back({Event::kSnap, 0, std::move(label)}); }

void HeadlessBackend::set_start(DateTime start) { start_ = start; }

void HeadlessBackend::present(const Screen& screen) {
  presented_ = screen;
  ++present_count_;
}

void HeadlessBackend::settle() {
  while (!events_.empty()) {
    Event& e = events_.front();
    if (e.kind == Event::kSnap) {
      snapshots_.push_back({screen_text(presented_), screen_attrs(presented_), e.label});
    } else if (e.kind == Event::kAhead) {
      buffer_.push_back(e.value);
    } else if (e.kind == Event::kWait) {
      uint64_t base = pausing_ ? pause_until_us_ : now_us_;
      pause_until_us_ = base + static_cast<uint64_t>(e.value) * 1000;
      pausing_ = true;
    } else {
      return;  // a typed key: it waits for the program
    }
    events_.pop_front();
  }
}

int HeadlessBackend::read_key(int timeout_ms) {
  settle();
  if (!buffer_.empty()) {
    int k = buffer_.front();
    buffer_.pop_front();
    ++keys_read_;
    return k;
  }
  if (events_.empty()) throw ScriptExhausted();
  // The head is a typed key, possibly after a pause.
  if (pausing_ && pause_until_us_ > now_us_) {
    uint64_t due = pause_until_us_;
    if (timeout_ms >= 0 && now_us_ + static_cast<uint64_t>(timeout_ms) * 1000 < due) {
      now_us_ += static_cast<uint64_t>(timeout_ms) * 1000;
      return 0;
    }
    now_us_ = due;
  }
  pausing_ = false;
  int k = events_.front().value;
  events_.pop_front();
  ++keys_read_;
  return k;
}

bool HeadlessBackend::key_waiting() {
  settle();
  if (!buffer_.empty()) return true;
  advance_one_tick();
  if (events_.empty()) return false;
  if (pausing_ && pause_until_us_ > now_us_) return false;
  // The person types the key now: it is in the buffer.
  pausing_ = false;
  buffer_.push_back(events_.front().value);
  events_.pop_front();
  return true;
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
  if (ms > 0) now_us_ += static_cast<uint64_t>(ms) * 1000;
}

DateTime HeadlessBackend::now() {
  DateTime d = start_;
  uint64_t minutes = (start_us(start_) + now_us_) / 60'000'000ULL;
  d.hour = static_cast<int>((minutes / 60) % 24);
  d.minute = static_cast<int>(minutes % 60);
  return d;
}

}  // namespace kx::platform
