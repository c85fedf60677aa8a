// The runtime's string operations and its localisation tables (letter case and collation).
// Texts are code page 437 byte strings; a field's text is blank-padded to its length.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::runtime {

// The letter tables and the collating table. Defaults: "A"-"Z" / "a"-"z", collation off.
struct Localisation {
  std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string lower = "abcdefghijklmnopqrstuvwxyz";  // the k-th matches the k-th upper
  bool collate = false;
  std::array<uint8_t, 256> collating{};  // used when collate is set
};

const Localisation& localisation();
void set_localisation(const Localisation& loc);
void reset_localisation();

// Reads "OPTIONS.CTL" (or the file given): signature 0xA786, 0, then 1359 bytes of tables.
// A missing file keeps the defaults; a damaged one is ignored, the defaults kept.
// Returns whether tables were loaded.
bool load_options_ctl(const std::string& path = "OPTIONS.CTL");

uint8_t to_upper(uint8_t c);  // through the letter tables
uint8_t to_lower(uint8_t c);
std::string upper(std::string_view s);
uint8_t collate(uint8_t c);  // c itself while collation is off

// Byte-by-byte comparison (through the collating table when loaded), trailing blanks
// ignored: <0, 0, >0.
int compare_text(std::string_view a, std::string_view b);
inline bool text_equal(std::string_view a, std::string_view b) { return compare_text(a, b) == 0; }
// All blanks (or empty).
bool is_blank(std::string_view s);

// s cut or blank-padded to len.
std::string pad(std::string_view s, size_t len);
std::string trim_right(std::string_view s);
std::string trim_left(std::string_view s);
// Centred in len: (len - length + 1) / 2 leading blanks, padded to len.
std::string centre(std::string_view s, size_t len);
// Right-justified in len (trailing blanks moved to the front; cut on the left when longer).
std::string right_justify(std::string_view s, size_t len);
// Left-justified: leading blanks removed, blanks added at the end, length kept.
std::string left_justify(std::string_view s);
// Substring from 1-based position pos, n characters (clipped to the text).
std::string substring(std::string_view s, size_t pos, size_t n);
// Concatenation, cut to 255 characters.
std::string concat(std::string_view a, std::string_view b);
// 1-based position of needle in s, 0 when absent.
size_t search(std::string_view s, std::string_view needle);
// Whether value lies in [low, high] by compare_text.
bool in_range(std::string_view value, std::string_view low, std::string_view high);

// The whole number a text begins with: leading blanks skipped, stops at the first
// non-digit (a point included), 0 if none. An optional sign before the digits counts.
long text_to_int(std::string_view s);

// The general number-to-text conversion: up to 14 significant digits, no trailing zeros
// after the point, no point for a whole number (2.50 -> "2.5", 5.00 -> "5").
std::string number_to_text(double v);

}  // namespace kx::runtime
