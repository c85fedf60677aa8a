// A text that a message names, shown on one line and short whatever it holds: a command-line
// argument, a CSV value, a file name. For kxfind and kxcat alike.
#pragma once

#include <string>
#include <string_view>

namespace kx::search {

// At most 40 characters of text; line feed, tab and carriage return shown as \n, \t and
// \r, other control characters and bytes that are not UTF-8 as \xNN, C1 control characters
// as \uNNNN, a backslash doubled. A text cut short is followed by "... (N characters)", N
// its whole length in characters. Short text of printable characters without a backslash
// is shown as it is.
std::string shown_text(std::string_view text);

// shown_text() in double quotes, the note of a cut after the closing quote (named so that
// no call with a std::string finds std::quoted instead):
// "abc" or "first 40 characters"... (N characters).
std::string quoted_text(std::string_view text);

// For a fault at byte `at` of text: quoted_text() when the text is shown whole; otherwise the
// 40 characters around that byte's character, with "..." where text is cut off and the
// character's column: ..."40 characters"... (column C of N characters).
std::string quoted_text_around(std::string_view text, size_t at);

}  // namespace kx::search
