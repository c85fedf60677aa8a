/*
 * Turns a localisation into three 256-entry byte maps, then folds case, compares, trims, cuts and
 * converts texts with them. The maps in force are looked up at the moment of a call, so case
 * folding and comparison follow the current runtime, while the overloads that take tables depend
 * on nothing global. An options file passes through three steps: its bytes are read, decoded into
 * a Localisation value, and only then installed in the runtime. The remaining operations work on
 * the bytes given and share no state.
 */
#include "runtime/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "platform/file.h"
#include "runtime/runtime.h"

namespace kx::runtime {

TextTables::TextTables(const Localisation& l) : loc_(l) {
  // Each byte starts as its own upper and lower form, so bytes outside the letter strings, digits
  // for instance, pass through both maps unchanged.
  for (int c = 0; c < 256; ++c) {
    upper_[c] = lower_[c] = static_cast<uint8_t>(c);
    collate_[c] = loc_.collate ? loc_.collating[c] : static_cast<uint8_t>(c);
  }
  const std::string& up = loc_.upper;
  const std::string& low = loc_.lower;
  // Letters of the longer string beyond this length have no partner and keep the identity mapping.
  size_t n = std::min(up.size(), low.size());
  // The first pair that names a byte decides, as a search of the strings would.
  std::array<bool, 256> upper_set{}, lower_set{};
  for (size_t i = 0; i < n; ++i) {
    auto u = static_cast<uint8_t>(up[i]);
    auto l = static_cast<uint8_t>(low[i]);
    // The two directions are recorded apart, so the maps need not be inverses. With upper "AA" and
    // lower "ab", both a and b become A, but A becomes a, because the second pair finds lower_set
    // already true for A.
    if (!upper_set[l]) {
      upper_[l] = u;
      upper_set[l] = true;
    }
    if (!lower_set[u]) {
      lower_[u] = l;
      lower_set[u] = true;
    }
  }
}

const TextTables& default_tables() {
  // Built on the first call and kept until the program ends, so references to it may be held.
  static const TextTables kDefaults;
  return kDefaults;
}

const TextTables& text_tables() { return has_runtime() ? rt().text : default_tables(); }

const Localisation& localisation() { return text_tables().localisation(); }

void set_localisation(const Localisation& l) {
  if (!has_runtime()) throw std::logic_error("set_localisation needs a current runtime");
  // The new tables are complete before the assignment, so l may be the reference that
  // localisation() returned. The object is overwritten in place: a reference taken earlier from
  // text_tables() sees the new maps.
  rt().text = TextTables(l);
}

uint8_t to_upper(uint8_t c) { return text_tables().upper(c); }
uint8_t to_lower(uint8_t c) { return text_tables().lower(c); }

std::string upper(std::string_view s) { return upper(s, text_tables()); }

std::string upper(std::string_view s, const TextTables& t) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(t.upper(static_cast<uint8_t>(c)));
  return out;
}

std::string lower(std::string_view s) {
  const TextTables& t = text_tables();
  std::string out(s);
  for (char& c : out) c = static_cast<char>(t.lower(static_cast<uint8_t>(c)));
  return out;
}

uint8_t collate(uint8_t c) { return text_tables().collate(c); }

int compare_text(std::string_view a, std::string_view b) { return compare_text(a, b, text_tables()); }

int compare_text(std::string_view a, std::string_view b, const TextTables& t) {
  size_t la = a.find_last_not_of(' ');
  size_t lb = b.find_last_not_of(' ');
  // Turns the index of the last non-blank into a length: "AB  " gives index 1 and length 2, an
  // all-blank text 0.
  la = la == std::string_view::npos ? 0 : la + 1;
  lb = lb == std::string_view::npos ? 0 : lb + 1;
  // The shorter text reads as blank-padded, as a field of the longer length would.
  for (size_t i = 0, n = std::max(la, lb); i < n; ++i) {
    // The padding blank goes through the collating table like a real one. So "AB" against "AB"
    // plus byte 1 compares 32 with 1 while collation is off, and the shorter text is the greater.
    uint8_t ca = t.collate(i < la ? static_cast<uint8_t>(a[i]) : ' ');
    uint8_t cb = t.collate(i < lb ? static_cast<uint8_t>(b[i]) : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string pad(std::string_view s, size_t len) {
  std::string out(s.substr(0, std::min(s.size(), len)));
  out.resize(len, ' ');
  return out;
}

std::string trim_right(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string trim_left(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string centre(std::string_view s, size_t len) {
  std::string t = trim_right(s);
  if (t.size() >= len) return t.substr(0, len);
  // The added 1 puts an odd spare blank in front: "abc" in 6 gets (6 - 3 + 1) / 2 = 2 blanks
  // before it and 1 after. Leading blanks already in s count as part of the text.
  size_t lead = (len - t.size() + 1) / 2;
  return pad(std::string(lead, ' ') + t, len);
}

std::string right_justify(std::string_view s, size_t len) {
  std::string t = trim_right(s);
  // Removing the leading blanks can make the text shorter than len again, so both cases below
  // remain possible: "  1234" in 5 becomes "1234" and then " 1234".
  if (t.size() > len) t = trim_left(t);
  if (t.size() >= len) return t.substr(0, len);
  return std::string(len - t.size(), ' ') + t;
}

std::string left_justify(std::string_view s) { return pad(trim_left(s), s.size()); }

std::string substring(std::string_view s, size_t pos, size_t n) {
  // Position 0 must be refused before the subtraction, which would wrap round. A start past the
  // end gives an empty text instead of the exception substr() would throw.
  if (pos < 1 || pos > s.size()) return {};
  return std::string(s.substr(pos - 1, n));
}

std::string concat(std::string_view a, std::string_view b) {
  std::string out(a.substr(0, std::min(a.size(), kMaxText)));
  // The first part holds at most kMaxText bytes, so the difference cannot wrap. With 250 bytes in
  // a and 10 in b, 5 bytes of b are kept.
  out += b.substr(0, std::min(b.size(), kMaxText - out.size()));
  return out;
}

size_t search(std::string_view s, std::string_view needle) {
  // find() reports an empty needle at index 0, which would come out as position 1.
  if (needle.empty()) return 0;
  size_t i = s.find(needle);
  return i == std::string_view::npos ? 0 : i + 1;
}

bool in_range(std::string_view value, std::string_view low, std::string_view high) {
  // Both bounds are inclusive, and when low compares above high no value is in range.
  return compare_text(value, low) >= 0 && compare_text(value, high) <= 0;
}

long text_to_int(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  // Saturates at the bounds of the runtime's 32-bit long.
  constexpr long kMax = std::numeric_limits<int32_t>::max();
  // The negative side reaches one further, so "-2147483649" is held at 2147483648 and negated to
  // the lowest 32-bit value.
  const long limit = negative ? kMax + 1 : kMax;
  long v = 0;
  // Clamping after each digit, not once at the end, keeps v bounded however long the run of digits
  // is.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min(limit, v * 10 + (s[i] - '0'));
  return negative ? -v : v;
}

std::string number_to_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Inf" : "Inf";
  if (v == 0) return "0";  // -0 included
  // 14 significant digits as d.ddddddddddddde±x, then written out without an exponent.
  char buf[32];
  // fabs() keeps the sign out of the buffer, so the first digit is at 0, the 13 decimals at 2 to
  // 14, the e at 15 and the exponent's sign at 16. Rounding happens here, so a carry such as
  // 9.99... to 10 is already in the exponent.
  std::snprintf(buf, sizeof buf, "%.13e", std::fabs(v));
  std::string digits;
  digits += buf[0];
  digits.append(buf + 2, 13);
  int exponent = std::atoi(buf + 16);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = v < 0 ? "-" : "";
  if (exponent < 0) {
    out += "0.";
    // 0.05 has exponent -2 and digits "5": one zero goes after the point, giving "0.05".
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    // The count of digits before the point. 1500 has digits "15" and whole 4, so two zeros are
    // appended; 12.5 has digits "125" and whole 2, so the point goes after "12".
    auto whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out += digits.substr(0, whole);
      out += '.';
      out += digits.substr(whole);
    }
  }
  return out;
}

std::optional<Localisation> decode_options_ctl(std::string_view bytes) {
  // This check comes first because the fixed offsets below are read without further bounds checks.
  if (bytes.size() < kOptionsSize) return std::nullopt;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  if (b[0] != 0x86 || b[1] != 0xA7 || b[2] != 0 || b[3] != 0) return std::nullopt;
  const uint8_t* t = b + 4;
  // A zero-terminated letter string within its 51-byte slot; unterminated is damage.
  auto letters = [](const uint8_t* p, std::string& out) {
    for (size_t i = 0; i < 51; ++i) {
      if (p[i] == 0) return true;
      out += static_cast<char>(p[i]);
    }
    return false;
  };
  Localisation l;
  // A new Localisation holds the default alphabets, and letters() appends, so both must be emptied
  // first.
  l.upper.clear();
  l.lower.clear();
  if (!letters(t + 256, l.upper) || !letters(t + 307, l.lower)) return std::nullopt;
  if (l.upper.size() != l.lower.size()) return std::nullopt;
  l.collate = true;
  std::copy(t, t + 256, l.collating.begin());
  return l;
}

std::optional<Localisation> read_options_ctl(const std::string& path) {
  platform::File f;
  if (f.open(path, platform::Access::kRead, platform::Share::kCompat).failed()) return std::nullopt;
  std::string buf(kOptionsSize, '\0');
  size_t got = 0;
  if (f.read_at(0, buf.data(), buf.size(), got).failed()) return std::nullopt;
  // A short file leaves fewer bytes than asked for. Cutting the buffer to them lets the decoder's
  // size check refuse it.
  buf.resize(got);
  return decode_options_ctl(buf);
}

bool load_options_ctl(const std::string& path) {
  std::optional<Localisation> l = read_options_ctl(path);
  if (!l) return false;
  // Reached only with fully decoded tables, so a failed load changes nothing. Without a current
  // runtime a good file ends in the exception of set_localisation(), a bad one in false.
  set_localisation(*l);
  return true;
}

}  // namespace kx::runtime
