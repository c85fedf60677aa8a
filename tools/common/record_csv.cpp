#include "tools/common/record_csv.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "storage/codec.h"
#include "tools/common/csv.h"

namespace kx::tools {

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

// A scaled decimal with exactly `fraction` digits after the point ("2.50", "0.05", "12").
void append_decimal(std::string& out, int64_t scaled, int fraction) {
  char buf[48];
  char* w = buf;
  if (scaled < 0) *w++ = '-';
  const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  char digits[24];
  const size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  if (fraction <= 0) {
    out.append(buf, static_cast<size_t>(w - buf));
    out.append(digits, n);
    return;
  }
  const auto f = static_cast<size_t>(fraction);
  if (n <= f) {
    *w++ = '0';
    *w++ = '.';
    out.append(buf, static_cast<size_t>(w - buf));
    out.append(f - n, '0');
    out.append(digits, n);
    return;
  }
  out.append(buf, static_cast<size_t>(w - buf));
  out.append(digits, n - f);
  out += '.';
  out.append(digits + (n - f), f);
}

// The memo's lines as the column writes them, quoted: false (nothing written) unless the
// memo is printable ASCII.
bool append_plain_memo(std::string& out, std::string_view memo) {
  const std::string_view m = memo.substr(0, trimmed_length(memo.data(), memo.size()));
  if (!printable(m)) return false;
  const bool quoted = m.size() > app::kMemoLineWidth || m.find_first_of(",\"") != std::string_view::npos;
  if (quoted) out += '"';
  for (size_t at = 0; at < m.size(); at += app::kMemoLineWidth) {
    if (at) out += '\n';
    const std::string_view line = m.substr(at, app::kMemoLineWidth);
    const std::string_view text = line.substr(0, trimmed_length(line.data(), line.size()));
    if (!quoted || text.find('"') == std::string_view::npos) {
      out += text;
      continue;
    }
    for (char c : text) {
      if (c == '"') out += '"';
      out += c;
    }
  }
  if (quoted) out += '"';
  return true;
}

}  // namespace

void append_csv_fields(std::string& out, const std::vector<app::Column>& columns, std::span<const uint8_t> image,
                       std::string_view memo) {
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k) out += ',';
    const app::Column& c = columns[k];
    // The common cases written here directly, each as the column would write it; anything
    // else (text beyond printable ASCII, a field to quote) the column writes itself.
    if (c.kind == app::ColumnKind::kMemo) {
      if (append_plain_memo(out, memo)) continue;
    } else if (!c.shown(image) || c.offset + c.length > image.size()) {
      continue;
    } else {
      const uint8_t* p = image.data() + c.offset;
      switch (c.kind) {
        case app::ColumnKind::kText: {
          const auto* text = reinterpret_cast<const char*>(p);
          const size_t n = trimmed_length(text, c.length);
          if (!plain(text, n)) break;
          out.append(text, n);
          continue;
        }
        case app::ColumnKind::kDecimal:
          append_decimal(out, storage::decode_decimal_scaled(p, c.digits.integer, c.digits.fraction),
                         c.digits.fraction);
          continue;
        case app::ColumnKind::kByte: {
          char buf[8];
          out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, unsigned{*p}).ptr - buf));
          continue;
        }
        case app::ColumnKind::kShort: {
          char buf[8];
          out.append(buf,
                     static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, int{storage::load_s16(p)}).ptr - buf));
          continue;
        }
        case app::ColumnKind::kMemo:
          break;
      }
    }
    // Written in place, then quoted if it must be: a list of a million rows builds no
    // string per field.
    const size_t start = out.size();
    c.append_text(out, image, memo);
    quote_csv_field_from(out, start);
  }
}

}  // namespace kx::tools
