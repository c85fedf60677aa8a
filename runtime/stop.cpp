/*
 * Shows the stop screen and settles there whether the program goes on. stop() and check_break()
 * both lead to stop_screen(), which puts its own idle hook in place while it waits for a key.
 * Enter returns to the caller; ending is a thrown ProgramEnd, whose unwinding also destroys the
 * box.
 */
#include "runtime/stop.h"

#include "platform/break_flag.h"
#include "platform/keys.h"
#include "runtime/error_report.h"
#include "runtime/errors.h"
#include "runtime/keyboard.h"
#include "runtime/message_box.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace kx::runtime {

namespace {

constexpr size_t kMessageWidth = 46;
constexpr size_t kQuoteLimit = 252;
constexpr int kBoxRow = 10, kBoxCol = 16, kBoxRows = 7, kBoxCols = 50;
constexpr int kMessageRow = 13, kMessageCol = 18;
constexpr int kPromptRow = 15, kPromptCol = 19;
constexpr std::string_view kPrompt = "Press Esc to quit program, Enter to continue";

// The idle hook while the stop screen waits: a second Ctrl-Break ends the program.
void break_watcher() {
  if (platform::take_break()) throw ProgramEnd{0, err::kControlBreak, 0, {}};
}

}  // namespace

std::string stop_message(std::optional<std::string_view> operand) {
  if (!operand) return "NO REASON GIVEN";
  // The limit counts the bare operand: 251 characters become 253 with quotes, 252 stay as they
  // are.
  if (operand->size() >= kQuoteLimit) return std::string(*operand);
  std::string quoted = "'";
  quoted.append(*operand).append("'");
  return quoted;
}

void stop(std::optional<std::string_view> operand) { stop_screen(stop_message(operand)); }

void stop_screen(std::string_view message) {
  Runtime& r = rt();
  // Cleared first, or a break still pending would end the program at once through the new hook.
  // check_break() as the hook would open a second stop screen inside this one.
  platform::clear_break();
  r.idle_hook = break_watcher;

  // Cut before trimming, so the text has at most 46 characters and the centring below cannot go
  // negative.
  const std::string text = trim_left(trim_right(message.substr(0, std::min(message.size(), kMessageWidth))));
  std::string title = "Program Stop  ";
  title.append(kVersionText);
  {
    MessageBox box(kBoxRow, kBoxCol, kBoxRows, kBoxCols, r.message_attr, title, r.box_style);
    const uint8_t attr = shown_attr(r.message_attr);
    // "Ctrl-Break" has 10 characters: 18 + 37 / 2 gives column 36.
    r.screen.write(kMessageRow, kMessageCol + static_cast<int>(kMessageWidth - text.size() + 1) / 2, text, attr);
    r.screen.write(kPromptRow, kPromptCol, kPrompt, attr);
    r.screen.hide_cursor();
    for (;;) {
      const int k = read_key();
      if (k == platform::key::kEsc || k == platform::key::kCtrlEsc || k == platform::key::kCtrlQ)
        throw ProgramEnd{0, r.last_error, 0, {}};
      if (k == platform::key::kEnter || k == platform::key::kCtrlEnter) break;
      beep();
    }
  }
  r.idle_hook = check_break;
}

void check_break() {
  if (platform::take_break()) stop_screen("Ctrl-Break");
}

}  // namespace kx::runtime
