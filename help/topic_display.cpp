/*
 * Supplies the steps of a topic display, while the caller keeps their order. The rectangle from
 * place_window() goes into topic_window(), and the caller draws the resulting image.
 * topic_key_loop() then moves the caller's selection in place and reports through LoopEnd why it
 * stopped; it learns only whether a history exists, and the caller changes the history afterwards.
 * TopicHistory asks largest_free_block() for its limit, whose probe lives in the current runtime's
 * slots.
 */
#include "help/topic_display.h"

#include <limits>

#include "platform/keys.h"
#include "runtime/keyboard.h"
#include "runtime/message_box.h"
#include "runtime/runtime.h"

namespace kx::help {

namespace {

namespace key = platform::key;

// A test's figure for the free memory, kept for its run.
struct FreeMemoryProbe {
  std::function<size_t()> probe;
};

std::function<size_t()>& free_memory_probe() { return runtime::rt().slots.slot<FreeMemoryProbe>().probe; }

constexpr size_t kHistoryReserve = 100;

void paint_spot(const HotSpot& s, uint8_t attr) { runtime::rt().screen.paint({s.row, s.col, 1, s.length}, attr); }

// What a key does to the hot spot selection; false when the key means nothing there.
bool move_selection(int k, const std::vector<HotSpot>& spots, size_t& selected) {
  const size_t n = spots.size();
  switch (k) {
    // Both Tab steps wrap and need at least one spot. Adding n before subtracting keeps the
    // unsigned value from going below zero: with n = 3, Shift+Tab takes 0 to 2.
    case key::kTab: selected = (selected + 1) % n; return true;
    case key::kShiftTab: selected = (selected + n - 1) % n; return true;
    case key::kHome: selected = 0; return true;
    case key::kEnd: selected = n - 1; return true;
    case key::kUp: selected = arrow_target(spots, selected, Direction::kUp); return true;
    case key::kDown: selected = arrow_target(spots, selected, Direction::kDown); return true;
    case key::kLeft: selected = arrow_target(spots, selected, Direction::kLeft); return true;
    case key::kRight: selected = arrow_target(spots, selected, Direction::kRight); return true;
    default: break;
  }
  // An unmatched letter beeps here and still returns true, so the key loop does not beep a second
  // time.
  if (key::is_character(k)) {
    if (auto found = letter_target(spots, selected, k))
      selected = *found;
    else
      runtime::beep();
    return true;
  }
  return false;
}

}  // namespace

platform::Rect place_window(const TopicHeader& header, int row, int col, int width) {
  const int h = header.height;
  const int w = header.width;
  if (header.fixed()) return {header.row(), header.col, h, w};
  int left;
  // Columns run from 1 to 80. With col 60 and width 10, a window 11 wide ends exactly at column 80
  // and goes right, at 70; one 12 wide goes left, at 48, and ends at 59.
  if (col + width + w - 1 < 81)
    left = col + width;
  else if (col - w > 0)
    left = col - w;
  else
    left = 41 - w / 2;
  int top;
  // The same test for 25 rows: from row 20, a height of 5 fills rows 21 to 25, while 6 moves the
  // window up to rows 14 to 19.
  if (row + h < 26)
    top = row + 1;
  else if (row - h > 0)
    top = row - h;
  else
    top = 13 - h / 2;
  return {top, left, h, w};
}

platform::WindowImage topic_window(const Topic& topic, Encoding enc, const platform::Rect& where,
                                   uint8_t display_flags) {
  platform::WindowImage image = build_cells(topic, enc, runtime::rt().screen, where.row, where.col, display_flags);
  image.display_flags = display_flags;
  image.rect = where;
  image.cursor_row = where.row;
  image.cursor_col = where.col;
  image.cursor_shape = {15, 0};
  return image;
}

platform::WindowImage show_message(std::string_view text, uint8_t attr, uint8_t style) {
  platform::WindowImage under = runtime::message_box(9, 20, 3, 40, attr, attr, text, style);
  runtime::rt().screen.hide_cursor();
  runtime::beep();
  return under;
}

std::string_view open_help(HelpFile& file) {
  if (!file.loaded()) return file.load_index() ? std::string_view{} : kNoHelpText;
  return file.reopen() ? std::string_view{} : kFileLostText;
}

size_t largest_free_block() {
  // The probe is kept by the runtime, so without one there is nothing to ask.
  if (!runtime::has_runtime()) return std::numeric_limits<size_t>::max();
  const auto& probe = free_memory_probe();
  return probe ? probe() : std::numeric_limits<size_t>::max();
}

void set_free_memory_probe(std::function<size_t()> probe) { free_memory_probe() = std::move(probe); }

void TopicHistory::record(const std::string& topic) {
  while (largest_free_block() < kHistoryReserve && !topics_.empty()) topics_.pop_front();
  // Asked again because dropping entries may have changed the figure. At exactly 100 bytes nothing
  // is dropped and nothing recorded.
  if (largest_free_block() > kHistoryReserve) topics_.push_back(topic);
}

std::string TopicHistory::take_newest() {
  std::string t = std::move(topics_.back());
  topics_.pop_back();
  return t;
}

SuspendedHooks::SuspendedHooks()
    : idle_hook_(std::move(runtime::rt().idle_hook)), function_key_hook_(std::move(runtime::rt().function_key_hook)) {
  // A moved-from std::function has an unspecified value, so both hooks are emptied explicitly.
  runtime::rt().idle_hook = nullptr;
  runtime::rt().function_key_hook = nullptr;
}

SuspendedHooks::~SuspendedHooks() {
  runtime::rt().idle_hook = std::move(idle_hook_);
  runtime::rt().function_key_hook = std::move(function_key_hook_);
}

LoopEnd topic_key_loop(Links links, const std::vector<HotSpot>& spots, size_t& selected, bool has_history,
                       bool function_hook) {
  // With no spots, indexing and the wrap-around would fail; treating the topic as one without
  // links makes Enter close it.
  if (links == Links::kHotSpots && spots.empty()) links = Links::kNone;
  if (links == Links::kHotSpots && selected >= spots.size()) selected = spots.size() - 1;
  for (;;) {
    if (links == Links::kHotSpots) paint_spot(spots[selected], spots[selected].highlight);
    const int k = runtime::read_key_plain();
    // Back to normal before the key is acted on, so no spot stays highlighted when the selection
    // moves or the loop ends.
    if (links == Links::kHotSpots) paint_spot(spots[selected], spots[selected].normal);

    switch (k) {
      case key::kEsc:
      case key::kCtrlEsc:
      case key::kCtrlQ:
        return {LoopEnd::kClose};
      case key::kEnter:
      case key::kCtrlEnter:
      case key::kPgDn:
        return {links == Links::kNone ? LoopEnd::kClose : LoopEnd::kFollow};
      case key::kPgUp:
        if (has_history) return {LoopEnd::kBack};
        continue;
      // Caught before the general function-key test, so F1 and Shift+F1 never end the loop as
      // kFunctionKey, even with a hook installed.
      case key::kF1:
      case key::kShiftF1:
        if (has_history) return {LoopEnd::kRequested};
        runtime::beep();
        continue;
      default:
        break;
    }
    if (key::is_function(k)) {
      if (function_hook) return {LoopEnd::kFunctionKey, k};
      runtime::beep();
      continue;
    }
    if (links != Links::kHotSpots) continue;
    if (!move_selection(k, spots, selected)) runtime::beep();
  }
}

}  // namespace kx::help
