/*
 * Turns key codes into readable names and names back into codes. Both directions search the kNamed
 * table first and then work through ranges computed from the constants in the header, so a new
 * special key needs only a table entry. Codes outside the table and the ranges are written as "key
 * N", which lets a non-negative code of up to six digits survive the trip to text and back. No
 * state is kept between calls.
 */
#include "platform/keys.h"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace kx::platform {

namespace {

// The size must match the list: a spare slot would hold code 0 with an empty name, and key_name(0)
// would return that.
constexpr std::array<std::pair<int, std::string_view>, 33> kNamed = {{
    {key::kEsc, "Esc"},
    {key::kEnter, "Enter"},
    {key::kBackspace, "Backspace"},
    {key::kTab, "Tab"},
    {key::kHome, "Home"},
    {key::kUp, "Up"},
    {key::kPgUp, "PgUp"},
    {key::kLeft, "Left"},
    {key::kRight, "Right"},
    {key::kEnd, "End"},
    {key::kDown, "Down"},
    {key::kPgDn, "PgDn"},
    {key::kIns, "Ins"},
    {key::kDel, "Del"},
    {key::kCtrlEsc, "Ctrl+Esc"},
    {key::kCtrlEnter, "Ctrl+Enter"},
    {key::kShiftTab, "Shift+Tab"},
    {key::kCtrlHome, "Ctrl+Home"},
    {key::kCtrlEnd, "Ctrl+End"},
    {key::kCtrlLeft, "Ctrl+Left"},
    {key::kCtrlRight, "Ctrl+Right"},
    {key::kCtrlUp, "Ctrl+Up"},
    {key::kCtrlDown, "Ctrl+Down"},
    {key::kCtrlPgUp, "Ctrl+PgUp"},
    {key::kCtrlPgDn, "Ctrl+PgDn"},
    {key::kGreyPlus, "Grey+"},
    {key::kGreyMinus, "Grey-"},
    {key::kGreyStar, "Grey*"},
    {key::kCtrlBackslash, "Ctrl+\\"},
    {key::kCtrlRightBracket, "Ctrl+]"},
    {key::kCtrlCaret, "Ctrl+^"},
    {key::kCtrlUnderscore, "Ctrl+_"},
    {key::kSpace, "Space"},
}};

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter because tolower() is undefined for a negative char, which bytes from 128 up
  // can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The number after a prefix ("char 200", "key 300"), or -1. At most six digits, so that
// the number always fits.
int number_after(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 6 || !iequal(name.substr(0, prefix.size()), prefix))
    return -1;
  int n = 0;
  for (char ch : name.substr(prefix.size())) {
    if (ch < '0' || ch > '9') return -1;
    n = n * 10 + (ch - '0');
  }
  return n;
}

}  // namespace

std::string key_name(int code) {
  for (const auto& [c, name] : kNamed)
    if (c == code) return std::string(name);
  // Code 17 gives 'A' + 16, so "Ctrl+Q". Codes 28 to 31 have already been answered by the table.
  if (code >= key::kCtrlA && code <= key::kCtrlZ) return "Ctrl+" + std::string(1, static_cast<char>('A' + code - 1));
  if (code > 32 && code < 127) return std::string(1, '\'') + static_cast<char>(code) + '\'';
  if (code >= 127 && code <= 255) return "char " + std::to_string(code);
  if (code >= key::f(1) && code <= key::f(12)) return std::string("F").append(std::to_string(code - key::f(1) + 1));
  if (code >= key::shift_f(1) && code <= key::shift_f(12)) return "Shift+F" + std::to_string(code - key::shift_f(1) + 1);
  if (code >= key::ctrl_f(1) && code <= key::ctrl_f(12)) return "Ctrl+F" + std::to_string(code - key::ctrl_f(1) + 1);
  if (code >= key::alt_f(1) && code <= key::alt_f(12)) return "Alt+F" + std::to_string(code - key::alt_f(1) + 1);
  // Alt+A is 1089; taking off 1024 leaves 65, the letter itself.
  if (key::is_alt(code)) return "Alt+" + std::string(1, static_cast<char>(code - key::kAltBase));
  return "key " + std::to_string(code);
}

int key_from_name(std::string_view name) {
  for (const auto& [c, n] : kNamed)
    if (iequal(n, name)) return c;
  // The name must be longer than the prefix, so the text after it is never empty.
  auto starts = [&](std::string_view p) { return name.size() > p.size() && iequal(name.substr(0, p.size()), p); };
  // The number of "F1".."F12"; 0 for anything else, however many digits follow the F.
  auto fnum = [](std::string_view s) -> int {
    if (s.size() < 2 || (s[0] != 'F' && s[0] != 'f')) return 0;
    int n = 0;
    for (char ch : s.substr(1)) {
      if (ch < '0' || ch > '9') return 0;
      n = n * 10 + (ch - '0');
      // Stopping here keeps n from overflowing on a long run of digits: "F123" ends at 123.
      if (n > 12) return 0;
    }
    return n >= 1 ? n : 0;
  };
  if (int n = fnum(name)) return key::f(n);
  if (starts("Shift+")) {
    if (int n = fnum(name.substr(6))) return key::shift_f(n);
  }
  if (starts("Alt+")) {
    // "Alt+F" has no digits, so fnum gives 0 and the letter case further down takes it.
    if (int n = fnum(name.substr(4))) return key::alt_f(n);
  }
  if (starts("Ctrl+")) {
    std::string_view rest = name.substr(5);
    if (int n = fnum(rest)) return key::ctrl_f(n);
    if (rest.size() == 1 && std::isalpha(static_cast<unsigned char>(rest[0])))
      return std::toupper(static_cast<unsigned char>(rest[0])) - 'A' + 1;
  }
  if (starts("Alt+") && name.size() == 5) {
    const char c = name[4];
    const int code = key::alt(c);
    if (key::is_alt(code)) return code;
  }
  // Case counts here, unlike in the other forms: 'a' is 97 and 'A' is 65.
  if (name.size() == 3 && name.front() == '\'' && name.back() == '\'' && name[1] > ' ' && name[1] < 127)
    return static_cast<unsigned char>(name[1]);
  // A number outside 127 to 255 is refused, so "char 65" ends as 0.
  if (int n = number_after(name, "char "); n >= 127 && n <= 255) return n;
  // "key 0" also returns 0, so callers cannot tell it from an unknown name.
  if (int n = number_after(name, "key "); n >= 0) return n;
  return 0;
}

}  // namespace kx::platform
