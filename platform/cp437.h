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
// The code point of the UTF-8 sequence at text[i], advancing i past it. An invalid or
// cut-short sequence sets ok to false and advances i by one byte (to the end when cut short).
char32_t decode_utf8(std::string_view text, size_t& i, bool& ok);
// cp437 bytes of UTF-8 text; characters the page lacks become '?'.
std::string utf8_to_cp437(std::string_view text);

}  // namespace kx::platform
