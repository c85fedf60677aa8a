/*
 * Turns script text into input steps for the headless backend, in stages. The Lexer cuts the text
 * into tokens that remember where they began, parse_tokens turns these into steps, and
 * apply_script hands the steps to the backend in order. The whole text is lexed before parsing
 * starts, so a lexical fault near the end is reported ahead of an unknown key near the top. Steps
 * built before a fault are discarded, so load_script queues either the whole script or nothing.
 */
#include "platform/script.h"

#include <cctype>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace kx::platform {

namespace {

// The line and column are those of the token's first character. raw serves keyword and key
// matching as well as error messages; value stays empty for a plain word.
struct Token {
  enum Kind { kWord, kString, kLabelledSnap };
  Kind kind = kWord;
  std::string raw;    // as written
  std::string value;  // a string's code page 437 bytes, or a snapshot's label
  int64_t line = 0;
  int64_t column = 0;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
// Tests for the bit pattern 10xxxxxx: in the two bytes C3 A9 of one character, only A9 matches.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// C0 and C1 control characters and DEL.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }
// The printable ASCII characters that may stand in single quotes.
bool is_quotable(char c) { return c > ' ' && c < 0x7F; }

constexpr const char* kNotUtf8 = "the script is not valid UTF-8 here";
constexpr size_t kQuotedChars = 40;

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for negative values other than EOF, which a plain
  // char above 0x7F may give.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The length of the UTF-8 character at text[i] with its code point, or 0 when the bytes
// there are not UTF-8.
size_t utf8_char(std::string_view text, size_t i, char32_t& cp) {
  // i must not exceed text.size(), or substr throws.
  const Utf8Char c = decode_utf8_char(text.substr(i));
  cp = c.cp;
  return c.status == Utf8Char::kOk ? c.length : 0;
}

// Makes one pass over the text, with pos_, line_ and column_ moved together by advance() alone. It
// holds only a view, so the text must outlive it.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // All tokens, or the first fault.
  bool run(std::vector<Token>& out, ScriptError& error) {
    for (;;) {
      if (!skip_blanks_and_comments(error)) return false;
      if (pos_ >= text_.size()) return true;
      Token t;
      t.line = line_;
      t.column = column_;
      // After the skip, pos_ stands on neither a blank nor a #, so either branch consumes at least
      // one byte or fails, and the loop always makes progress.
      bool ok = text_[pos_] == '"' ? string(t, error) : word(t, error);
      if (!ok) return false;
      out.push_back(std::move(t));
    }
  }

 private:
  // Moves by one byte but counts characters: only a byte that begins one raises the column, so a
  // two-byte character adds 1. pos_ must be inside the text.
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else if (!is_continuation(text_[pos_])) {
      ++column_;
    }
    ++pos_;
  }
  // The column of the character that starts at pos_.
  int64_t column() const { return column_; }

  // Steps over the UTF-8 character at pos_ and returns its code point; a fault when the
  // bytes there are not UTF-8.
  bool take_char(char32_t& cp, ScriptError& error) {
    const size_t len = utf8_char(text_, pos_, cp);
    if (len == 0) {
      // Just the one offending byte is quoted, since without a valid decode there is no character
      // length to go by.
      error = fault(line_, column(), std::string(1, text_[pos_]), kNotUtf8);
      return false;
    }
    for (size_t k = 0; k < len; ++k) advance();
    return true;
  }

  bool skip_blanks_and_comments(ScriptError& error) {
    while (pos_ < text_.size()) {
      if (is_space(text_[pos_])) {
        advance();
      } else if (text_[pos_] == '#') {
        // Comments are decoded too, so broken UTF-8 in one is a fault. The newline is left for the
        // blank branch, which steps over it.
        char32_t cp = 0;
        while (pos_ < text_.size() && text_[pos_] != '\n')
          if (!take_char(cp, error)) return false;
      } else {
        return true;
      }
    }
    return true;
  }

  static ScriptError fault(int64_t line, int64_t column, std::string token, std::string message) {
    return {line, column, std::move(token), std::move(message)};
  }

  bool word(Token& t, ScriptError& error) {
    t.kind = Token::kWord;
    // A single character in quotes ('y', '"', '#') is a token of its own.
    if (text_[pos_] == '\'' && pos_ + 2 < text_.size() && is_quotable(text_[pos_ + 1]) && text_[pos_ + 2] == '\'') {
      // The quotes stay in raw for key_from_name. No blank is needed afterwards: 'y'F2 gives two
      // tokens.
      t.raw = std::string(text_.substr(pos_, 3));
      for (int k = 0; k < 3; ++k) advance();
      return true;
    }
    // A quote ends the word without being consumed, so Enter"AC" becomes a word and then a string.
    while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != '#' && text_[pos_] != '"') {
      const size_t at = pos_;
      char32_t cp = 0;
      if (!take_char(cp, error)) return false;
      t.raw.append(text_.substr(at, pos_ - at));
    }
    // For snap:"Main menu" the loop above stopped at the quote with exactly snap: in raw, so the
    // string that follows directly is the label. In snap:a"b" raw is longer, so the label is a and
    // "b" is a string of its own.
    if (iequal(t.raw, "snap:") && pos_ < text_.size() && text_[pos_] == '"') {
      Token label;
      if (!string(label, error, /*typed=*/false)) return false;
      t.kind = Token::kLabelledSnap;
      t.raw += label.raw;
      t.value = std::move(label.value);
    } else if (t.raw.size() >= 5 && iequal(t.raw.substr(0, 5), "snap:")) {
      // A bare snap: also comes here and gets an empty label, which parse_tokens rejects.
      t.kind = Token::kLabelledSnap;
      t.value = t.raw.substr(5);
      // A label goes into the runner's output: no control characters.
      for (size_t i = 0; i < t.value.size();) {
        char32_t cp = 0;
        // Every character of raw has passed take_char, so the decode succeeds and len is not 0; a
        // 0 here would keep the loop from ending.
        const size_t len = utf8_char(t.value, i, cp);
        if (is_control(cp)) {
          error = fault(t.line, t.column, t.raw, "a snapshot's label cannot hold a control character");
          return false;
        }
        i += len;
      }
    }
    return true;
  }

  // A double-quoted string at pos_. t.value gets its code page 437 bytes when it is to be
  // typed, else its UTF-8 text (a label).
  bool string(Token& t, ScriptError& error, bool typed = true) {
    t.kind = Token::kString;
    // Set here as well as in run(), because word() passes in a fresh token for a label.
    t.line = line_;
    t.column = column();
    size_t start = pos_;
    advance();  // the opening quote
    for (;;) {
      if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r') {
        error = fault(t.line, t.column, std::string(text_.substr(start, pos_ - start)),
                      "the string has no closing quote on its line");
        return false;
      }
      char c = text_[pos_];
      if (c == '"') {
        advance();
        t.raw = std::string(text_.substr(start, pos_ - start));
        return true;
      }
      // Remembered before moving on, so that a fault points at the character or backslash itself
      // and not at the opening quote.
      const int64_t line = line_, col = column();
      const size_t at = pos_;
      if (c == '\\') {
        advance();
        if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\\')) {
          t.value += text_[pos_];
          advance();
          continue;
        }
        // Going round again reports the missing closing quote, the real fault when a backslash is
        // last on its line.
        if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r') continue;  // unterminated
        char32_t cp = 0;
        size_t len = utf8_char(text_, pos_, cp);
        // Takes at least one byte, so even a broken character after the backslash shows up in the
        // message.
        for (size_t k = 0; k < (len ? len : 1); ++k) advance();
        error = fault(line, col, std::string(text_.substr(at, pos_ - at)),
                      "unknown escape in a string (only \\\" and \\\\ are defined)");
        return false;
      }
      char32_t cp = 0;
      if (!take_char(cp, error)) return false;
      std::string written(text_.substr(at, pos_ - at));
      // Tested ahead of the general control check, which would also catch a tab, to give a more
      // helpful message.
      if (cp == '\t') {
        error = fault(line, col, written,
                      typed ? "a tab cannot be typed in a string; write Tab outside the string"
                            : "a snapshot's label cannot hold a tab");
        return false;
      }
      if (!typed) {
        if (is_control(cp)) {
          error = fault(line, col, written, "a snapshot's label cannot hold a control character");
          return false;
        }
        t.value += written;
        continue;
      }
      if (cp < 0x20) {
        error = fault(line, col, written, "a control character cannot be typed in a string; write the key's name");
        return false;
      }
      int code = unicode_to_cp437(cp);
      if (code < 0) {
        error = fault(line, col, written, "this character is not in code page 437");
        return false;
      }
      // The mapped code is checked as well as the code point, so a character that has a place in
      // the code page can still be refused.
      if (!key::is_character(code)) {
        error = fault(line, col, written, "a control character cannot be typed in a string; write the key's name");
        return false;
      }
      // Codes from 0x80 may turn negative as char; parse_tokens widens them through unsigned char,
      // so 0x82 becomes 130 and not -126.
      t.value += static_cast<char>(code);
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  int64_t line_ = 1;
  int64_t column_ = 1;
};

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The key a word names, 0 when none.
int key_of_word(const Token& t) {
  // 0 means no key, which lets callers test the result directly in an if.
  if (t.kind != Token::kWord || !is_ascii(t.raw)) return 0;
  return key_from_name(t.raw);
}

// Keeps wait and ahead from taking the next command as their operand: in "wait snap" the fault is
// put on wait, not on snap.
bool is_keyword(const Token& t) {
  return t.kind == Token::kLabelledSnap ||
         (t.kind == Token::kWord && (iequal(t.raw, "wait") || iequal(t.raw, "ahead") || iequal(t.raw, "snap")));
}

ScriptError fault_at(const Token& t, std::string message) { return {t.line, t.column, t.raw, std::move(message)}; }

// Milliseconds written as decimal digits, at most kMaxScriptWaitMs; -1 otherwise.
int milliseconds(std::string_view s) {
  // Nine digits at most keep v below 1,000,000,000, which fits even a 32-bit long. Leading zeros
  // count, so 0000000005 is refused, as is any sign.
  if (s.empty() || s.size() > 9) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v <= kMaxScriptWaitMs ? static_cast<int>(v) : -1;
}

bool parse_tokens(const std::vector<Token>& tokens, std::vector<ScriptStep>& steps, ScriptError& error) {
  // 64 bits wide because the limit, 2,592,000,000 ms, does not fit a 32-bit int.
  int64_t paused_ms = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const Token* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
    if (t.kind == Token::kString) {
      // One step per character: "AC" gives 65 and 67, and an empty string gives none.
      for (char c : t.value) steps.push_back({ScriptStep::kType, static_cast<unsigned char>(c), {}});
    } else if (t.kind == Token::kLabelledSnap) {
      if (t.value.empty()) {
        error = fault_at(t, "the snapshot's label is empty");
        return false;
      }
      steps.push_back({ScriptStep::kSnap, 0, t.value});
    } else if (iequal(t.raw, "snap")) {
      steps.push_back({ScriptStep::kSnap, 0, {}});
    } else if (iequal(t.raw, "wait")) {
      if (!next || next->kind != Token::kWord || is_keyword(*next)) {
        error = fault_at(t, "wait needs a number of milliseconds");
        return false;
      }
      int ms = milliseconds(next->raw);
      if (ms < 0) {
        error = fault_at(*next, "wait needs whole milliseconds from 0 to " + std::to_string(kMaxScriptWaitMs));
        return false;
      }
      // Checked after every wait: thirty waits of a full day just pass, and 1 ms more is a fault
      // at that number.
      paused_ms += ms;
      if (paused_ms > kMaxScriptPauseMs) {
        error = fault_at(*next, "the script's pauses add up to more than 30 days (" +
                                    std::to_string(kMaxScriptPauseMs) + " ms)");
        return false;
      }
      steps.push_back({ScriptStep::kWait, ms, {}});
      // Steps over the number, which would otherwise be read as a key.
      ++i;
    } else if (iequal(t.raw, "ahead")) {
      if (!next || is_keyword(*next)) {
        error = fault_at(t, "ahead needs a key or a string");
        return false;
      }
      if (next->kind == Token::kString) {
        // Each character is queued ahead separately; an empty string is accepted and adds nothing.
        for (char c : next->value) steps.push_back({ScriptStep::kAhead, static_cast<unsigned char>(c), {}});
      } else if (int k = key_of_word(*next)) {
        steps.push_back({ScriptStep::kAhead, k, {}});
      } else {
        error = fault_at(*next, "unknown key");
        return false;
      }
      ++i;
    } else if (int k = key_of_word(t)) {
      steps.push_back({ScriptStep::kType, k, {}});
    } else {
      error = fault_at(t, "unknown key");
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ScriptError::describe() const {
  std::string quoted;
  size_t chars = 0;
  for (size_t i = 0; i < token.size(); ++chars) {
    // Checked before the next character is read, so a token of exactly 40 characters gets no dots.
    // A broken byte counts as one character.
    if (chars == kQuotedChars) {
      quoted += "...";
      break;
    }
    char32_t cp = 0;
    const size_t len = utf8_char(token, i, cp);
    if (len == 0 || is_control(cp)) {
      // One escape for each byte of a broken or control character.
      const size_t n = len == 0 ? 1 : len;
      // Room for the backslash, x, two digits and the terminating null. U+0085, stored as C2 85,
      // prints as \xC2\x85.
      char hex[5];
      for (size_t k = 0; k < n; ++k) {
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(token[i + k]));
        quoted += hex;
      }
      i += n;
    } else {
      quoted.append(token, i, len);
      i += len;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message + " \"" + quoted +
         "\"";
}

ParsedScript parse_script(std::string_view text) {
  ParsedScript result;
  std::vector<Token> tokens;
  ScriptError error;
  // The || runs the parser only if lexing succeeded, so error holds the first fault of whichever
  // stage failed.
  if (!Lexer(text).run(tokens, error) || !parse_tokens(tokens, result.steps, error)) {
    result.steps.clear();
    result.error = std::move(error);
  }
  return result;
}

void apply_script(const std::vector<ScriptStep>& steps, HeadlessBackend& backend) {
  for (const ScriptStep& s : steps) {
    switch (s.kind) {
      case ScriptStep::kType: backend.type(s.value); break;
      case ScriptStep::kWait: backend.wait(s.value); break;
      case ScriptStep::kAhead: backend.ahead(s.value); break;
      case ScriptStep::kSnap: backend.snap(s.label); break;
    }
  }
}

std::optional<ScriptError> load_script(std::string_view text, HeadlessBackend& backend) {
  ParsedScript parsed = parse_script(text);
  if (parsed.ok()) apply_script(parsed.steps, backend);
  return parsed.error;
}

}  // namespace kx::platform
