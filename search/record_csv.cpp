#include "search/record_csv.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "storage/codec.h"
#include "search/csv.h"

namespace kx::search {

std::vector<std::string> csv_header(const std::vector<app::Column>& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const app::Column& c : columns) names.push_back(c.name);
  return names;
}

namespace {

// Eight bytes at a time: a word's high bits mark the bytes outside printable ASCII (below
// a blank, DEL, or above 0x7F; a borrow or carry only ever spills next to a byte that is
// marked itself), or equal to a given byte.
constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
inline uint64_t word_at(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline uint64_t not_printable(uint64_t w) { return ((w - 0x20 * kOnes) & ~w) | w | (w + kOnes); }
inline uint64_t equal_to(uint64_t w, uint8_t c) {
  const uint64_t x = w ^ (c * kOnes);
  return (x - kOnes) & ~x;
}

// Printable ASCII (its own UTF-8) that a CSV field holds unquoted: no comma, no quote.
bool plain(const char* p, size_t n) {
  size_t i = 0;
  uint64_t bad = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t w = word_at(p + i);
    bad |= not_printable(w) | equal_to(w, ',') | equal_to(w, '"');
  }
  bool ok = (bad & kHighs) == 0;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    ok &= c >= 0x20 && c < 0x7F && c != ',' && c != '"';
  }
  return ok;
}

bool printable(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  uint64_t bad = 0;
  for (; i + 8 <= n; i += 8) bad |= not_printable(word_at(p + i));
  bool ok = (bad & kHighs) == 0;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    ok &= c >= 0x20 && c < 0x7F;
  }
  return ok;
}

size_t trimmed_length(const char* p, size_t n) {
  while (n && p[n - 1] == ' ') --n;
  return n;
}

// The fields of a row are made in a buffer on the stack and appended to the output at
// once: appending each piece to the string would cost a call and a capacity check apiece.
// A field the fast path cannot take goes to the output the column's own way.
class RowText {
 public:
  explicit RowText(std::string& out) : out_(out) {}
  ~RowText() { flush(); }
  // Room for n more bytes at w (flushing first when the buffer is short of it); nullptr
  // when n is more than the buffer holds.
  char* room(size_t n) {
    if (n > sizeof buf_) return nullptr;
    if (static_cast<size_t>(buf_ + sizeof buf_ - w_) < n) flush();
    return w_;
  }
  void done(char* end) { w_ = end; }
  void put(char c) { *room(1) = c, ++w_; }
  // The output itself, everything made so far written to it.
  std::string& out() {
    flush();
    return out_;
  }

 private:
  void flush() {
    out_.append(buf_, static_cast<size_t>(w_ - buf_));
    w_ = buf_;
  }
  std::string& out_;
  char buf_[4096];
  char* w_ = buf_;
};

// A scaled decimal with exactly `fraction` digits after the point ("2.50", "0.05", "12"),
// written at w (room for 24 bytes: a sign, 19 digits, "0." and the point).
char* put_decimal(char* w, int64_t scaled, int fraction) {
  if (scaled < 0) *w++ = '-';
  const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  char digits[24];
  const size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  if (fraction <= 0) return std::copy_n(digits, n, w);
  const auto f = static_cast<size_t>(fraction);
  if (n <= f) {
    *w++ = '0';
    *w++ = '.';
    w = std::fill_n(w, f - n, '0');
    return std::copy_n(digits, n, w);
  }
  w = std::copy_n(digits, n - f, w);
  *w++ = '.';
  return std::copy_n(digits + (n - f), f, w);
}
constexpr size_t kDecimalRoom = 24;

// The memo's lines as the column writes them, quoted: false (nothing written) unless the
// memo is printable ASCII.
bool put_plain_memo(RowText& row, std::string_view memo) {
  const std::string_view m = memo.substr(0, trimmed_length(memo.data(), memo.size()));
  if (!printable(m)) return false;
  const bool quoted = m.size() > app::kMemoLineWidth || m.find_first_of(",\"") != std::string_view::npos;
  // At most every character doubled, a line feed per line and the quotes.
  char* w = row.room(2 * m.size() + m.size() / app::kMemoLineWidth + 3);
  if (!w) return false;
  if (quoted) *w++ = '"';
  for (size_t at = 0; at < m.size(); at += app::kMemoLineWidth) {
    if (at) *w++ = '\n';
    const std::string_view line = m.substr(at, app::kMemoLineWidth);
    const size_t n = trimmed_length(line.data(), line.size());
    if (!quoted || line.substr(0, n).find('"') == std::string_view::npos) {
      w = std::copy_n(line.data(), n, w);
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      if (line[i] == '"') *w++ = '"';
      *w++ = line[i];
    }
  }
  if (quoted) *w++ = '"';
  row.done(w);
  return true;
}

// Whether the field of column c was written the fast way.
bool put_field(RowText& row, const app::Column& c, std::span<const uint8_t> image, std::string_view memo) {
  if (c.kind == app::ColumnKind::kMemo) return put_plain_memo(row, memo);
  if (!c.shown(image) || c.offset + c.length > image.size()) return true;  // nothing shown
  const uint8_t* p = image.data() + c.offset;
  switch (c.kind) {
    case app::ColumnKind::kText: {
      const auto* text = reinterpret_cast<const char*>(p);
      const size_t n = trimmed_length(text, c.length);
      if (!plain(text, n)) return false;
      char* w = row.room(n);
      if (!w) return false;
      row.done(std::copy_n(text, n, w));
      return true;
    }
    case app::ColumnKind::kDecimal: {
      const int digits = c.digits.integer + c.digits.fraction;
      if (digits > 18) return false;
      char* w = row.room(kDecimalRoom);
      row.done(put_decimal(w, storage::decode_decimal_scaled(p, c.digits.integer, c.digits.fraction), c.digits.fraction));
      return true;
    }
    case app::ColumnKind::kByte: {
      char* w = row.room(3);
      row.done(std::to_chars(w, w + 3, unsigned{*p}).ptr);
      return true;
    }
    case app::ColumnKind::kShort: {
      char* w = row.room(6);
      row.done(std::to_chars(w, w + 6, int{storage::load_s16(p)}).ptr);
      return true;
    }
    case app::ColumnKind::kMemo:
      break;
  }
  return false;
}

}  // namespace

void append_csv_fields(std::string& out, const std::vector<app::Column>& columns, std::span<const uint8_t> image,
                       std::string_view memo) {
  RowText row(out);
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k) row.put(',');
    const app::Column& c = columns[k];
    // The common cases are written here directly, each as the column would write it;
    // anything else (text beyond printable ASCII, a field to quote) the column writes
    // itself, in place, quoted then if it must be: a list of a million rows builds no
    // string per field.
    if (put_field(row, c, image, memo)) continue;
    std::string& to = row.out();
    const size_t start = to.size();
    c.append_text(to, image, memo);
    quote_csv_field_from(to, start);
  }
}

}  // namespace kx::search
