// Field and header encodings of the catalog files, in two layers: unchecked little-endian
// primitives over raw bytes, and a checked Reader over a span that says whether the bytes
// were there. Nothing else touches raw offsets.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "runtime/text.h"

namespace kx::storage {

using Bytes = std::span<const uint8_t>;

// The little-endian primitives are the platform's (platform/bytes.h), named here as the
// catalog code has always named them.
using platform::load_f64;
using platform::load_s16;
using platform::load_s32;
using platform::load_u16;
using platform::load_u32;
using platform::store_f64;
using platform::store_u16;
using platform::store_u32;

// Copies n bytes in 8-byte words. For the short copies of every record and memo block of
// a load, a call of the library's memcpy costs more than the copy itself.
inline void copy_words(void* to, const void* from, size_t n) {
  auto* t = static_cast<uint8_t*>(to);
  const auto* f = static_cast<const uint8_t*>(from);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) std::memcpy(t + i, f + i, 8);
  for (; i < n; ++i) t[i] = f[i];
}

// Reads fields in order from a span (platform::ByteReader: every read says whether its
// bytes were there, a failed read leaves the position unchanged), and packed decimals.
class Reader : public platform::ByteReader {
 public:
  using ByteReader::ByteReader;
  // A decimal(i, f) field, as its value scaled by 10^f.
  bool decimal(int int_digits, int frac_digits, int64_t& scaled);
};

// A file header as data: its fields in file order, each a member of the header struct H
// and its width (a number: 1, 2 or 4 bytes, little-endian; a text: its width, blank-padded).
// The one list is what the decoder and the encoder walk and where the offsets of fields
// changed in place come from, so the layout is written once. A field names one member (the
// others stay null).
template <class H>
struct HeaderField {
  uint8_t H::*u8 = nullptr;
  uint16_t H::*u16 = nullptr;
  uint32_t H::*u32 = nullptr;
  std::string H::*text = nullptr;
  size_t width = 0;

  constexpr bool is(uint8_t H::*m) const { return u8 == m; }
  constexpr bool is(uint16_t H::*m) const { return u16 == m; }
  constexpr bool is(uint32_t H::*m) const { return u32 == m; }
  constexpr bool is(std::string H::*m) const { return text == m; }
};
template <class H>
constexpr HeaderField<H> number_field(uint8_t H::*m) {
  return {.u8 = m, .width = 1};
}
template <class H>
constexpr HeaderField<H> number_field(uint16_t H::*m) {
  return {.u16 = m, .width = 2};
}
template <class H>
constexpr HeaderField<H> number_field(uint32_t H::*m) {
  return {.u32 = m, .width = 4};
}
template <class H>
constexpr HeaderField<H> text_field(std::string H::*m, size_t width) {
  return {.text = m, .width = width};
}

// The bytes the fields take.
template <class H>
constexpr size_t header_size(std::span<const HeaderField<H>> fields) {
  size_t n = 0;
  for (const HeaderField<H>& f : fields) n += f.width;
  return n;
}
// The offset of member m, which must be one of the fields.
template <class H, class T>
constexpr size_t field_offset(std::span<const HeaderField<H>> fields, T H::*m) {
  size_t at = 0;
  for (const HeaderField<H>& f : fields) {
    if (f.is(m)) return at;
    at += f.width;
  }
  throw "not a field of the header";  // a compile-time error where it is constant-evaluated
}

// Reads the fields in order from bytes; false when the bytes end before the last field (the
// fields before it are read).
template <class H>
bool decode_fields(std::span<const HeaderField<H>> fields, Bytes bytes, H& h) {
  platform::ByteReader r(bytes);
  for (const HeaderField<H>& f : fields) {
    const bool read = f.u8 ? r.u8(h.*f.u8) : f.u16 ? r.u16(h.*f.u16) : f.u32 ? r.u32(h.*f.u32) : r.text(f.width, h.*f.text);
    if (!read) return false;
  }
  return true;
}

// Writes the fields in order to out (header_size(fields) bytes); a text cut or
// blank-padded to its width.
template <class H>
void encode_fields(std::span<const HeaderField<H>> fields, const H& h, uint8_t* out) {
  for (const HeaderField<H>& f : fields) {
    if (f.u8) {
      out[0] = h.*f.u8;
    } else if (f.u16) {
      store_u16(out, h.*f.u16);
    } else if (f.u32) {
      store_u32(out, h.*f.u32);
    } else {
      const std::string& t = h.*f.text;
      for (size_t i = 0; i < f.width; ++i) out[i] = i < t.size() ? static_cast<uint8_t>(t[i]) : ' ';
    }
    out += f.width;
  }
}

// Packed decimal with i integer and f fraction digits: (i + f + 2) / 2 bytes, sign nibble
// first (0 positive, 8 negative; readers take bit 7 of byte 0), then the digits, high
// nibble first, a spare 0 nibble when 1 + i + f is odd.
constexpr size_t decimal_size(int int_digits, int frac_digits) {
  return static_cast<size_t>((int_digits + frac_digits + 2) / 2);
}

// The value scaled by 10^f as an integer (so decimal(3,2) -12.5 gives -1250). Digit nibbles
// above 9 are read as they stand (the reader never fails on them).
// Inline: output that writes a decimal for each of a million rows reads it here.
inline int64_t decode_decimal_scaled(const uint8_t* p, int int_digits, int frac_digits) {
  int64_t v = 0;
  // Nibble k of the field (0 is the sign): the high half of byte k / 2 for even k.
  for (int k = 1; k <= int_digits + frac_digits; ++k) v = v * 10 + ((k & 1) ? p[k / 2] & 0x0F : p[k / 2] >> 4);
  return (p[0] & 0x80) ? -v : v;
}
double decode_decimal(const uint8_t* p, int int_digits, int frac_digits);
// Encodes a scaled value; false when it does not fit in i + f digits (nothing written).
bool encode_decimal_scaled(uint8_t* p, int int_digits, int frac_digits, int64_t scaled);

// Key value encodings: bytes whose unsigned order is the value's numeric order.
void key_short(int16_t v, uint8_t out[2]);
void key_long(int32_t v, uint8_t out[4]);
void key_real(double v, uint8_t out[8]);
// The stored bytes of a decimal field (n of them, digits digit nibbles after the sign;
// 0 means all the nibbles there are), made sortable: the first out_n of them. The value
// is normalised first: the sign nibble becomes 8 or 0 (by bit 7; -0 is 0) and a spare
// nibble 0, so that equal values give equal keys. -0.0 is 0.0 for a real.
void key_decimal(const uint8_t* stored, size_t n, int digits, uint8_t* out, size_t out_n);
// A string component: at most the first 300 bytes, upper-cased through the letter tables
// when case_insensitive, then through the collating table when it is loaded.
std::string key_string(const runtime::TextTables& tables, std::string_view field, bool case_insensitive);

// The byte map that key_string applies (a key file takes it once when it opens).
using ByteMap = std::array<uint8_t, 256>;
ByteMap key_string_map(const runtime::TextTables& tables, bool case_insensitive);

}  // namespace kx::storage
