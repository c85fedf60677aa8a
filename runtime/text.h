// The runtime's string operations and its localisation tables (letter case and collation).
// Texts are code page 437 byte strings; a field's text is blank-padded to its length.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// The tables of one run, with the case maps and the collation map built from them.
class TextTables {
 public:
  TextTables() : TextTables(Localisation{}) {}
  explicit TextTables(const Localisation& loc);

  const Localisation& localisation() const { return loc_; }
  uint8_t upper(uint8_t c) const { return upper_[c]; }
  uint8_t lower(uint8_t c) const { return lower_[c]; }
  uint8_t collate(uint8_t c) const { return collate_[c]; }  // c itself while collation is off

 private:
  Localisation loc_;
  std::array<uint8_t, 256> upper_{};
  std::array<uint8_t, 256> lower_{};
  std::array<uint8_t, 256> collate_{};
};

// The tables in force: the current runtime's, or the defaults when no runtime is current.
const TextTables& text_tables();
// The default tables, whatever is in force.
const TextTables& default_tables();
const Localisation& localisation();
// Replaces the current runtime's tables for the rest of its run. Throws std::logic_error
// when no runtime is current.
void set_localisation(const Localisation& loc);

// The bytes of "OPTIONS.CTL" that are read: the signature (16-bit 0xA786 and 0, little-
// endian) and 1359 bytes of tables.
inline constexpr size_t kOptionsSize = 4 + 1359;

// Reads "OPTIONS.CTL" (or the file given; found in any letter case): the signature, then
// the collating table (bytes 0-255 of the tables; loading it switches collation on), the
// upper-case letters (bytes 256-306) and the lower-case letters (bytes 307-357), each a
// zero-terminated string, the k-th lower matching the k-th upper. The tables replace the
// ones in force as a whole. A missing file keeps the tables in force; a damaged one (short,
// wrong signature, a letter string without its zero, letter strings of different lengths)
// is ignored and the tables in force kept. Returns whether tables were loaded.
bool load_options_ctl(const std::string& path = "OPTIONS.CTL");
// The tables of the OPTIONS.CTL at path, as a value: nothing when the file is missing,
// unreadable or damaged. Touches no runtime (load_options_ctl() puts them in force).
std::optional<Localisation> read_options_ctl(const std::string& path);
// The tables of an OPTIONS.CTL image (its first kOptionsSize bytes count; more may follow),
// or nothing when it is damaged as load_options_ctl() describes.
std::optional<Localisation> decode_options_ctl(std::string_view bytes);

// Through the letter tables: a byte that is the k-th letter of one string becomes the k-th
// of the other; every other byte stays.
uint8_t to_upper(uint8_t c);
uint8_t to_lower(uint8_t c);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// The same through the tables given.
std::string upper(std::string_view s, const TextTables& tables);
uint8_t collate(uint8_t c);  // c itself while collation is off

// Byte-by-byte comparison (through the collating table when loaded), trailing blanks
// ignored: the shorter text compares as if blank-padded to the longer one's length, as
// two fields of one length would. <0, 0, >0.
int compare_text(std::string_view a, std::string_view b);
inline bool text_equal(std::string_view a, std::string_view b) { return compare_text(a, b) == 0; }
// The same through the collating table of the tables given.
int compare_text(std::string_view a, std::string_view b, const TextTables& tables);
inline bool text_equal(std::string_view a, std::string_view b, const TextTables& tables) {
  return compare_text(a, b, tables) == 0;
}
// All blanks (or empty).
bool is_blank(std::string_view s);

// s cut or blank-padded to len.
std::string pad(std::string_view s, size_t len);
std::string trim_right(std::string_view s);
std::string trim_left(std::string_view s);
// Centred in len: (len - length + 1) / 2 leading blanks, padded to len.
std::string centre(std::string_view s, size_t len);
// Right-justified in len: trailing blanks moved to the front. A text longer than len loses
// its leading blanks, then its end (a number keeps its leading digits).
std::string right_justify(std::string_view s, size_t len);
// Left-justified: leading blanks removed, blanks added at the end, length kept.
std::string left_justify(std::string_view s);
// Substring from 1-based position pos, n characters (clipped to the text).
std::string substring(std::string_view s, size_t pos, size_t n);
// The longest text the runtime's string operations build.
inline constexpr size_t kMaxText = 255;

// Concatenation, cut to 255 characters.
std::string concat(std::string_view a, std::string_view b);
// 1-based position of needle in s, 0 when absent.
size_t search(std::string_view s, std::string_view needle);
// Whether value lies in [low, high] by compare_text.
bool in_range(std::string_view value, std::string_view low, std::string_view high);

// The whole number a text begins with: leading blanks skipped, stops at the first
// non-digit (a point included), 0 if none: "150" 150, " 12.5" 12, "SWS100" 0. A sign
// directly before the digits counts ("-12" -12); a sign alone, or followed by a blank, gives
// 0. Values beyond the runtime's 32-bit long saturate at its bounds.
long text_to_int(std::string_view s);

// The general number-to-text conversion: rounded to 14 significant digits, never an
// exponent, no trailing zeros after the point, no point for a whole number (2.50 -> "2.5",
// 5.00 -> "5", 0.1 + 0.2 -> "0.3", 1e15 -> "1000000000000000", -0 -> "0"). A value that
// is not a number gives "NaN", an infinite one "Inf" or "-Inf".
std::string number_to_text(double v);

}  // namespace kx::runtime
