// Writing help files (the help compiler, and tests that need a help file).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "platform/screen.h"
#include "runtime/errors.h"

namespace kx::help {

struct TopicSource {
  std::string name;  // stored upper case, blank padded to 8
  int width = 1;
  int height = 1;
  bool fixed = false;  // fixed position at (row, col); else placed beside the caller's anchor
  int row = 1;
  int col = 1;
  std::string continuation;            // non-empty: one continuation link
  std::vector<HotSpotRecord> hot_spots; // used when continuation is empty
  std::vector<platform::Cell> cells;   // width * height, row by row
  std::vector<uint8_t> flags;          // width * height flag bytes (empty: all 0)
};

// Puts in written the bytes of a help file holding the topics, index sorted by name,
// blocks run-length encoded where that saves space. Fails (written empty) with error 999,
// its reason naming the first topic that cannot be stored ("topic NAME: ..."): a size
// outside 1-80 x 1-25, cells or flags that do not match it, a fixed row outside 1-127 or
// column outside 1-255, more than 254 hot spots, or a block that needs more than 4000
// bytes.
runtime::Status write_help_file(const std::vector<TopicSource>& topics, Encoding enc, std::vector<uint8_t>& written);

// Run-length encoding of one block (the inverse of decode_block): paired blocks are 2-byte
// units (an odd last byte is padded with a blank), planar blocks get a mode byte and are
// encoded only when that is shorter.
std::vector<uint8_t> encode_block(Encoding enc, std::span<const uint8_t> bytes);

}  // namespace kx::help
