// Writing help files (the help compiler, and tests that need a help file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "platform/screen.h"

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

// The bytes of a help file holding the topics, index sorted by name, blocks run-length
// encoded where that saves space.
std::vector<uint8_t> write_help_file(const std::vector<TopicSource>& topics, Encoding enc);

}  // namespace kx::help
