/*
 * Turns a hard I/O error from the file layer into a question on the screen and the user's key into
 * the action handed back. The installed handler takes the hooks away, draws the window from one
 * table of choices, loops on plain keys until one of them fits, and then returns the action or
 * throws to end the program. An abort leaves its error in the runtime, from which the closing note
 * is later composed.
 */
#include "runtime/critical.h"

#include <functional>
#include <string_view>
#include <utility>

#include "runtime/errors.h"
#include "runtime/keyboard.h"
#include "runtime/message_box.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace kx::runtime {

namespace {

constexpr int kBoxRow = 7, kBoxCol = 12, kBoxRows = 9, kBoxCols = 54;
constexpr uint8_t kBoxStyle = kBoxShadow;  // double frame with a shadow, whatever the box style
constexpr int kTextCol = 14;
constexpr int kChoiceCol = 30;
// "Action:" fills columns 14 to 20, so the answer starts at 21; the longest, "Ignore", ends at 26,
// clear of the choices at 30.
constexpr int kAnswerRow = 11, kAnswerCol = 21;
constexpr std::string_view kPrinterOffLine = "Printer off-line";

struct Choice {
  char letter;
  // Abort's entry still holds kFail to fill the field, but the throw comes before the return that
  // would hand it out.
  platform::HardErrorAction action;  // Abort has none: it ends the program
  bool device_only;
  int row;
  std::string_view text;
  std::string_view answer;
};

constexpr Choice kChoices[] = {
    {'R', platform::HardErrorAction::kRetry, false, 11, "(R)etry  - After correcting error", "Retry"},
    {'A', platform::HardErrorAction::kFail, false, 12, "(A)bort  - End this program!", "Abort"},
    {'F', platform::HardErrorAction::kFail, true, 13, "(F)ail   - Return error to program", "Fail"},
    {'I', platform::HardErrorAction::kIgnore, true, 14, "(I)gnore - Error is not important", "Ignore"},
};

// An empty or shorter name compares unequal, so a disk error is no printer; "PRN1" is one.
bool is_printer(const platform::HardError& e) { return e.device.compare(0, 3, "PRN") == 0; }
bool is_device(const platform::HardError& e) { return !e.device.empty(); }

// Takes the runtime's hooks away while the window is up and gives them back after.
class HooksOff {
 public:
  HooksOff()
      : idle_(std::exchange(rt().idle_hook, nullptr)),
        function_key_(std::exchange(rt().function_key_hook, nullptr)),
        help_(std::exchange(rt().help_hook, nullptr)) {}
  // Being a destructor, this gives the hooks back on the throw for Abort as well as on a normal
  // return.
  ~HooksOff() {
    rt().idle_hook = std::move(idle_);
    rt().function_key_hook = std::move(function_key_);
    rt().help_hook = std::move(help_);
  }
  HooksOff(const HooksOff&) = delete;
  HooksOff& operator=(const HooksOff&) = delete;

 private:
  decltype(Runtime::idle_hook) idle_;
  decltype(Runtime::function_key_hook) function_key_;
  decltype(Runtime::help_hook) help_;
};

}  // namespace

std::string critical_type_text(const platform::HardError& e) {
  switch (e.code) {
    case 0: return "Write to write protected disk";
    case 2: return is_printer(e) ? std::string(kPrinterOffLine) : "Device not ready";
    case 4: return "CRC data error";
    case 8: return "Sector not found";
    case 9: return "Printer out of paper";
    default: return is_printer(e) ? std::string(kPrinterOffLine) : "General failure";
  }
}

platform::HardErrorAction critical_error_window(const platform::HardError& e) {
  // Without a runtime there is no screen to ask on, so the operation simply fails.
  if (!has_runtime()) return platform::HardErrorAction::kFail;
  Runtime& r = rt();
  HooksOff hooks_off;
  const uint8_t attr = shown_attr(r.message_attr);
  const bool device = is_device(e);
  const Choice* chosen = nullptr;
  {
    // The inner block ends the box before the action is returned or the abort thrown; chosen
    // outlives it because it points into the static table.
    MessageBox box(kBoxRow, kBoxCol, kBoxRows, kBoxCols, r.message_attr, {}, kBoxStyle);
    if (e.memory_image && !device) {
      r.screen.write(8, kTextCol, "File allocation table", attr);
      r.screen.write(9, kTextCol, "Memory image corrupt", attr);
    } else {
      std::string where;
      if (device) {
        where = "Error on ";
        where += is_printer(e) ? std::string(kPrinterOffLine.substr(0, 8)) : pad(e.device, 8);
      } else {
        where = "Error on disk ";
        where += e.drive;
        where += ":";
        where += " during ";
        where += e.writing ? "write" : "read";
      }
      r.screen.write(9, kTextCol, where, attr);
      r.screen.write(10, kTextCol, critical_type_text(e), attr);
    }
    r.screen.write(kAnswerRow, kTextCol, "Action:", attr);
    for (const Choice& c : kChoices) {
      if (c.device_only && !device) continue;
      r.screen.write(c.row, kChoiceCol, c.text, attr);
      // Column 31 is the letter between the parentheses; only its attribute changes, by setting
      // the top bit.
      r.screen.put_attr(c.row, kChoiceCol + 1, static_cast<uint8_t>(attr | 0x80));
    }
    r.screen.set_cursor(kAnswerRow, kAnswerCol);
    r.screen.set_cursor_shape(platform::CursorShape::underline());
    while (chosen == nullptr) {
      const int k = read_key_plain();
      // The range test must precede the cast: a key code of 338 would otherwise be cut to 82,
      // which is 'R', and count as Retry. Codes outside a byte become 0, which matches no choice.
      const int letter = k >= 0 && k <= 255 ? to_upper(static_cast<uint8_t>(k)) : 0;
      bool known = false;
      for (const Choice& c : kChoices) {
        if (letter != c.letter) continue;
        known = true;
        if (!c.device_only || device) chosen = &c;
      }
      if (!known) beep();
    }
    // Presented while the box is still up, so that the user sees the answer taken.
    r.screen.write(kAnswerRow, kAnswerCol, chosen->answer, attr);
    present();
    r.screen.hide_cursor();
  }
  if (chosen->letter == 'A') {
    // A failure the user gave up on is no success: the exit status is the end's own
    // number, and the error is kept for the line said once the terminal is restored.
    r.critical_abort = e;
    throw ProgramEnd{err::kCriticalErrorAbort, err::kCriticalErrorAbort, 0, {}};
  }
  return chosen->action;
}

std::string critical_abort_note(const Runtime& r) {
  if (!r.critical_abort) return {};
  const platform::HardError& e = *r.critical_abort;
  std::string what = e.writing ? "writing " : "reading ";
  // The path is preferred, then the device: a write to PRN with code 9 and no path gives "writing
  // the device PRN failed: Printer out of paper".
  if (!e.path.empty()) {
    what += e.path;
  } else if (is_device(e)) {
    what += "the device " + trim_right(e.device);
  } else {
    what += "a file";
  }
  return what + " failed: " + (e.memory_image ? std::string("Memory image corrupt") : critical_type_text(e)) +
         "; the program was ended at Abort in the critical-error window (exit status " +
         std::to_string(err::kCriticalErrorAbort) + ")";
}

void install_critical_error_handler() { platform::set_hard_error_handler(critical_error_window); }
void remove_critical_error_handler() { platform::set_hard_error_handler({}); }

}  // namespace kx::runtime
