// Key codes of the runtime. Printable characters keep their code page 437 code (32-255),
// Ctrl+letters their control code (1-26, Ctrl+\ 28); every other key has a code from 256
// up. The codes the program's screens test are fixed; the rest follow the same style.
// This file is the one place that names them.
#pragma once

#include <string>

namespace kx::platform {

namespace key {
inline constexpr int kNone = 0;

inline constexpr int kCtrlA = 1;
inline constexpr int kCtrlF = 6;
inline constexpr int kCtrlP = 16;
inline constexpr int kCtrlQ = 17;
inline constexpr int kCtrlS = 19;
inline constexpr int kCtrlU = 21;
inline constexpr int kCtrlX = 24;
inline constexpr int kCtrlZ = 26;
inline constexpr int kCtrlC = 3;
inline constexpr int kCtrlBackslash = 28;
inline constexpr int kCtrlRightBracket = 29;
inline constexpr int kCtrlCaret = 30;
inline constexpr int kCtrlUnderscore = 31;
inline constexpr int kSpace = 32;

inline constexpr int kEsc = 256;
inline constexpr int kEnter = 257;
inline constexpr int kBackspace = 258;
inline constexpr int kTab = 259;
inline constexpr int kHome = 261;
inline constexpr int kUp = 262;
inline constexpr int kPgUp = 263;
inline constexpr int kLeft = 265;
inline constexpr int kRight = 266;
inline constexpr int kEnd = 268;
inline constexpr int kDown = 269;
inline constexpr int kPgDn = 270;
inline constexpr int kIns = 271;
inline constexpr int kDel = 272;
inline constexpr int kCtrlEsc = 273;
inline constexpr int kCtrlEnter = 274;
inline constexpr int kShiftTab = 276;
inline constexpr int kCtrlHome = 277;
inline constexpr int kCtrlEnd = 278;
inline constexpr int kCtrlLeft = 279;
inline constexpr int kCtrlRight = 280;
inline constexpr int kCtrlUp = 281;
inline constexpr int kCtrlDown = 282;
inline constexpr int kCtrlPgUp = 284;
inline constexpr int kCtrlPgDn = 288;
inline constexpr int kGreyPlus = 289;
inline constexpr int kGreyMinus = 290;
inline constexpr int kGreyStar = 291;

// Function keys: F1..F12 are 2049..2060, Shift+F1..F12 2061..2072, Ctrl+F1..F12 2073..2084,
// Alt+F1..F12 2085..2096.
inline constexpr int kF1 = 2049;
inline constexpr int kF2 = 2050;
inline constexpr int kShiftF1 = 2061;
inline constexpr int kFirstFunction = 2049;
inline constexpr int kLastFunction = 2096;

// Alt+letter and Alt+digit: 0x400 plus the upper-case letter or the digit, so Alt+A is 1089
// and Alt+0 is 1072. Shift does not change them.
inline constexpr int kAltBase = 0x400;
constexpr int alt(char c) { return kAltBase + ((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c); }
constexpr bool is_alt(int code) {
  return (code >= alt('A') && code <= alt('Z')) || (code >= alt('0') && code <= alt('9'));
}

constexpr int f(int n) { return kF1 + n - 1; }
constexpr int shift_f(int n) { return kShiftF1 + n - 1; }
constexpr int ctrl_f(int n) { return 2073 + n - 1; }
constexpr int alt_f(int n) { return 2085 + n - 1; }
constexpr bool is_function(int code) { return code >= kFirstFunction && code <= kLastFunction; }
constexpr bool is_character(int code) { return code >= 32 && code <= 255; }
}  // namespace key

// "Esc", "F1", "Ctrl+PgUp", "'a'" ...: the name a person would use for the key.
std::string key_name(int code);

// The code of a key name as key_name() gives it, or as scripts write it ("Esc", "Enter",
// "Shift+Tab", "F12", "Ctrl+Q", "Grey+"); 0 when the name is unknown. Case-insensitive.
int key_from_name(std::string_view name);

}  // namespace kx::platform
