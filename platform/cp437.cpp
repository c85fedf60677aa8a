/*
 * Translates text between code page 437 bytes and Unicode or UTF-8. Two glyph tables give the code
 * point of a byte, and a map inverted from them on first use gives the byte of a code point. Going
 * out, each byte's UTF-8 form is read from a table built once; coming in, a strict decoder yields
 * code points that are then looked up in the map. The round trip loses byte 0, which shows as a
 * blank and comes back as 0x20.
 */
#include "platform/cp437.h"

#include <array>
#include <string_view>
#include <unordered_map>

namespace kx::platform {

namespace {

constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Indexed by code minus 128, so entry 48 (U+2591) is the glyph of code 176. Code 127 lies in
// neither table and is handled in cp437_to_unicode.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Allocated once and never freed, so the reference stays valid even while other static objects are
// being destroyed.
const std::unordered_map<char32_t, uint8_t>& reverse_table() {
  static const auto* table = [] {
    auto* m = new std::unordered_map<char32_t, uint8_t>();
    // Stops at 1 because code 0 also shows as a blank, and a blank has to map back to 0x20.
    for (int c = 255; c >= 1; --c) (*m)[cp437_to_unicode(static_cast<uint8_t>(c))] = static_cast<uint8_t>(c);
    (*m)[0x0020] = 0x20;
    return m;
  }();
  return *table;
}

}  // namespace

char32_t cp437_to_unicode(uint8_t code) {
  if (code < 32) return kLow[code];
  if (code < 127) return code;
  if (code == 127) return 0x2302;
  return kHigh[code - 128];
}

// Control code points such as U+000A or U+007F give -1: the map holds the glyphs drawn for those
// codes, not the controls themselves. U+25D9 gives 10 and U+2302 gives 127.
int unicode_to_cp437(char32_t cp) {
  if (cp >= 32 && cp < 127) return static_cast<int>(cp);
  const auto& t = reverse_table();
  auto it = t.find(cp);
  return it == t.end() ? -1 : it->second;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For example U+2591 becomes E2 96 91.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// The UTF-8 bytes of every code's glyph (all of them below U+10000: at most three bytes).
struct Utf8Glyph {
  uint8_t length;
  char bytes[3];
};

const std::array<Utf8Glyph, 256>& utf8_glyphs() {
  static const std::array<Utf8Glyph, 256> table = [] {
    std::array<Utf8Glyph, 256> t{};
    for (int c = 0; c < 256; ++c) {
      std::string u;
      append_utf8(u, cp437_to_unicode(static_cast<uint8_t>(c)));
      t[static_cast<size_t>(c)].length = static_cast<uint8_t>(u.size());
      for (size_t k = 0; k < u.size() && k < 3; ++k) t[static_cast<size_t>(c)].bytes[k] = u[k];
    }
    return t;
  }();
  return table;
}

}  // namespace

void append_cp437_as_utf8(std::string& out, std::string_view text) {
  // Printable ASCII, most of any catalog's text, is its own UTF-8.
  bool printable = true;
  for (char c : text) printable &= c >= 0x20 && c < 0x7F;
  if (printable) {
    out += text;
    return;
  }
  const auto& glyphs = utf8_glyphs();
  const size_t start = out.size();
  // Room for the longest case, three bytes a character; the last resize cuts off what was not
  // used. This may move the buffer, so text must not be a view into out.
  out.resize(start + text.size() * 3);
  char* p = out.data() + start;
  for (char c : text) {
    const Utf8Glyph& g = glyphs[static_cast<uint8_t>(c)];
    // All three bytes are copied whatever the length, and the next glyph overwrites the surplus.
    // Code 0x82 writes C3 A9 00 but moves p by 2.
    p[0] = g.bytes[0];
    p[1] = g.bytes[1];
    p[2] = g.bytes[2];
    p += g.length;
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  append_cp437_as_utf8(out, text);
  return out;
}

Utf8Char decode_utf8_char(std::string_view bytes) {
  if (bytes.empty()) return {Utf8Char::kIncomplete, 0, 0};
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {Utf8Char::kOk, lead, 1};
  // The lead byte fixes the length and the range of the second byte; the ranges leave out
  // the overlong forms, the surrogates and everything above U+10FFFF.
  size_t len = 0;
  // These bounds are narrowed for the second byte only; the loop widens them again after each byte
  // it accepts.
  uint8_t low = 0x80, high = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    // ED 9F BF is U+D7FF, the last value before the surrogates; ED A0 80 would be U+D800.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Utf8Char::kInvalid, 0, 1};  // a continuation byte, C0, C1 or F5-FF
  }
  for (size_t k = 1; k < len; ++k) {
    if (k >= bytes.size()) return {Utf8Char::kIncomplete, 0, bytes.size()};
    const auto b = static_cast<uint8_t>(bytes[k]);
    // The offending byte is not counted, as it may start the next character: E2 41 skips only E2,
    // and the 41 is then read as "A".
    if (b < low || b > high) return {Utf8Char::kInvalid, 0, k};
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {Utf8Char::kOk, cp, len};
}

// i must not exceed text.size(), or substr throws.
char32_t decode_utf8(std::string_view text, size_t& i, bool& ok) {
  const Utf8Char c = decode_utf8_char(text.substr(i));
  ok = c.status == Utf8Char::kOk;
  i += c.length > 0 ? c.length : 1;
  if (i > text.size()) i = text.size();
  return ok ? c.cp : 0;
}

bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    bool ok = true;
    static_cast<void>(decode_utf8(text, i, ok));
    if (!ok) return false;
  }
  return true;
}

// Each broken piece gives one '?', not each byte: a final E2 82 gives one, while C0 80 gives two
// because neither byte can start a character.
std::string utf8_to_cp437(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool ok = false;
    char32_t cp = decode_utf8(text, i, ok);
    int code = ok ? unicode_to_cp437(cp) : -1;
    out += code < 0 ? '?' : static_cast<char>(code);
  }
  return out;
}

}  // namespace kx::platform
