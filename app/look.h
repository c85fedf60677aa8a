// The selector's look: its colours, the half-block characters of its panels, and the
// question window that every question screen (and the exit confirmation) opens.
#pragma once

#include <cstdint>

#include "platform/screen.h"
#include "runtime/layout.h"

namespace kx::app {

inline constexpr uint8_t kWindowAttr = 0x17;     // light grey on blue
inline constexpr uint8_t kTextAttr = 0x1F;       // bright white on blue: texts, items, values
inline constexpr uint8_t kHighlightAttr = 0x70;  // black on light grey: highlight, editing, bars
inline constexpr uint8_t kLowerHalfBlock = 0xDC;
inline constexpr uint8_t kUpperHalfBlock = 0xDF;
inline constexpr uint8_t kFullBlock = 0xDB;
inline constexpr uint8_t kCheckMark = 0xFB;
inline constexpr uint8_t kPlusMinus = 0xF1;

// The question window: 16 x 76 at row 10, column 3 in light grey on blue, with its last row
// (row 25, columns 3-78) painted black on light grey as the help bar. Texts added without an
// attribute on row 25 take the bar's colours; texts in the window's own area are given
// kTextAttr.
inline constexpr platform::Rect kQuestionRect{10, 3, 16, 76};
inline runtime::Layout question_window() {
  runtime::Layout l = runtime::window_layout(kQuestionRect.row, kQuestionRect.col, kQuestionRect.height,
                                             kQuestionRect.width, kWindowAttr);
  l.paint({25, 3, 1, 76}, kHighlightAttr);
  return l;
}

}  // namespace kx::app
