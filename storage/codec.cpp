/*
 * Converts packed decimals to and from scaled integers and builds the index keys that compare
 * correctly byte by byte. The number keys share one scheme: most significant byte first, with the
 * sign bit turned so that negatives sort below positives. key_decimal() works on the stored
 * nibbles directly, without decoding them, while text goes through a 256-entry map. The functions
 * keep no state, and callers supply buffers of the right size.
 */
#include "storage/codec.h"

#include <algorithm>
#include <cmath>

#include "runtime/text.h"

namespace kx::storage {

bool Reader::decimal(int int_digits, int frac_digits, int64_t& scaled) {
  const size_t n = decimal_size(int_digits, frac_digits);
  // peek() does not move the position, so a field that is cut short leaves the reader where it
  // was.
  const uint8_t* p = peek(n);
  if (!p) return false;
  scaled = decode_decimal_scaled(p, int_digits, frac_digits);
  advance(n);
  return true;
}

namespace {
// Nibble k of the decimal's nibble sequence (0 is the sign).
int nibble(const uint8_t* p, int k) { return k % 2 == 0 ? p[k / 2] >> 4 : p[k / 2] & 0x0F; }
void set_nibble(uint8_t* p, int k, int v) {
  if (k % 2 == 0)
    p[k / 2] = static_cast<uint8_t>((p[k / 2] & 0x0F) | (v << 4));
  else
    p[k / 2] = static_cast<uint8_t>((p[k / 2] & 0xF0) | (v & 0x0F));
}
}  // namespace

double decode_decimal(const uint8_t* p, int int_digits, int frac_digits) {
  return static_cast<double>(decode_decimal_scaled(p, int_digits, frac_digits)) / std::pow(10.0, frac_digits);
}

bool encode_decimal_scaled(uint8_t* p, int int_digits, int frac_digits, int64_t scaled) {
  const int digits = int_digits + frac_digits;
  uint64_t mag = scaled < 0 ? static_cast<uint64_t>(-scaled) : static_cast<uint64_t>(scaled);
  uint64_t limit = 1;
  // limit becomes 10^digits in 64 bits, so digits may be at most 19.
  for (int i = 0; i < digits; ++i) limit *= 10;
  if (mag >= limit) return false;
  const size_t n = decimal_size(int_digits, frac_digits);
  for (size_t i = 0; i < n; ++i) p[i] = 0;
  set_nibble(p, 0, scaled < 0 ? 8 : 0);
  // Digits are taken from the right: -1250 as decimal(3,2) fills nibbles 5 to 1 with 0, 5, 2, 1, 0
  // and gives 80 12 50.
  for (int k = digits; k >= 1; --k) {
    set_nibble(p, k, static_cast<int>(mag % 10));
    mag /= 10;
  }
  return true;
}

void key_short(int16_t v, uint8_t out[2]) {
  auto u = static_cast<uint16_t>(v);
  // Flipping the sign bit moves the range up by 32768: -1 becomes 7F FF and 1 becomes 80 01.
  out[0] = static_cast<uint8_t>((u >> 8) ^ 0x80);
  out[1] = static_cast<uint8_t>(u);
}

void key_long(int32_t v, uint8_t out[4]) {
  auto u = static_cast<uint32_t>(v);
  out[0] = static_cast<uint8_t>((u >> 24) ^ 0x80);
  out[1] = static_cast<uint8_t>(u >> 16);
  out[2] = static_cast<uint8_t>(u >> 8);
  out[3] = static_cast<uint8_t>(u);
}

void key_real(double v, uint8_t out[8]) {
  if (v == 0) v = 0.0;  // -0 is 0
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  // A larger negative magnitude has larger bits, so all bits are inverted to reverse the order;
  // positives only get the top bit set to stand above them.
  if (u & (1ULL << 63))
    u = ~u;
  else
    u |= 1ULL << 63;
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(u >> (56 - 8 * i));
}

void key_decimal(const uint8_t* stored, size_t n, int digits, uint8_t* out, size_t out_n) {
  if (n == 0) return;
  const size_t last = 2 * n - 1;  // the last nibble there is (0 is the sign)
  const size_t end = digits <= 0 ? last : std::min(last, static_cast<size_t>(digits));
  // The value as written: the sign from bit 7, and -0 is 0. The sign nibble becomes 8 or
  // 0 and the nibbles past the digits 0, so that equal values give equal keys.
  bool zero = true;
  for (size_t k = 1; k <= end && zero; ++k) zero = nibble(stored, static_cast<int>(k)) == 0;
  const bool negative = (stored[0] & 0x80) != 0 && !zero;
  // out_n may be shorter than the field, which gives a key prefix; the zero test above still
  // covers all the digits.
  const size_t m = std::min(n, out_n);
  for (size_t i = 0; i < m; ++i) {
    uint8_t b = stored[i];
    if (i == 0) b = static_cast<uint8_t>((b & 0x0F) | (negative ? 0x80 : 0x00));
    // Nibbles past the last digit are cleared before the inversion, so leftover bits there cannot
    // separate equal values.
    if (2 * i > end) b &= 0x0F;
    if (2 * i + 1 > end) b &= 0xF0;
    // With decimal(3,2), -12.5 is stored as 80 12 50 and becomes 7F ED AF, below 80 12 50, the key
    // of +12.5.
    out[i] = negative ? static_cast<uint8_t>(~b) : b;
  }
  if (!negative && m > 0) out[0] |= 0x80;
}

ByteMap key_string_map(const runtime::TextTables& tables, bool case_insensitive) {
  ByteMap map{};
  for (int i = 0; i < 256; ++i) {
    auto b = static_cast<uint8_t>(i);
    // Upper-casing comes before collating, because the collating table is indexed by the letter
    // itself.
    if (case_insensitive) b = tables.upper(b);
    map[static_cast<size_t>(i)] = tables.collate(b);
  }
  return map;
}

std::string key_string(const runtime::TextTables& tables, std::string_view field, bool case_insensitive) {
  const ByteMap map = key_string_map(tables, case_insensitive);
  std::string out(field.substr(0, std::min<size_t>(field.size(), 300)));
  for (char& c : out) c = static_cast<char>(map[static_cast<uint8_t>(c)]);
  return out;
}

}  // namespace kx::storage
