#include "runtime/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kx::runtime {

namespace {
Localisation& loc() {
  static Localisation l;
  return l;
}
}  // namespace

const Localisation& localisation() { return loc(); }
void set_localisation(const Localisation& l) { loc() = l; }
void reset_localisation() { loc() = Localisation{}; }

uint8_t to_upper(uint8_t c) {
  const Localisation& l = loc();
  size_t i = l.lower.find(static_cast<char>(c));
  if (i == std::string::npos || i >= l.upper.size()) return c;
  return static_cast<uint8_t>(l.upper[i]);
}

uint8_t to_lower(uint8_t c) {
  const Localisation& l = loc();
  size_t i = l.upper.find(static_cast<char>(c));
  if (i == std::string::npos || i >= l.lower.size()) return c;
  return static_cast<uint8_t>(l.lower[i]);
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(to_upper(static_cast<uint8_t>(c)));
  return out;
}

uint8_t collate(uint8_t c) { return loc().collate ? loc().collating[c] : c; }

int compare_text(std::string_view a, std::string_view b) {
  size_t la = a.find_last_not_of(' ');
  size_t lb = b.find_last_not_of(' ');
  la = la == std::string_view::npos ? 0 : la + 1;
  lb = lb == std::string_view::npos ? 0 : lb + 1;
  size_t n = std::min(la, lb);
  for (size_t i = 0; i < n; ++i) {
    uint8_t ca = collate(static_cast<uint8_t>(a[i]));
    uint8_t cb = collate(static_cast<uint8_t>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (la == lb) return 0;
  return la < lb ? -1 : 1;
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
  size_t lead = (len - t.size() + 1) / 2;
  return pad(std::string(lead, ' ') + t, len);
}

std::string right_justify(std::string_view s, size_t len) {
  std::string t = trim_right(s);
  if (t.size() >= len) return t.substr(t.size() - len);
  return std::string(len - t.size(), ' ') + t;
}

std::string left_justify(std::string_view s) { return pad(trim_left(s), s.size()); }

std::string substring(std::string_view s, size_t pos, size_t n) {
  if (pos < 1 || pos > s.size()) return {};
  return std::string(s.substr(pos - 1, n));
}

std::string concat(std::string_view a, std::string_view b) {
  std::string out(a);
  out += b;
  if (out.size() > 255) out.resize(255);
  return out;
}

size_t search(std::string_view s, std::string_view needle) {
  if (needle.empty()) return 0;
  size_t i = s.find(needle);
  return i == std::string_view::npos ? 0 : i + 1;
}

bool in_range(std::string_view value, std::string_view low, std::string_view high) {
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
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < 100000000000000000L) v = v * 10 + (s[i] - '0');
    ++i;
  }
  return negative ? -v : v;
}

std::string number_to_text(double v) {
  if (std::isnan(v)) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14g", v);
  std::string out(buf);
  if (out.find('e') != std::string::npos || out.find('E') != std::string::npos) {
    // Large or tiny values: fixed notation, still at most 14 significant digits.
    int digits = 14 - 1 - static_cast<int>(std::floor(std::log10(std::fabs(v))));
    std::snprintf(buf, sizeof buf, "%.*f", std::max(digits, 0), v);
    out = buf;
    if (out.find('.') != std::string::npos) {
      while (!out.empty() && out.back() == '0') out.pop_back();
      if (!out.empty() && out.back() == '.') out.pop_back();
    }
  }
  if (out == "-0") out = "0";
  return out;
}

}  // namespace kx::runtime

namespace kx::runtime {

bool load_options_ctl(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[4 + 1359];
  size_t got = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  if (got < sizeof buf) return false;
  if (buf[0] != 0x86 || buf[1] != 0xA7 || buf[2] != 0 || buf[3] != 0) return false;
  const uint8_t* t = buf + 4;
  // A zero-terminated letter string within its 51-byte slot; unterminated is damage.
  auto letters = [](const uint8_t* p, std::string& out) {
    for (size_t i = 0; i < 51; ++i) {
      if (p[i] == 0) return true;
      out += static_cast<char>(p[i]);
    }
    return false;
  };
  Localisation l;
  l.upper.clear();
  l.lower.clear();
  if (!letters(t + 256, l.upper) || !letters(t + 307, l.lower)) return false;
  if (l.upper.size() != l.lower.size()) return false;
  l.collate = true;
  std::copy(t, t + 256, l.collating.begin());
  set_localisation(l);
  return true;
}

}  // namespace kx::runtime
