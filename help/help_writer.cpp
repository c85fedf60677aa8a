/*
 * Packs topics into one help file in memory: a 6-byte header, a record per topic, then an index of
 * keys and record offsets in key order. write_help_file checks a topic, lays its cells and flags
 * out as two blocks, compresses them through encode_block and appends them behind the topic's
 * size, placement and links. The encoding decides the magic number, the cell layout and the
 * compression together. The caller's vector stays empty until the whole file is built.
 */
#include "help/help_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace kx::help {

namespace {

using platform::append_u16;
using platform::append_u32;
using platform::store_u32;

constexpr size_t kMaxRun = 255;
constexpr size_t kMaxHotSpots = 254;

// Returns 1 to 255, as the count is stored in one byte: 300 equal units become runs of 255 and 45.
// A whole unit must be present at the starting position.
size_t run_length(std::span<const uint8_t> bytes, size_t at, size_t unit) {
  size_t k = 1;
  while (k < kMaxRun && at + (k + 1) * unit <= bytes.size() &&
         std::memcmp(&bytes[at], &bytes[at + k * unit], unit) == 0)
    ++k;
  return k;
}

std::vector<uint8_t> encode_paired(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> padded(bytes.begin(), bytes.end());
  // Units are pairs, so an odd block, such as the 25 flags of a 5 by 5 window, is filled up with a
  // space.
  if (padded.size() % 2) padded.push_back(' ');
  for (size_t i = 0; i < padded.size();) {
    const size_t k = run_length(padded, i, 2);
    // A run costs 4 bytes; a unit whose first byte is the escape FF must be one.
    if (k >= 3 || padded[i] == 0xFF) {
      out.insert(out.end(), {0xFF, padded[i], padded[i + 1], static_cast<uint8_t>(k)});
    } else {
      out.insert(out.end(), padded.begin() + static_cast<long>(i), padded.begin() + static_cast<long>(i + 2 * k));
    }
    i += 2 * k;
  }
  return out;
}

std::vector<uint8_t> encode_planar(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> runs{1};
  for (size_t i = 0; i < bytes.size();) {
    const size_t k = run_length(bytes, i, 1);
    // A run costs 3 bytes; the escape byte 00 itself must be one.
    if (k >= 4 || bytes[i] == 0x00)
      runs.insert(runs.end(), {0x00, bytes[i], static_cast<uint8_t>(k)});
    else
      runs.insert(runs.end(), k, bytes[i]);
    i += k;
  }
  // A lone 00 grows to 3 bytes, so runs can come out longer than the data. The first byte tells
  // the forms apart: 1 for runs, 0 for a plain copy, which also wins a tie. 2000 zero flags need 8
  // runs, 1 + 8 * 3 = 25 bytes.
  if (runs.size() < bytes.size() + 1) return runs;
  std::vector<uint8_t> plain{0};
  plain.insert(plain.end(), bytes.begin(), bytes.end());
  return plain;
}

void append_name(std::vector<uint8_t>& out, std::string_view name) {
  const std::string key = topic_key(name);
  out.insert(out.end(), key.begin(), key.end());
}

// Ok, or the failure that names the topic and what it cannot hold.
runtime::Status check(bool ok, const TopicSource& t, const std::string& what) {
  if (ok) return {};
  return runtime::Status(runtime::err::kSuppliedMessage, "topic " + t.name, "topic " + t.name + ": " + what);
}

}  // namespace

std::vector<uint8_t> encode_block(Encoding enc, std::span<const uint8_t> bytes) {
  return enc == Encoding::kPaired ? encode_paired(bytes) : encode_planar(bytes);
}

runtime::Status write_help_file(const std::vector<TopicSource>& topics, Encoding enc, std::vector<uint8_t>& written) {
  written.clear();
  std::vector<uint8_t> out;
  append_u16(out, enc == Encoding::kPaired ? kMagicPaired : kMagicPlanar);
  append_u32(out, 0);  // index offset, filled in below

  struct Placed {
    std::string key;
    uint32_t offset;
  };
  std::vector<Placed> placed;
  for (const TopicSource& t : topics) {
    if (runtime::Status s = check(t.width >= 1 && t.width <= platform::kCols && t.height >= 1 &&
                                      t.height <= platform::kRows,
                                  t, "size must be 1-80 columns by 1-25 rows");
        s.failed())
      return s;
    const size_t n = static_cast<size_t>(t.width) * static_cast<size_t>(t.height);
    // The first failure in the listed order is returned. A fixed row stops at 127 because the
    // record keeps it in 7 bits.
    for (const runtime::Status& s :
         {check(t.cells.size() == n, t, "cells do not match the size"),
          check(t.flags.empty() || t.flags.size() == n, t, "flags do not match the size"),
          check(!t.fixed || (t.row >= 1 && t.row <= 127 && t.col >= 1 && t.col <= 255), t, "position out of range"),
          check(t.hot_spots.size() <= kMaxHotSpots, t, "more than 254 hot spots")})
      if (s.failed()) return s;

    std::vector<uint8_t> plane1(2 * n);
    // Paired sets a character beside its attribute, planar puts the n characters before the n
    // attributes. With 3 cells the attributes land at 1, 3, 5 or at 3, 4, 5.
    for (size_t i = 0; i < n; ++i) {
      if (enc == Encoding::kPaired) {
        plane1[2 * i] = t.cells[i].ch;
        plane1[2 * i + 1] = t.cells[i].attr;
      } else {
        plane1[i] = t.cells[i].ch;
        plane1[n + i] = t.cells[i].attr;
      }
    }
    std::vector<uint8_t> flags = t.flags.empty() ? std::vector<uint8_t>(n, 0) : t.flags;
    const std::vector<uint8_t> block1 = encode_block(enc, plane1);
    const std::vector<uint8_t> block2 = encode_block(enc, flags);
    if (runtime::Status s = check(block1.size() <= kMaxBlock && block2.size() <= kMaxBlock, t,
                                  "does not fit in 4000 bytes a block");
        s.failed())
      return s;

    // Taken before the record is appended, so the offset is the record's start counted from the
    // beginning of the file.
    placed.push_back({topic_key(t.name), static_cast<uint32_t>(out.size())});
    append_u16(out, static_cast<uint16_t>(block1.size()));
    append_u16(out, static_cast<uint16_t>(block2.size()));
    out.insert(out.end(), {0, 0, static_cast<uint8_t>(t.height), static_cast<uint8_t>(t.width)});
    // Bit 80 marks a fixed topic: row 5 is stored as 85 in hex, an anchored topic as 0.
    out.push_back(t.fixed ? static_cast<uint8_t>(0x80 | t.row) : 0);
    out.push_back(t.fixed ? static_cast<uint8_t>(t.col) : 0);
    // The first byte says what follows: 0 nothing, 1 a continuation, n + 1 for n hot spots, so a
    // single hot spot gives 2. A continuation takes precedence if both are present.
    if (!t.continuation.empty()) {
      out.push_back(1);
      out.insert(out.end(), {0, 0});
      append_name(out, t.continuation);
    } else if (!t.hot_spots.empty()) {
      out.push_back(static_cast<uint8_t>(t.hot_spots.size() + 1));
      for (const HotSpotRecord& s : t.hot_spots) {
        out.insert(out.end(), {s.row, s.col, s.length, s.highlight_attr, s.highlight_mode, s.key});
        append_name(out, s.target);
      }
    } else {
      out.push_back(0);
    }
    out.insert(out.end(), block1.begin(), block1.end());
    out.insert(out.end(), block2.begin(), block2.end());
  }

  // Readers take an index offset below 7 for a damaged header: a file without topics
  // gets one byte of padding.
  if (out.size() < 7) out.push_back(0);
  store_u32(out.data() + 2, static_cast<uint32_t>(out.size()));
  // Compares 8 bytes as unsigned values, so keys must be at least that long. Equal keys keep the
  // order of topics.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::memcmp(a.key.data(), b.key.data(), 8) < 0;
  });
  for (const Placed& p : placed) {
    out.insert(out.end(), p.key.begin(), p.key.end());
    append_u32(out, p.offset);
  }
  written = std::move(out);
  return {};
}

}  // namespace kx::help
