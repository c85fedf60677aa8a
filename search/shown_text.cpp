#include "search/shown_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"

namespace kx::search {

namespace {

constexpr size_t kShownCharacters = 40;

// The next character of text from i on (i moved past it); ok false for a byte that begins
// no UTF-8 character, which is a character of its own: what is shown stays within 40 places
// of four bytes each, whatever the bytes.
char32_t next_character(std::string_view text, size_t& i, bool& ok) {
  const size_t start = i;
  ok = true;
  const char32_t cp = platform::decode_utf8(text, i, ok);
  if (!ok) i = start + 1;
  return cp;
}

// Appends at most kShownCharacters characters of text to out, escaped, from character
// `first` on; the text's length in characters (a byte that is not UTF-8 counts as one).
size_t append_shown(std::string& out, std::string_view text, size_t first = 0) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    bool ok = true;
    const char32_t cp = next_character(text, i, ok);
    if (count++ < first || count > first + kShownCharacters) continue;
    char esc[8];
    if (!ok) {
      std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(text[start]));
      out += esc;
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 0x20 || cp == 0x7F) {
      std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned>(cp));
      out += esc;
    } else if (cp >= 0x80 && cp < 0xA0) {
      std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(cp));
      out += esc;
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return count;
}

std::string cut_note(size_t characters) {
  return characters > kShownCharacters ? "... (" + std::to_string(characters) + " characters)" : "";
}

}  // namespace

std::string shown_text(std::string_view text) {
  std::string out;
  const size_t characters = append_shown(out, text);
  return out + cut_note(characters);
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  const size_t characters = append_shown(out, text);
  return out + "\"" + cut_note(characters);
}

std::string quoted_text_around(std::string_view text, size_t at) {
  size_t characters = 0, column = 0;
  for (size_t i = 0; i < text.size(); ++characters) {
    if (i <= at) column = characters;
    bool ok = true;
    next_character(text, i, ok);
  }
  if (characters <= kShownCharacters) return quoted_text(text);
  const size_t first = std::min(column > kShownCharacters / 2 ? column - kShownCharacters / 2 : 0,
                                characters - kShownCharacters);
  std::string out = first > 0 ? "...\"" : "\"";
  append_shown(out, text, first);
  out += first + kShownCharacters < characters ? "\"..." : "\"";
  return out + " (column " + std::to_string(column + 1) + " of " + std::to_string(characters) + " characters)";
}

}  // namespace kx::search
