// Key scripts: what a person types, as text, for the headless backend.
//
//   # comment to the end of the line
//   Enter Esc Shift+Tab Ctrl+Q F2 Space   keys by name (as key_from_name() reads them)
//   'y' '"' '#'                           one printable ASCII character, a token of its own
//   "AC"                                  the characters of a text, one typed key each
//   wait 2600                             the person pauses that long (virtual ms)
//   ahead Esc   ahead "yes"               keys already in the keyboard buffer
//   snap   snap:menu   snap:"Main menu"   a snapshot of the screen, with an optional label
//
// A script is UTF-8 throughout (comments too). Strings are typed as code page 437
// characters; inside them \" is a quote and \\ a backslash. Tokens are separated by blanks
// or line ends (a string also ends the token before it); several may share a line. A #
// outside a string or quotes starts a comment. Keywords and key names are case-insensitive.
// The pauses of a script add up to 30 days at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless.h"

namespace kx::platform {

struct ScriptStep {
  enum Kind { kType, kWait, kAhead, kSnap };
  Kind kind = kType;
  int value = 0;       // the key code, or the milliseconds of a wait
  std::string label;   // of a snapshot
  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

struct ScriptError {
  int64_t line = 0;    // 1-based
  int64_t column = 0;  // 1-based, counted in characters
  std::string token;   // the offending text as written
  std::string message;
  // "line 3, column 7: unknown key "Entr"". The token is quoted with at most its first 40
  // characters ("..." follows a longer one); bytes that are not UTF-8 and control
  // characters show as \xNN, so the text is printable UTF-8 whatever the script held.
  std::string describe() const;
};

struct ParsedScript {
  std::vector<ScriptStep> steps;
  std::optional<ScriptError> error;  // the first fault; steps is then empty
  bool ok() const { return !error; }
};

// The longest pause a script may ask for: a day; and the most all its pauses may add up to:
// 30 days.
inline constexpr int kMaxScriptWaitMs = 86'400'000;
inline constexpr int64_t kMaxScriptPauseMs = 30LL * kMaxScriptWaitMs;

// Parses a whole script; stops at the first fault.
ParsedScript parse_script(std::string_view text);

// Queues the steps on the backend, in order.
void apply_script(const std::vector<ScriptStep>& steps, HeadlessBackend& backend);

// Parses the script and, only when it has no fault, applies it. Returns the fault, if any.
std::optional<ScriptError> load_script(std::string_view text, HeadlessBackend& backend);

}  // namespace kx::platform
