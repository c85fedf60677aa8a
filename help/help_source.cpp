#include "help/help_source.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "platform/cp437.h"

namespace kx::help {

namespace {

struct Token {
  std::string text;
  bool quoted = false;
};

struct Failure {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

// Decodes UTF-8 into code page 437 bytes; a character the page lacks is an error.
std::string to_cp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    bool ok = false;
    const char32_t cp = platform::decode_utf8(utf8, i, ok);
    if (!ok) fail("not UTF-8 text");
    const int code = platform::unicode_to_cp437(cp);
    if (code < 0) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
      fail(std::string("character ") + buf + " is not in code page 437");
    }
    out.push_back(static_cast<char>(code));
  }
  return out;
}

std::vector<Token> tokenize(std::string_view line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    Token t;
    if (line[i] == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) c = line[i++];
        t.text.push_back(c);
      }
      if (!closed) fail("unterminated quoted text");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') t.text.push_back(line[i++]);
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

int number(const Token& t, int lo, int hi, const char* what) {
  int v = 0;
  auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
  if (t.quoted || ec != std::errc() || p != t.text.data() + t.text.size())
    fail(std::string(what) + " must be a number, not \"" + t.text + "\"");
  if (v < lo || v > hi) fail(std::string(what) + " " + t.text + " is outside " + std::to_string(lo) + "-" + std::to_string(hi));
  return v;
}

uint8_t hex_attr(std::string_view s) {
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (s.size() != 2 || ec != std::errc() || p != s.data() + s.size())
    fail("colour \"" + std::string(s) + "\" must be two hex digits");
  return static_cast<uint8_t>(v);
}

std::string topic_name(const Token& t, bool allow_blank) {
  if (t.text.empty() || t.text.find(' ') != std::string::npos) {
    if (allow_blank && t.quoted && t.text.find_first_not_of(' ') == std::string::npos) return std::string(8, ' ');
    fail("topic name \"" + t.text + "\" must be one word");
  }
  const std::string name = to_cp437(t.text);
  if (name.size() > 8) fail("topic name \"" + t.text + "\" is longer than 8 characters");
  return topic_key(name);
}

enum class Line { kSingle, kDouble };

Line line_style(const Token& t) {
  if (t.text == "single") return Line::kSingle;
  if (t.text == "double") return Line::kDouble;
  fail("line style must be single or double, not \"" + t.text + "\"");
}

// Box characters of code page 437.
struct BoxChars {
  uint8_t tl, tr, bl, br, h, v;
};
constexpr BoxChars kSingleBox{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BoxChars kDoubleBox{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// One topic being put together.
class Builder {
 public:
  Builder(std::string name, Encoding enc) : enc_(enc) { topic_.name = std::move(name); }

  void size(int w, int h) {
    if (sized_) fail("size given twice");
    sized_ = true;
    topic_.width = w;
    topic_.height = h;
    topic_.cells.assign(static_cast<size_t>(w * h), platform::Cell{' ', colour_});
    topic_.flags.assign(static_cast<size_t>(w * h), 0);
  }
  void place_fixed(int row, int col) {
    placed_ = true;
    topic_.fixed = true;
    topic_.row = row;
    topic_.col = col;
  }
  void place_anchored() {
    placed_ = true;
    topic_.fixed = false;
  }
  void colour(uint8_t a) { colour_ = a; }

  // A rectangle inside the window from tokens[at..at+3], or the whole window.
  platform::Rect rect(const std::vector<Token>& tokens, size_t at) {
    need_size();
    if (tokens.size() < at + 4) return {1, 1, topic_.height, topic_.width};
    platform::Rect r{number(tokens[at], 1, topic_.height, "row"), number(tokens[at + 1], 1, topic_.width, "column"),
                     number(tokens[at + 2], 1, topic_.height, "height"), number(tokens[at + 3], 1, topic_.width, "width")};
    if (r.row + r.height - 1 > topic_.height || r.col + r.width - 1 > topic_.width)
      fail("rectangle runs outside the window");
    return r;
  }

  void fill(const platform::Rect& r, uint8_t ch) {
    for (int y = r.row; y < r.row + r.height; ++y)
      for (int x = r.col; x < r.col + r.width; ++x) cell(y, x) = {ch, colour_};
  }

  void frame(const platform::Rect& r, Line style) {
    const BoxChars& b = style == Line::kSingle ? kSingleBox : kDoubleBox;
    if (r.height < 2 || r.width < 2) fail("a frame needs at least 2 rows and 2 columns");
    const int bottom = r.row + r.height - 1, right = r.col + r.width - 1;
    for (int x = r.col + 1; x < right; ++x) cell(r.row, x) = cell(bottom, x) = {b.h, colour_};
    for (int y = r.row + 1; y < bottom; ++y) cell(y, r.col) = cell(y, right) = {b.v, colour_};
    cell(r.row, r.col) = {b.tl, colour_};
    cell(r.row, right) = {b.tr, colour_};
    cell(bottom, r.col) = {b.bl, colour_};
    cell(bottom, right) = {b.br, colour_};
  }

  // A horizontal line across the window, joined to a frame's sides where there is one.
  void rule(int row, Line style) {
    need_size();
    const bool dbl = style == Line::kDouble;
    const uint8_t h = dbl ? 0xCD : 0xC4;
    for (int x = 1; x <= topic_.width; ++x) {
      uint8_t ch = h;
      const uint8_t side = cell(row, x).ch;
      if (x == 1 && side == 0xB3) ch = dbl ? 0xC6 : 0xC3;
      if (x == 1 && side == 0xBA) ch = dbl ? 0xCC : 0xC7;
      if (x == topic_.width && side == 0xB3) ch = dbl ? 0xB5 : 0xB4;
      if (x == topic_.width && side == 0xBA) ch = dbl ? 0xB9 : 0xB6;
      cell(row, x) = {ch, colour_};
    }
  }

  // Text with colour markup: {AA} switches to attribute AA, {-} back to the current colour,
  // {{ is a brace. Returns the cells; the caller places them.
  std::vector<platform::Cell> markup(std::string_view utf8) {
    std::vector<platform::Cell> out;
    uint8_t attr = colour_;
    std::string plain;
    auto flush = [&] {
      for (char c : to_cp437(plain)) out.push_back({static_cast<uint8_t>(c), attr});
      plain.clear();
    };
    for (size_t i = 0; i < utf8.size(); ++i) {
      if (utf8[i] != '{') {
        plain.push_back(utf8[i]);
        continue;
      }
      if (i + 1 < utf8.size() && utf8[i + 1] == '{') {
        plain.push_back('{');
        ++i;
        continue;
      }
      size_t close = utf8.find('}', i);
      if (close == std::string_view::npos) fail("colour markup \"{\" without \"}\"");
      flush();
      std::string_view code = utf8.substr(i + 1, close - i - 1);
      attr = code == "-" ? colour_ : hex_attr(code);
      i = close;
    }
    flush();
    return out;
  }

  void text(int row, int col, std::string_view utf8) {
    need_size();
    auto cells = markup(utf8);
    if (col - 1 + static_cast<int>(cells.size()) > topic_.width)
      fail("text of " + std::to_string(cells.size()) + " columns from column " + std::to_string(col) +
           " runs past column " + std::to_string(topic_.width) + " of the window");
    for (size_t i = 0; i < cells.size(); ++i) cell(row, col + static_cast<int>(i)) = cells[i];
  }

  void centre(int row, std::string_view utf8) {
    need_size();
    const int len = static_cast<int>(markup(utf8).size());
    if (len > topic_.width) fail("text is wider than the window");
    text(row, (topic_.width - len) / 2 + 1, utf8);
  }

  void link(std::string target) {
    if (!topic_.hot_spots.empty()) fail("a topic has either a link or hot spots");
    if (!topic_.continuation.empty()) fail("a topic has one link");
    topic_.continuation = std::move(target);
  }

  void hot_spot(HotSpotRecord spot) {
    need_size();
    if (!topic_.continuation.empty()) fail("a topic has either a link or hot spots");
    if (topic_.hot_spots.size() == 254) fail("more than 254 hot spots");
    if (spot.col + spot.length - 1 > topic_.width) fail("hot spot runs past the window's right edge");
    topic_.hot_spots.push_back(std::move(spot));
  }

  void set_flags(const platform::Rect& r, uint8_t bits) {
    for (int y = r.row; y < r.row + r.height; ++y)
      for (int x = r.col; x < r.col + r.width; ++x) flag(y, x) |= bits;
  }

  Encoding encoding() const { return enc_; }
  int width() const { return topic_.width; }
  int height() const { return topic_.height; }
  TopicSource finish() {
    need_size();
    if (!placed_) fail("topic " + topic_.name + " has no placement (\"at ROW COL\" or \"anchored\")");
    return std::move(topic_);
  }

  void need_size() const {
    if (!sized_) fail("\"size WIDTH HEIGHT\" must come first");
  }

 private:
  platform::Cell& cell(int row, int col) {
    return topic_.cells[static_cast<size_t>((row - 1) * topic_.width + (col - 1))];
  }
  uint8_t& flag(int row, int col) { return topic_.flags[static_cast<size_t>((row - 1) * topic_.width + (col - 1))]; }

  Encoding enc_;
  TopicSource topic_;
  bool sized_ = false;
  bool placed_ = false;
  uint8_t colour_ = 0x07;
};

void expect_args(const std::vector<Token>& t, size_t lo, size_t hi, const char* usage) {
  if (t.size() - 1 < lo || t.size() - 1 > hi) fail(std::string("usage: ") + usage);
}

// Highlight and transparency words: swap, bright, blink (and keep for transparent cells).
uint8_t mode_words(const std::vector<Token>& t, size_t from, bool allow_keep, uint8_t& attr, bool& fixed_attr) {
  uint8_t mode = 0;
  for (size_t i = from; i < t.size(); ++i) {
    const std::string& w = t[i].text;
    if (w == "swap")
      mode |= 0x02;
    else if (w == "bright")
      mode |= 0x04;
    else if (w == "blink")
      mode |= 0x08;
    else if (allow_keep && w == "keep")
      mode |= 0x40;
    else if (!allow_keep && w == "highlight" && i + 1 < t.size()) {
      attr = hex_attr(t[++i].text);
      fixed_attr = true;
    } else
      fail("unknown word \"" + w + "\"");
  }
  return mode;
}

void directive(Builder& b, const std::vector<Token>& t, int& body_row, int& body_col) {
  // body_row > 0 on return starts a body at that row.
  const std::string& d = t[0].text;
  if (d == "size") {
    expect_args(t, 2, 2, "size WIDTH HEIGHT");
    b.size(number(t[1], 1, 80, "width"), number(t[2], 1, 25, "height"));
  } else if (d == "at") {
    expect_args(t, 2, 2, "at ROW COLUMN");
    b.place_fixed(number(t[1], 1, 25, "row"), number(t[2], 1, 80, "column"));
  } else if (d == "anchored") {
    expect_args(t, 0, 0, "anchored");
    b.place_anchored();
  } else if (d == "colour" || d == "color") {
    expect_args(t, 1, 1, "colour AA");
    b.colour(hex_attr(t[1].text));
  } else if (d == "fill") {
    if (t.size() != 1 && t.size() != 2 && t.size() != 5 && t.size() != 6)
      fail("usage: fill [ROW COL HEIGHT WIDTH] [\"CHARACTER\"]");
    uint8_t ch = ' ';
    if (t.size() == 2 || t.size() == 6) {
      const std::string c = to_cp437(t.back().text);
      if (c.size() != 1) fail("fill takes one character");
      ch = static_cast<uint8_t>(c[0]);
    }
    b.fill(b.rect(t, 1), ch);
  } else if (d == "frame") {
    if (t.size() != 2 && t.size() != 6) fail("usage: frame single|double [ROW COL HEIGHT WIDTH]");
    b.frame(b.rect(t, 2), line_style(t[1]));
  } else if (d == "rule") {
    expect_args(t, 2, 2, "rule ROW single|double");
    b.need_size();
    b.rule(number(t[1], 1, b.height(), "row"), line_style(t[2]));
  } else if (d == "text") {
    expect_args(t, 3, 3, "text ROW COLUMN \"TEXT\"");
    b.need_size();
    b.text(number(t[1], 1, b.height(), "row"), number(t[2], 1, b.width(), "column"), t[3].text);
  } else if (d == "centre" || d == "center") {
    expect_args(t, 2, 2, "centre ROW \"TEXT\"");
    b.need_size();
    b.centre(number(t[1], 1, b.height(), "row"), t[2].text);
  } else if (d == "body") {
    expect_args(t, 2, 2, "body ROW COLUMN");
    b.need_size();
    body_row = number(t[1], 1, b.height(), "row");
    body_col = number(t[2], 1, b.width(), "column");
  } else if (d == "link") {
    expect_args(t, 1, 1, "link TOPIC");
    b.link(topic_name(t[1], true));
  } else if (d == "hotspot") {
    if (t.size() < 6) fail("usage: hotspot ROW COLUMN LENGTH KEY TARGET [highlight AA] [swap] [bright] [blink]");
    b.need_size();
    HotSpotRecord s;
    s.row = static_cast<uint8_t>(number(t[1], 1, b.height(), "row"));
    s.col = static_cast<uint8_t>(number(t[2], 1, b.width(), "column"));
    s.length = static_cast<uint8_t>(number(t[3], 1, b.width(), "length"));
    const std::string key = to_cp437(t[4].text);
    if (key.size() != 1) fail("hot key must be one character (\" \" for the first letter of the text)");
    s.key = static_cast<uint8_t>(key[0]);
    s.target = topic_name(t[5], true);
    bool fixed_attr = false;
    uint8_t mode = mode_words(t, 6, false, s.highlight_attr, fixed_attr);
    if (fixed_attr && mode) fail("a hot spot has either a highlight colour or swap/bright/blink");
    s.highlight_mode = fixed_attr ? 0x01 : (mode ? mode : 0x02);
    b.hot_spot(std::move(s));
  } else if (d == "transparent") {
    if (b.encoding() != Encoding::kPlanar) fail("transparent cells need the planar encoding");
    if (t.size() < 5) fail("usage: transparent ROW COL HEIGHT WIDTH [keep] [swap] [bright] [blink]");
    const platform::Rect r = b.rect(t, 1);
    uint8_t unused = 0;
    bool fixed_attr = false;
    b.set_flags(r, static_cast<uint8_t>(0x20 | mode_words(t, 5, true, unused, fixed_attr)));
  } else if (d == "reverse") {
    if (t.size() != 1 && t.size() != 5) fail("usage: reverse [ROW COL HEIGHT WIDTH]");
    b.set_flags(b.rect(t, 1), b.encoding() == Encoding::kPaired ? 0x40 : 0x02);
  } else {
    fail("unknown directive \"" + d + "\"");
  }
}

}  // namespace

bool parse_help_source(std::string_view text, const std::string& file_name, Encoding enc, HelpSource& source,
                       SourceError& error) {
  HelpSource result = source;
  std::optional<Builder> topic;
  int topic_line = 0;
  int body_row = 0, body_col = 0;  // inside a body while body_row > 0
  int body_line = 0;
  int line_no = 0;
  try {
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      const bool last = end == text.size();
      pos = end + 1;
      ++line_no;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (last && line.empty()) break;

      if (body_row > 0) {
        if (line == ".") {
          body_row = 0;
          continue;
        }
        if (body_row > topic->height()) fail("body runs past the window's last row");
        topic->text(body_row++, body_col, line);
        continue;
      }
      std::vector<Token> tokens = tokenize(line);
      if (tokens.empty() || (!tokens[0].quoted && tokens[0].text[0] == '#')) continue;
      const std::string& d = tokens[0].text;
      if (d == "topic") {
        if (topic) fail("\"end\" missing before the next topic");
        if (tokens.size() != 2) fail("usage: topic NAME");
        std::string key = topic_name(tokens[1], false);
        const std::string where = file_name + ":" + std::to_string(line_no);
        if (auto it = result.defined.find(key); it != result.defined.end())
          fail("topic " + tokens[1].text + " is already defined at " + it->second);
        result.defined[key] = where;
        topic.emplace(key, enc);
        topic_line = line_no;
      } else if (d == "end") {
        if (!topic) fail("\"end\" outside a topic");
        if (tokens.size() != 1) fail("usage: end");
        result.topics.push_back(topic->finish());
        result.where.push_back(file_name + ":" + std::to_string(topic_line));
        topic.reset();
      } else {
        if (!topic) fail("\"" + d + "\" outside a topic (start one with \"topic NAME\")");
        directive(*topic, tokens, body_row, body_col);
        if (body_row > 0) body_line = line_no;
      }
    }
    if (body_row > 0) {
      line_no = body_line;
      fail("body not ended with a line holding only \".\"");
    }
    if (topic) {
      line_no = topic_line;
      fail("topic not ended with \"end\"");
    }
  } catch (const Failure& f) {
    error = {file_name, line_no, f.message};
    return false;
  }
  source = std::move(result);
  return true;
}

bool compile_help_source(const HelpSource& source, Encoding enc, std::vector<uint8_t>& out, SourceError& error) {
  // Each topic alone first, so that an error names the topic's line.
  for (size_t i = 0; i < source.topics.size(); ++i) {
    if (const runtime::Status s = write_help_file({source.topics[i]}, enc, out); s.failed()) {
      const std::string& where = source.where[i];
      const size_t colon = where.rfind(':');
      error = {where.substr(0, colon), std::stoi(where.substr(colon + 1)), s.reason};
      return false;
    }
  }
  if (const runtime::Status s = write_help_file(source.topics, enc, out); s.failed()) {
    error = {source.where.empty() ? std::string() : source.where.front(), 0, s.reason};
    return false;
  }
  return true;
}

}  // namespace kx::help
