// Code page 437 and Unicode: the glyph the PC shows for each of the 256 codes.
#pragma once

#include <cstdint>
#include <string>

namespace kx::platform {

// The Unicode code point of the glyph for a code page 437 code (code 0 shows as a blank).
char32_t cp437_to_unicode(uint8_t code);
// The code page 437 code for a code point, or -1 when the page has no such character.
// Printable ASCII maps to itself; the glyphs of codes 1-31 and 127 map back to their codes.
int unicode_to_cp437(char32_t cp);

void append_utf8(std::string& out, char32_t cp);
// UTF-8 text of cp437 bytes.
std::string cp437_to_utf8(std::string_view text);
// The same, appended to out.
void append_cp437_as_utf8(std::string& out, std::string_view text);
// One UTF-8 character at the front of some bytes. Only the shortest form of a scalar value
// is UTF-8: overlong forms (C0 80, C1 81, E0 80 AF ...), surrogates (U+D800-U+DFFF) and
// values above U+10FFFF are not.
struct Utf8Char {
  enum Status {
    kOk,          // cp holds the character, length its bytes
    kInvalid,     // not UTF-8: length bytes (at least 1) form the broken piece to skip
    kIncomplete,  // the bytes end inside a character that may still be completed
  };
  Status status = kInvalid;
  char32_t cp = 0;
  size_t length = 0;
};
// An empty view is kIncomplete with length 0.
Utf8Char decode_utf8_char(std::string_view bytes);

// The code point of the UTF-8 character at text[i], advancing i past it. Bytes that are not
// UTF-8 (including a character cut short by the end of the text) set ok to false and
// advance i past the broken piece, by at least one byte.
char32_t decode_utf8(std::string_view text, size_t& i, bool& ok);
// Whether the whole text is UTF-8.
bool is_utf8(std::string_view text);
// cp437 bytes of UTF-8 text; characters the page lacks become '?'.
std::string utf8_to_cp437(std::string_view text);

}  // namespace kx::platform
