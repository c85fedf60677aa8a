#include "platform/key_decoder.h"

#include <array>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace kx::platform {

namespace {

constexpr char kEscByte = 0x1B;
// A sequence that grows past this without its final byte is junk: it is dropped up to
// its end instead of being held.
constexpr size_t kMaxSequence = 48;

constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

bool is_param_byte(uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool is_final_byte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// A key that arrives as one byte below 0x80.
int single_byte_key(uint8_t b) {
  switch (b) {
    case 0x00:
      return key::kNone;
    case 0x08:
    case 0x7F:
      return key::kBackspace;
    case 0x09:
      return key::kTab;
    case 0x0A:
    case 0x0D:
      return key::kEnter;
    default:
      return b;  // Ctrl+letters 1-26, Ctrl+\ ] ^ _ 28-31, printable 32-126
  }
}

// Up, Home, PgUp ... with the Ctrl modifier folded in where the key has a Ctrl code. Other
// modifiers give the plain key, as Shift+Home does on the PC.
int cursor_key(int base, int mods) {
  if ((mods & kCtrl) == 0) return base;
  switch (base) {
    case key::kUp: return key::kCtrlUp;
    case key::kDown: return key::kCtrlDown;
    case key::kLeft: return key::kCtrlLeft;
    case key::kRight: return key::kCtrlRight;
    case key::kHome: return key::kCtrlHome;
    case key::kEnd: return key::kCtrlEnd;
    case key::kPgUp: return key::kCtrlPgUp;
    case key::kPgDn: return key::kCtrlPgDn;
    default: return base;
  }
}

// The cursor keys' final bytes, shared by the CSI and SS3 forms; 0 for any other byte.
int cursor_final(char final, int mods) {
  switch (final) {
    case 'A': return cursor_key(key::kUp, mods);
    case 'B': return cursor_key(key::kDown, mods);
    case 'C': return cursor_key(key::kRight, mods);
    case 'D': return cursor_key(key::kLeft, mods);
    case 'H': return cursor_key(key::kHome, mods);
    case 'F': return cursor_key(key::kEnd, mods);
    default: return key::kNone;
  }
}

int function_key(int n, int mods) {
  if (mods & kAlt) return key::alt_f(n);
  if (mods & kCtrl) return key::ctrl_f(n);
  if (mods & kShift) return key::shift_f(n);
  return key::f(n);
}

// The modifier bits of a modifier parameter (2 = Shift, 3 = Alt, 5 = Ctrl, ...).
int modifier_bits(long param) { return param >= 2 && param <= 256 ? static_cast<int>(param - 1) : 0; }

// A key given by its character (modifyOtherKeys and CSI u): Unicode code point and modifiers.
int character_key(long cp, int mods) {
  const bool ctrl = mods & kCtrl;
  const bool alt = mods & kAlt;
  const bool shift = mods & kShift;
  switch (cp) {
    case 13:
    case 57414:  // keypad Enter
      return ctrl ? key::kCtrlEnter : key::kEnter;
    case 27:
      return ctrl ? key::kCtrlEsc : key::kEsc;
    case 9:
      return shift ? key::kShiftTab : key::kTab;
    case 8:
    case 127:
      return key::kBackspace;
    case 57409: return '.';
    case 57410: return '/';
    case 57411: return key::kGreyStar;
    case 57412: return key::kGreyMinus;
    case 57413: return key::kGreyPlus;
    case 57415: return '=';
    case 57416: return ',';
    default:
      break;
  }
  if (cp >= 57399 && cp <= 57408) return static_cast<int>('0' + (cp - 57399));
  if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) {
    const int upper = static_cast<int>(cp >= 'a' ? cp - 'a' + 'A' : cp);
    if (ctrl) return upper - 'A' + 1;
    if (alt) return key::alt(static_cast<char>(upper));
    return shift ? upper : static_cast<int>(cp);
  }
  if (cp >= '0' && cp <= '9' && alt && !ctrl) return key::alt(static_cast<char>(cp));
  if (ctrl) {
    switch (cp) {
      case '\\': return key::kCtrlBackslash;
      case ']': return key::kCtrlRightBracket;
      case '^': return key::kCtrlCaret;
      case '_': return key::kCtrlUnderscore;
      case '[': return key::kEsc;
      default: break;
    }
  }
  if (cp >= 32 && cp < 127) return static_cast<int>(cp);
  if (cp >= 128 && cp <= 0x10FFFF) {
    const int code = unicode_to_cp437(static_cast<char32_t>(cp));
    return code >= 128 ? code : key::kNone;
  }
  return key::kNone;
}

// The numbers of a parameter string "1;5" or "97;5:1": up to four fields, sub-fields after
// ':' ignored, a missing field -1.
struct Params {
  std::array<long, 4> v{-1, -1, -1, -1};
  int count = 0;
  long operator[](int i) const { return v[static_cast<size_t>(i)]; }
};

Params parse_params(std::string_view s) {
  Params p;
  if (s.empty()) return p;
  p.count = 1;
  bool sub = false;
  for (char c : s) {
    if (c == ';') {
      if (p.count < 4) ++p.count;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9' && !sub) {
      long& f = p.v[static_cast<size_t>(p.count - 1)];
      if (f < 0) f = 0;
      if (f < 10'000'000) f = f * 10 + (c - '0');
    }
  }
  return p;
}

int tilde_key(long n, int mods) {
  switch (n) {
    case 1:
    case 7:
      return cursor_key(key::kHome, mods);
    case 2: return key::kIns;
    case 3: return key::kDel;
    case 4:
    case 8:
      return cursor_key(key::kEnd, mods);
    case 5: return cursor_key(key::kPgUp, mods);
    case 6: return cursor_key(key::kPgDn, mods);
    case 11: case 12: case 13: case 14: case 15:
      return function_key(static_cast<int>(n - 10), mods);
    case 17: case 18: case 19: case 20: case 21:
      return function_key(static_cast<int>(n - 11), mods);
    case 23: case 24:
      return function_key(static_cast<int>(n - 12), mods);
    // The Linux console and rxvt send Shift+F3 to Shift+F10 as F13 to F20.
    case 25: return key::shift_f(3);
    case 26: return key::shift_f(4);
    case 28: return key::shift_f(5);
    case 29: return key::shift_f(6);
    case 31: return key::shift_f(7);
    case 32: return key::shift_f(8);
    case 33: return key::shift_f(9);
    case 34: return key::shift_f(10);
    default: return key::kNone;
  }
}

int csi_key(std::string_view params, char final) {
  if (!params.empty() && (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?'))
    return key::kNone;  // private forms: reports, not keys
  for (char c : params)
    if (static_cast<uint8_t>(c) < 0x30) return key::kNone;  // intermediate bytes
  const Params p = parse_params(params);
  int mods = modifier_bits(p[1]);
  if (const int k = cursor_final(final, mods)) return k;
  switch (final) {
    case 'P': case 'Q': case 'R': case 'S':
      return p[0] <= 1 ? function_key(final - 'P' + 1, mods) : key::kNone;
    case 'Z': return key::kShiftTab;
    // rxvt's Shift+arrows.
    case 'a': return key::kUp;
    case 'b': return key::kDown;
    case 'c': return key::kRight;
    case 'd': return key::kLeft;
    case 'u': return character_key(p[0], mods);
    case '~': case '^': case '$': case '@':
      // rxvt marks Ctrl, Shift and both with the final byte.
      if (final == '^') mods |= kCtrl;
      if (final == '$') mods |= kShift;
      if (final == '@') mods |= kCtrl | kShift;
      if (p[0] == 27) return character_key(p[2], mods);
      return tilde_key(p[0], mods);
    default:
      return key::kNone;
  }
}

int ss3_key(std::string_view params, char final, bool linux_console) {
  const Params p = parse_params(params);
  // Old forms put the modifier alone (ESC O 5 P), newer ones after "1;".
  const int mods = modifier_bits(p.count >= 2 ? p[1] : p[0]);
  if (const int k = cursor_final(final, mods)) return k;
  switch (final) {
    // rxvt's Ctrl+arrows.
    case 'a': return key::kCtrlUp;
    case 'b': return key::kCtrlDown;
    case 'c': return key::kCtrlRight;
    case 'd': return key::kCtrlLeft;
    case 'P':
      return linux_console ? key::kNone : function_key(1, mods);
    case 'Q':
      return linux_console ? '/' : function_key(2, mods);
    case 'R':
      return linux_console ? key::kGreyStar : function_key(3, mods);
    case 'S':
      return linux_console ? key::kGreyMinus : function_key(4, mods);
    // The keypad in application mode.
    case 'j': return key::kGreyStar;
    case 'k': return key::kGreyPlus;
    case 'l': return linux_console ? key::kGreyPlus : ',';
    case 'm': return key::kGreyMinus;
    case 'M': return (mods & kCtrl) ? key::kCtrlEnter : key::kEnter;
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default:
      if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
      return key::kNone;
  }
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, uint64_t now_ms) {
  if (partial() && now_ms >= last_byte_ms_ + static_cast<uint64_t>(options_.esc_timeout_ms)) expire(now_ms);
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (swallowing_) {
      if (is_param_byte(b)) continue;
      swallowing_ = false;
      if (is_final_byte(b)) continue;
      // A control byte or a high byte ends the junk and counts on its own.
    }
    pending_ += c;
    drain();
  }
  last_byte_ms_ = now_ms;
}

void KeyDecoder::expire(uint64_t now_ms) {
  if (!partial() || now_ms < last_byte_ms_ + static_cast<uint64_t>(options_.esc_timeout_ms)) return;
  swallowing_ = false;
  const size_t keys_before = keys_.size();
  if (pending_.size() == 1 && pending_[0] == kEscByte)
    emit(key::kEsc);
  else if (pending_ == "\x1bO")
    emit(key::alt('O'));
  if (keys_.size() > keys_before) keys_.back().bytes = pending_;
  pending_.clear();
}

int KeyDecoder::take_key() {
  taken_bytes_.clear();
  if (keys_.empty()) return key::kNone;
  const int k = keys_.front().key;
  taken_bytes_ = std::move(keys_.front().bytes);
  keys_.pop_front();
  return k;
}

int KeyDecoder::wait_ms(uint64_t now_ms) const {
  if (!partial()) return -1;
  const uint64_t due = last_byte_ms_ + static_cast<uint64_t>(options_.esc_timeout_ms);
  return now_ms >= due ? 0 : static_cast<int>(due - now_ms);
}

void KeyDecoder::drain() {
  while (!pending_.empty()) {
    const size_t keys_before = keys_.size();
    const size_t used = decode_one();
    if (used == 0) return;
    if (keys_.size() > keys_before) keys_.back().bytes = pending_.substr(0, used);
    pending_.erase(0, used);
  }
}

size_t KeyDecoder::decode_one() {
  const auto b = static_cast<uint8_t>(pending_[0]);
  if (b == 0x1B) return decode_escape();
  if (b < 0x80) {
    emit(single_byte_key(b));
    return 1;
  }
  return decode_utf8();
}

size_t KeyDecoder::decode_escape() {
  if (pending_.size() < 2) return 0;
  const auto b = static_cast<uint8_t>(pending_[1]);
  if (b == '[') return decode_csi();
  if (b == 'O') return decode_ss3();
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) {
    emit(key::alt(static_cast<char>(b)));
    return 2;
  }
  // Esc Esc, or Esc before another key: the Esc key, then that key on its own.
  emit(key::kEsc);
  return 1;
}

size_t KeyDecoder::decode_csi() {
  if (pending_.size() < 3) return 0;
  // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
  if (pending_[2] == '[') {
    if (pending_.size() < 4) return 0;
    const auto c = static_cast<uint8_t>(pending_[3]);
    if (!is_param_byte(c) && !is_final_byte(c)) return 3;
    if (c >= 'A' && c <= 'E') emit(key::f(c - 'A' + 1));
    return 4;
  }
  for (size_t i = 2; i < pending_.size(); ++i) {
    const auto c = static_cast<uint8_t>(pending_[i]);
    // rxvt ends its Shift forms with '$', which is otherwise an intermediate byte.
    const bool rxvt_shift = c == '$' && i > 2 && pending_[2] >= '0' && pending_[2] <= '9';
    if (is_param_byte(c) && !rxvt_shift) continue;
    if (is_final_byte(c) || rxvt_shift) {
      emit(csi_key(std::string_view(pending_).substr(2, i - 2), static_cast<char>(c)));
      return i + 1;
    }
    return i;  // broken off by a control or high byte, which is decoded on its own
  }
  if (pending_.size() > kMaxSequence) {
    swallowing_ = true;
    return pending_.size();
  }
  return 0;
}

size_t KeyDecoder::decode_ss3() {
  if (pending_.size() < 3) return 0;
  for (size_t i = 2; i < pending_.size(); ++i) {
    const auto c = static_cast<uint8_t>(pending_[i]);
    if ((c >= '0' && c <= '9') || c == ';') {
      if (i >= kMaxSequence) {
        swallowing_ = true;
        return pending_.size();
      }
      continue;
    }
    if (is_final_byte(c)) {
      emit(ss3_key(std::string_view(pending_).substr(2, i - 2), static_cast<char>(c), options_.linux_console));
      return i + 1;
    }
    return i;
  }
  return 0;
}

size_t KeyDecoder::decode_utf8() {
  const Utf8Char c = decode_utf8_char(pending_);
  if (c.status == Utf8Char::kIncomplete) return 0;  // the rest of the character is on its way
  if (c.status == Utf8Char::kInvalid) return c.length;  // dropped; what follows is decoded anew
  const int code = unicode_to_cp437(c.cp);
  // Only the page's upper half: the glyphs of codes 1-31 must not turn into Ctrl keys.
  if (code >= 128) emit(code);
  return c.length;
}

}  // namespace kx::platform
