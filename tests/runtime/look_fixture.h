// The colours and frame characters the runtime's screen tests draw with, and a question
// window like the selector's: 16 x 76 at row 10, column 3 in light grey on blue, its last
// row (row 25, columns 3-78) painted black on light grey as the help bar.
#pragma once

#include <cstdint>

#include "runtime/layout.h"

namespace kx::runtime::testing {

inline constexpr uint8_t kWindowAttr = 0x17;  // light grey on blue
inline constexpr uint8_t kTextAttr = kFieldAttr;
inline constexpr uint8_t kHighlightAttr = kFieldHighlightAttr;
inline constexpr uint8_t kLowerHalfBlock = 0xDC;
inline constexpr uint8_t kUpperHalfBlock = 0xDF;

inline Layout question_window() {
  Layout l = window_layout(10, 3, 16, 76, kWindowAttr);
  l.paint({25, 3, 1, 76}, kHighlightAttr);
  return l;
}

}  // namespace kx::runtime::testing
