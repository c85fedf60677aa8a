/*
 * Turns UTF-8 text into a bounded, escaped form that fits in a one-line message. Both entry points
 * share one routine, which appends the first characters escaped and returns the full character
 * count; from that count they decide whether to add a note that the text was cut.
 */
#include "tools/common/shown_text.h"

#include <cstdio>

#include "platform/cp437.h"

namespace kx::tools {

namespace {

constexpr size_t kShownCharacters = 40;

// Appends at most kShownCharacters characters of text to out, escaped; the text's length
// in characters.
size_t append_shown(std::string& out, std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    bool ok = true;
    const char32_t cp = platform::decode_utf8(text, i, ok);
    // Decoding has already moved i on, so characters past the fortieth are still counted though
    // not appended.
    if (count++ >= kShownCharacters) continue;
    char esc[8];
    if (!ok) {
      for (size_t k = start; k < i; ++k) {
        std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(text[k]));
        out += esc;
      }
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\\') {
      // Doubled, so that a backslash in the text can't be taken for the start of an escape.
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
  // The note stands outside the quotes, so it can't be read as part of the text.
  return out + "\"" + cut_note(characters);
}

}  // namespace kx::tools
