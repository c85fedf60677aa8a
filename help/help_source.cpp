/*
 * Turns readable help text into topics and those into the bytes of a help file. parse_lines takes
 * the text line by line, tokenize splits a line into words, and directive checks the words and
 * draws them into a Builder, which holds the one open topic until its "end". compile_help_source
 * then hands the finished topics to write_help_file. Faults travel up as a Status or Result with a
 * message, and the first one stops the work. Rows and columns count from 1, and size must come
 * before the directives that draw.
 */
#include "help/help_source.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <optional>

#include "platform/cp437.h"
#include "runtime/errors.h"

namespace kx::help {

namespace {

using runtime::Status;

// One word of a line, still UTF-8, without its quotes and escapes. The quoted flag is kept because
// the text alone can't tell "5" from 5: number refuses the quoted form, and topic_name takes a
// blank name only if it was quoted.
struct Token {
  std::string text;
  bool quoted = false;
};

// A line's fault: the message the source error shows for it (parse_help_source adds the
// file and the line).
Status fail(std::string message) { return Status(runtime::err::kSuppliedMessage, {}, std::move(message)); }

// What a step made, or the fault that stopped it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  // Pass a failed Status only: a successful one would leave value_ empty while failed() says
  // false, and operator* would then read an empty optional. The constructors are implicit so that
  // a function can return a value or fail(...) directly.
  Result(Status fault) : fault_(std::move(fault)) {}
  bool failed() const { return fault_.failed(); }
  const Status& fault() const { return fault_; }
  T& operator*() { return *value_; }

 private:
  std::optional<T> value_;
  Status fault_;
};

// Decodes UTF-8 into code page 437 bytes; a character the page lacks is an error.
Result<std::string> to_cp437(std::string_view utf8) {
  std::string out;
  // The loop has no step of its own and relies on decode_utf8 to move i past the character. One
  // character gives one byte, so the size of the result counts screen columns, which the width
  // checks depend on.
  for (size_t i = 0; i < utf8.size();) {
    bool ok = false;
    const char32_t cp = platform::decode_utf8(utf8, i, ok);
    if (!ok) return fail("not UTF-8 text");
    const int code = platform::unicode_to_cp437(cp);
    if (code < 0) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
      return fail(std::string("character ") + buf + " is not in code page 437");
    }
    out.push_back(static_cast<char>(code));
  }
  return out;
}

// Splits at spaces and tabs. A quote opens quoted text only at the start of a word: a"b stays one
// plain word, while "a"b gives two tokens. A quoted token may be empty, an unquoted one has at
// least one character.
Result<std::vector<Token>> tokenize(std::string_view line) {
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
        // A backslash takes the next character as it is, so \" puts a quote in the text. As the
        // last character of the line it is kept, and the text then fails as unterminated.
        if (c == '\\' && i < line.size()) c = line[i++];
        t.text.push_back(c);
      }
      if (!closed) return fail("unterminated quoted text");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') t.text.push_back(line[i++]);
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

Result<int> number(const Token& t, int lo, int hi, const char* what) {
  int v = 0;
  // from_chars stops at the first character it can't use, so the end pointer must reach the end of
  // the token: "12x" is refused, not read as 12. A value too big for int sets ec and gets the same
  // message. A minus sign parses and is left to the range test.
  auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
  if (t.quoted || ec != std::errc() || p != t.text.data() + t.text.size())
    return fail(std::string(what) + " must be a number, not \"" + t.text + "\"");
  if (v < lo || v > hi)
    return fail(std::string(what) + " " + t.text + " is outside " + std::to_string(lo) + "-" + std::to_string(hi));
  return v;
}

Result<uint8_t> hex_attr(std::string_view s) {
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // from_chars alone would accept "7" or "107". The length test holds the value to 00-FF, so the
  // cast below loses nothing.
  if (s.size() != 2 || ec != std::errc() || p != s.data() + s.size())
    return fail("colour \"" + std::string(s) + "\" must be two hex digits");
  return static_cast<uint8_t>(v);
}

Result<std::string> topic_name(const Token& t, bool allow_blank) {
  if (t.text.empty() || t.text.find(' ') != std::string::npos) {
    // Where a blank name is allowed, quoted empty text or spaces become eight spaces. That is not
    // an empty string, so Builder::link still counts it as a link that was given.
    if (allow_blank && t.quoted && t.text.find_first_not_of(' ') == std::string::npos) return std::string(8, ' ');
    return fail("topic name \"" + t.text + "\" must be one word");
  }
  Result<std::string> name = to_cp437(t.text);
  if (name.failed()) return name;
  // Measured after conversion, so a letter that takes two bytes in UTF-8 counts once.
  if ((*name).size() > 8) return fail("topic name \"" + t.text + "\" is longer than 8 characters");
  return topic_key(*name);
}

enum class Line { kSingle, kDouble };

Result<Line> line_style(const Token& t) {
  if (t.text == "single") return Line::kSingle;
  if (t.text == "double") return Line::kDouble;
  return fail("line style must be single or double, not \"" + t.text + "\"");
}

// Box characters of code page 437.
struct BoxChars {
  uint8_t tl, tr, bl, br, h, v;
};
constexpr BoxChars kSingleBox{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BoxChars kDoubleBox{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// One topic being put together. A step that can fail returns its fault (or its result with
// it) and changes nothing when it does.
class Builder {
 public:
  Builder(std::string name, Encoding enc) : enc_(enc) { topic_.name = std::move(name); }

  // Allocates both grids, stored row by row. The cells start as spaces in the colour current at
  // this moment, so a colour line before size sets the background and one after it does not. The
  // caller limits w and h to 80 and 25, so w * h stays within 2000.
  Status size(int w, int h) {
    if (sized_) return fail("size given twice");
    sized_ = true;
    topic_.width = w;
    topic_.height = h;
    topic_.cells.assign(static_cast<size_t>(w * h), platform::Cell{' ', colour_});
    topic_.flags.assign(static_cast<size_t>(w * h), 0);
    return {};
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
  Result<platform::Rect> rect(const std::vector<Token>& tokens, size_t at) {
    if (Status s = need_size(); s.failed()) return s;
    // The callers have already refused a partial rectangle, so too few words means that none was
    // given. A fill with just a character has 2 tokens, 2 < 1 + 4, and covers the whole window.
    if (tokens.size() < at + 4) return platform::Rect{1, 1, topic_.height, topic_.width};
    struct {
      int hi;
      const char* what;
    } const parts[] = {{topic_.height, "row"}, {topic_.width, "column"}, {topic_.height, "height"}, {topic_.width, "width"}};
    int v[4];
    for (size_t i = 0; i < 4; ++i) {
      Result<int> n = number(tokens[at + i], 1, parts[i].hi, parts[i].what);
      if (n.failed()) return n.fault();
      v[i] = *n;
    }
    const platform::Rect r{v[0], v[1], v[2], v[3]};
    // Each number passed its own range, but position and size together may still overrun. In 25
    // rows, row 20 with height 6 ends at 20 + 6 - 1 = 25 and fits; height 7 ends at 26 and is
    // refused. fill, frame and set_flags index the grids relying on this test.
    if (r.row + r.height - 1 > topic_.height || r.col + r.width - 1 > topic_.width)
      return fail("rectangle runs outside the window");
    return r;
  }

  void fill(const platform::Rect& r, uint8_t ch) {
    for (int y = r.row; y < r.row + r.height; ++y)
      for (int x = r.col; x < r.col + r.width; ++x) cell(y, x) = {ch, colour_};
  }

  Status frame(const platform::Rect& r, Line style) {
    const BoxChars& b = style == Line::kSingle ? kSingleBox : kDoubleBox;
    if (r.height < 2 || r.width < 2) return fail("a frame needs at least 2 rows and 2 columns");
    const int bottom = r.row + r.height - 1, right = r.col + r.width - 1;
    for (int x = r.col + 1; x < right; ++x) cell(r.row, x) = cell(bottom, x) = {b.h, colour_};
    for (int y = r.row + 1; y < bottom; ++y) cell(y, r.col) = cell(y, right) = {b.v, colour_};
    cell(r.row, r.col) = {b.tl, colour_};
    cell(r.row, right) = {b.tr, colour_};
    cell(bottom, r.col) = {b.bl, colour_};
    cell(bottom, right) = {b.br, colour_};
    return {};
  }

  // A horizontal line across the window, joined to a frame's sides where there is one.
  // The window has its size (the row was checked against it).
  void rule(int row, Line style) {
    const bool dbl = style == Line::kDouble;
    const uint8_t h = dbl ? 0xCD : 0xC4;
    for (int x = 1; x <= topic_.width; ++x) {
      uint8_t ch = h;
      // Read before the cell is overwritten, because the joint depends on the side that was there.
      // A single rule meeting the double side BA gives C7 at the left and B6 at the right. Other
      // characters give way to the plain line, so the frame must be drawn before the rule.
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
  Result<std::vector<platform::Cell>> markup(std::string_view utf8) const {
    std::vector<platform::Cell> out;
    uint8_t attr = colour_;
    std::string plain;
    // Converts the text gathered so far and gives it the attribute in force, so it has to run
    // before attr changes. In a{1F}b the first flush emits a in the current colour, the second
    // emits b in 1F.
    auto flush = [&]() -> Status {
      Result<std::string> bytes = to_cp437(plain);
      if (bytes.failed()) return bytes.fault();
      for (char c : *bytes) out.push_back({static_cast<uint8_t>(c), attr});
      plain.clear();
      return {};
    };
    for (size_t i = 0; i < utf8.size(); ++i) {
      // Looking at single bytes works in UTF-8 because the byte of a brace does not occur inside a
      // longer character. A closing brace without an opening one is plain text.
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
      if (close == std::string_view::npos) return fail("colour markup \"{\" without \"}\"");
      if (Status s = flush(); s.failed()) return s;
      std::string_view code = utf8.substr(i + 1, close - i - 1);
      if (code == "-") {
        attr = colour_;
      } else {
        Result<uint8_t> a = hex_attr(code);
        if (a.failed()) return a.fault();
        attr = *a;
      }
      i = close;
    }
    if (Status s = flush(); s.failed()) return s;
    return out;
  }

  Status text(int row, int col, std::string_view utf8) {
    if (Status s = need_size(); s.failed()) return s;
    Result<std::vector<platform::Cell>> cells = markup(utf8);
    if (cells.failed()) return cells.fault();
    // Counts cells after markup and conversion, not bytes of source. Column 78 with 3 cells in a
    // window of 80 gives 77 + 3 = 80 and fits. The row is not tested here: directive and the body
    // loop check it first.
    if (col - 1 + static_cast<int>((*cells).size()) > topic_.width)
      return fail("text of " + std::to_string((*cells).size()) + " columns from column " + std::to_string(col) +
                  " runs past column " + std::to_string(topic_.width) + " of the window");
    for (size_t i = 0; i < (*cells).size(); ++i) cell(row, col + static_cast<int>(i)) = (*cells)[i];
    return {};
  }

  Status centre(int row, std::string_view utf8) {
    if (Status s = need_size(); s.failed()) return s;
    Result<std::vector<platform::Cell>> cells = markup(utf8);
    if (cells.failed()) return cells.fault();
    const int len = static_cast<int>((*cells).size());
    if (len > topic_.width) return fail("text is wider than the window");
    // The halving rounds down, so an odd spare column falls to the right: 5 cells in 80 columns
    // start at 75 / 2 + 1 = 38, with 37 columns before and 38 after.
    return text(row, (topic_.width - len) / 2 + 1, utf8);
  }

  Status link(std::string target) {
    if (!topic_.hot_spots.empty()) return fail("a topic has either a link or hot spots");
    if (!topic_.continuation.empty()) return fail("a topic has one link");
    topic_.continuation = std::move(target);
    return {};
  }

  Status hot_spot(HotSpotRecord spot) {
    if (Status s = need_size(); s.failed()) return s;
    if (!topic_.continuation.empty()) return fail("a topic has either a link or hot spots");
    // The writer stores this count plus one in a single byte, so 254 is the most it can hold.
    if (topic_.hot_spots.size() == 254) return fail("more than 254 hot spots");
    if (spot.col + spot.length - 1 > topic_.width) return fail("hot spot runs past the window's right edge");
    topic_.hot_spots.push_back(std::move(spot));
    return {};
  }

  void set_flags(const platform::Rect& r, uint8_t bits) {
    for (int y = r.row; y < r.row + r.height; ++y)
      for (int x = r.col; x < r.col + r.width; ++x) flag(y, x) |= bits;
  }

  Encoding encoding() const { return enc_; }
  int width() const { return topic_.width; }
  int height() const { return topic_.height; }
  // Moves the topic out, which leaves the Builder spent; parse_lines destroys it straight after.
  // Placement is tested this late because "at" or "anchored" may stand anywhere in the topic, and
  // the last one given wins.
  Result<TopicSource> finish() {
    if (Status s = need_size(); s.failed()) return s;
    if (!placed_) return fail("topic " + topic_.name + " has no placement (\"at ROW COL\" or \"anchored\")");
    return std::move(topic_);
  }

  Status need_size() const {
    if (!sized_) return fail("\"size WIDTH HEIGHT\" must come first");
    return {};
  }

 private:
  // Does no bounds check, so callers need a size and checked coordinates first. In a window 80
  // wide, row 2 column 3 is index 1 * 80 + 2 = 82.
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

Status expect_args(const std::vector<Token>& t, size_t lo, size_t hi, const char* usage) {
  if (t.size() - 1 < lo || t.size() - 1 > hi) return fail(std::string("usage: ") + usage);
  return {};
}

// Highlight and transparency words: swap, bright, blink (and keep for transparent cells).
Result<uint8_t> mode_words(const std::vector<Token>& t, size_t from, bool allow_keep, uint8_t& attr,
                           bool& fixed_attr) {
  uint8_t mode = 0;
  for (size_t i = from; i < t.size(); ++i) {
    const std::string& w = t[i].text;
    if (w == "swap") {
      mode |= 0x02;
    } else if (w == "bright") {
      mode |= 0x04;
    } else if (w == "blink") {
      mode |= 0x08;
    } else if (allow_keep && w == "keep") {
      mode |= 0x40;
    } else if (!allow_keep && w == "highlight" && i + 1 < t.size()) {
      // Takes the following word as well, hence the ++i; a highlight with nothing after it fails
      // as an unknown word. It reports through attr and fixed_attr, not a mode bit, so the caller
      // can refuse the mix.
      Result<uint8_t> a = hex_attr(t[++i].text);
      if (a.failed()) return a;
      attr = *a;
      fixed_attr = true;
    } else {
      return fail("unknown word \"" + w + "\"");
    }
  }
  return mode;
}

// Reads numbers in the order given; the first fault stops the reading.
struct Wanted {
  const Token& token;
  int hi;
  const char* what;
  int& into;
};
Status numbers(std::initializer_list<Wanted> wanted) {
  for (const Wanted& w : wanted) {
    Result<int> n = number(w.token, 1, w.hi, w.what);
    if (n.failed()) return n.fault();
    w.into = *n;
  }
  return {};
}

// One directive inside a topic. body_row > 0 on return starts a body at that row. Where a
// line has more than one fault, the one told is the one the compiler has always told (the
// later number of a pair is read first: "size 81 26" is about the height).
Status directive(Builder& b, const std::vector<Token>& t, int& body_row, int& body_col) {
  const std::string& d = t[0].text;
  if (d == "size") {
    if (Status s = expect_args(t, 2, 2, "size WIDTH HEIGHT"); s.failed()) return s;
    int w = 0, h = 0;
    if (Status s = numbers({{t[2], 25, "height", h}, {t[1], 80, "width", w}}); s.failed()) return s;
    return b.size(w, h);
  }
  if (d == "at") {
    if (Status s = expect_args(t, 2, 2, "at ROW COLUMN"); s.failed()) return s;
    int row = 0, col = 0;
    if (Status s = numbers({{t[2], 80, "column", col}, {t[1], 25, "row", row}}); s.failed()) return s;
    b.place_fixed(row, col);
    return {};
  }
  if (d == "anchored") {
    if (Status s = expect_args(t, 0, 0, "anchored"); s.failed()) return s;
    b.place_anchored();
    return {};
  }
  if (d == "colour" || d == "color") {
    if (Status s = expect_args(t, 1, 1, "colour AA"); s.failed()) return s;
    Result<uint8_t> a = hex_attr(t[1].text);
    if (a.failed()) return a.fault();
    b.colour(*a);
    return {};
  }
  if (d == "fill") {
    if (t.size() != 1 && t.size() != 2 && t.size() != 5 && t.size() != 6)
      return fail("usage: fill [ROW COL HEIGHT WIDTH] [\"CHARACTER\"]");
    uint8_t ch = ' ';
    if (t.size() == 2 || t.size() == 6) {
      Result<std::string> c = to_cp437(t.back().text);
      if (c.failed()) return c.fault();
      if ((*c).size() != 1) return fail("fill takes one character");
      ch = static_cast<uint8_t>((*c)[0]);
    }
    Result<platform::Rect> r = b.rect(t, 1);
    if (r.failed()) return r.fault();
    b.fill(*r, ch);
    return {};
  }
  if (d == "frame") {
    if (t.size() != 2 && t.size() != 6) return fail("usage: frame single|double [ROW COL HEIGHT WIDTH]");
    Result<Line> style = line_style(t[1]);
    if (style.failed()) return style.fault();
    Result<platform::Rect> r = b.rect(t, 2);
    if (r.failed()) return r.fault();
    return b.frame(*r, *style);
  }
  if (d == "rule") {
    if (Status s = expect_args(t, 2, 2, "rule ROW single|double"); s.failed()) return s;
    // Has to precede the reading of the row, whose upper limit is the window's own height.
    if (Status s = b.need_size(); s.failed()) return s;
    Result<Line> style = line_style(t[2]);
    if (style.failed()) return style.fault();
    int row = 0;
    if (Status s = numbers({{t[1], b.height(), "row", row}}); s.failed()) return s;
    b.rule(row, *style);
    return {};
  }
  if (d == "text") {
    if (Status s = expect_args(t, 3, 3, "text ROW COLUMN \"TEXT\""); s.failed()) return s;
    if (Status s = b.need_size(); s.failed()) return s;
    int row = 0, col = 0;
    if (Status s = numbers({{t[2], b.width(), "column", col}, {t[1], b.height(), "row", row}}); s.failed())
      return s;
    return b.text(row, col, t[3].text);
  }
  if (d == "centre" || d == "center") {
    if (Status s = expect_args(t, 2, 2, "centre ROW \"TEXT\""); s.failed()) return s;
    if (Status s = b.need_size(); s.failed()) return s;
    int row = 0;
    if (Status s = numbers({{t[1], b.height(), "row", row}}); s.failed()) return s;
    return b.centre(row, t[2].text);
  }
  if (d == "body") {
    if (Status s = expect_args(t, 2, 2, "body ROW COLUMN"); s.failed()) return s;
    if (Status s = b.need_size(); s.failed()) return s;
    int row = 0, col = 0;
    if (Status s = numbers({{t[1], b.height(), "row", row}, {t[2], b.width(), "column", col}}); s.failed())
      return s;
    // A row above 0 makes parse_lines treat the following lines as text. It is set after the last
    // check, so a faulty line starts no body.
    body_row = row;
    body_col = col;
    return {};
  }
  if (d == "link") {
    if (Status s = expect_args(t, 1, 1, "link TOPIC"); s.failed()) return s;
    Result<std::string> target = topic_name(t[1], true);
    if (target.failed()) return target.fault();
    return b.link(std::move(*target));
  }
  if (d == "hotspot") {
    if (t.size() < 6) return fail("usage: hotspot ROW COLUMN LENGTH KEY TARGET [highlight AA] [swap] [bright] [blink]");
    if (Status s = b.need_size(); s.failed()) return s;
    int row = 0, col = 0, length = 0;
    if (Status s = numbers({{t[1], b.height(), "row", row}, {t[2], b.width(), "column", col},
                            {t[3], b.width(), "length", length}});
        s.failed())
      return s;
    HotSpotRecord spot;
    // The values are bounded by the window, at most 80 by 25, so these casts lose nothing.
    spot.row = static_cast<uint8_t>(row);
    spot.col = static_cast<uint8_t>(col);
    spot.length = static_cast<uint8_t>(length);
    Result<std::string> key = to_cp437(t[4].text);
    if (key.failed()) return key.fault();
    if ((*key).size() != 1) return fail("hot key must be one character (\" \" for the first letter of the text)");
    spot.key = static_cast<uint8_t>((*key)[0]);
    Result<std::string> target = topic_name(t[5], true);
    if (target.failed()) return target.fault();
    spot.target = std::move(*target);
    bool fixed_attr = false;
    Result<uint8_t> mode = mode_words(t, 6, false, spot.highlight_attr, fixed_attr);
    if (mode.failed()) return mode.fault();
    if (fixed_attr && *mode) return fail("a hot spot has either a highlight colour or swap/bright/blink");
    // A highlight colour gives mode 01, and words give their bits: bright with blink is 04 | 08 =
    // 0C. With neither, the spot gets 02, the same as swap.
    spot.highlight_mode = fixed_attr ? 0x01 : (*mode ? *mode : 0x02);
    return b.hot_spot(std::move(spot));
  }
  if (d == "transparent") {
    if (b.encoding() != Encoding::kPlanar) return fail("transparent cells need the planar encoding");
    if (t.size() < 5) return fail("usage: transparent ROW COL HEIGHT WIDTH [keep] [swap] [bright] [blink]");
    Result<platform::Rect> r = b.rect(t, 1);
    if (r.failed()) return r.fault();
    uint8_t unused = 0;
    bool fixed_attr = false;
    Result<uint8_t> mode = mode_words(t, 5, true, unused, fixed_attr);
    if (mode.failed()) return mode.fault();
    // The words add to the bit 20 set here: keep with bright gives 20 | 40 | 04 = 64 in hex.
    b.set_flags(*r, static_cast<uint8_t>(0x20 | *mode));
    return {};
  }
  if (d == "reverse") {
    if (t.size() != 1 && t.size() != 5) return fail("usage: reverse [ROW COL HEIGHT WIDTH]");
    Result<platform::Rect> r = b.rect(t, 1);
    if (r.failed()) return r.fault();
    // The bit depends on the encoding: 40 for paired, but 02 for planar, where 40 is what keep
    // sets.
    b.set_flags(*r, b.encoding() == Encoding::kPaired ? 0x40 : 0x02);
    return {};
  }
  return fail("unknown directive \"" + d + "\"");
}

// The parse of one file into result; a fault leaves line_no at the line it names.
Status parse_lines(std::string_view text, const std::string& file_name, Encoding enc, HelpSource& result,
                   int& line_no) {
  std::optional<Builder> topic;
  int topic_line = 0;
  int body_row = 0, body_col = 0;  // inside a body while body_row > 0
  int body_line = 0;
  size_t pos = 0;
  // The <= admits an empty text, and the empty piece after a final line break, for one more turn.
  // The break below then drops it, so it is not taken for a body row. line_no has already counted
  // it, which is why the checks after the loop set line_no themselves.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    const bool last = end == text.size();
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (last && line.empty()) break;

    // Body lines bypass tokenize, so quotes, backslashes and # are ordinary text there, while
    // colour markup still works. An empty line draws nothing but uses up a row.
    if (body_row > 0) {
      if (line == ".") {
        body_row = 0;
        continue;
      }
      // Comes after the test for "." so that a body may fill the window. In 25 rows body_row is 26
      // after the last one: "." still ends the body, and another line of text fails.
      if (body_row > topic->height()) return fail("body runs past the window's last row");
      if (Status s = topic->text(body_row++, body_col, line); s.failed()) return s;
      continue;
    }
    Result<std::vector<Token>> tokenized = tokenize(line);
    if (tokenized.failed()) return tokenized.fault();
    const std::vector<Token>& tokens = *tokenized;
    if (tokens.empty() || (!tokens[0].quoted && tokens[0].text[0] == '#')) continue;
    const std::string& d = tokens[0].text;
    if (d == "topic") {
      if (topic) return fail("\"end\" missing before the next topic");
      if (tokens.size() != 2) return fail("usage: topic NAME");
      Result<std::string> key = topic_name(tokens[1], false);
      if (key.failed()) return key.fault();
      const std::string where = file_name + ":" + std::to_string(line_no);
      // defined came in with the copy of the caller's source, so a topic from a file parsed
      // earlier is found too. Keys are compared, not the spelling in the text.
      if (auto it = result.defined.find(*key); it != result.defined.end())
        return fail("topic " + tokens[1].text + " is already defined at " + it->second);
      result.defined[*key] = where;
      topic.emplace(*key, enc);
      topic_line = line_no;
    } else if (d == "end") {
      if (!topic) return fail("\"end\" outside a topic");
      if (tokens.size() != 1) return fail("usage: end");
      Result<TopicSource> done = topic->finish();
      if (done.failed()) return done.fault();
      // topics and where must grow together, since compile_help_source looks up a topic's line by
      // the same index.
      result.topics.push_back(std::move(*done));
      result.where.push_back(file_name + ":" + std::to_string(topic_line));
      topic.reset();
    } else {
      if (!topic) return fail("\"" + d + "\" outside a topic (start one with \"topic NAME\")");
      if (Status s = directive(*topic, tokens, body_row, body_col); s.failed()) return s;
      if (body_row > 0) body_line = line_no;
    }
  }
  if (body_row > 0) {
    line_no = body_line;
    return fail("body not ended with a line holding only \".\"");
  }
  if (topic) {
    line_no = topic_line;
    return fail("topic not ended with \"end\"");
  }
  return {};
}

}  // namespace

bool parse_help_source(std::string_view text, const std::string& file_name, Encoding enc, HelpSource& source,
                       SourceError& error) {
  // Working on a copy keeps source unchanged on failure, even when names were already entered in
  // defined for a topic that did not end.
  HelpSource result = source;
  int line_no = 0;
  if (const Status s = parse_lines(text, file_name, enc, result, line_no); s.failed()) {
    error = {file_name, line_no, s.reason};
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
      // The last colon is the one before the line number, as a file name may hold colons itself:
      // c:help.txt:12 splits into c:help.txt and 12.
      const size_t colon = where.rfind(':');
      error = {where.substr(0, colon), std::stoi(where.substr(colon + 1)), s.reason};
      return false;
    }
  }
  // Replaces what the trial runs above left in out. After a failure out is empty, because
  // write_help_file clears it on entry and fills it as its last step.
  if (const runtime::Status s = write_help_file(source.topics, enc, out); s.failed()) {
    error = {source.where.empty() ? std::string() : source.where.front(), 0, s.reason};
    return false;
  }
  return true;
}

}  // namespace kx::help
