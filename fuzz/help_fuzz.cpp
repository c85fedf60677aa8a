// Loads a help file from the fuzzed bytes and builds every topic over a screen, in colour
// and under the monochrome mapping.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "platform/backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::help::HelpFile help;
  if (!help.load_index_from_memory(std::vector<uint8_t>(data, data + size))) return 0;
  kx::platform::Screen screen;
  for (int r = 1; r <= kx::platform::kRows; ++r)
    for (int c = 1; c <= kx::platform::kCols; ++c)
      screen.put(r, c, {static_cast<uint8_t>(r * 7 + c), static_cast<uint8_t>(r + c * 3)});
  const auto index = help.index();
  size_t done = 0;
  for (const auto& entry : index) {
    // Many entries may point at the same bytes; a few hundred cover what an input holds.
    if (++done > 512) break;
    help.find(std::string(entry.name.data(), entry.name.size()));
    auto topic = help.read_topic(entry);
    if (!topic) continue;
    int top = topic->header.fixed() ? topic->header.row() : 2;
    int left = topic->header.fixed() ? topic->header.col : 2;
    for (uint8_t flags : {kx::platform::kDisplayColour, kx::platform::kDisplayMono}) {
      auto image = kx::help::build_cells(*topic, help.encoding(), screen, top, left, flags);
      screen.draw_cells(image);
    }
  }
  return 0;
}
