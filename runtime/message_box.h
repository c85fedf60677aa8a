// Message boxes: a framed box with a centred text, in one of four frame styles, with an
// optional shadow. Used by the halt box, the stop screen, the critical-error window and
// the help messages.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace kx::runtime {

// Frame style bits.
inline constexpr uint8_t kBoxSingleHorizontal = 0x01;
inline constexpr uint8_t kBoxSingleVertical = 0x02;
inline constexpr uint8_t kBoxTeeTop = 0x04;
inline constexpr uint8_t kBoxShadow = 0x08;

// The area a box covers: the box, and one row and column more with a shadow.
platform::Rect message_box_area(int row, int col, int rows, int cols, uint8_t style);

// Saves what lies beneath, draws the frame in frame_attr, fills the interior with blanks
// in fill_attr and writes the text centred on the first interior row (from column
// col + (cols - length + 1) / 2) in the frame attribute's foreground and blink over the
// background there; a text wider than the interior is cut to it. With style bit 3 the
// shadow keeps the characters to the right of and below the box and sets attribute 08, or
// writes the light shade in 07 when the display flags are 2, 3 or 6. Attributes pass
// through the monochrome mapping when it is in force. Returns the saved area.
platform::WindowImage message_box(int row, int col, int rows, int cols, uint8_t frame_attr, uint8_t fill_attr,
                                  std::string_view text, uint8_t style);

// The attribute as shown: through the monochrome mapping when it is in force.
uint8_t shown_attr(uint8_t attr);

// A message box as an object: constructing it draws the box (frame and fill in one
// attribute), destroying it puts back what lay beneath, cursor included.
class MessageBox {
 public:
  MessageBox(int row, int col, int rows, int cols, uint8_t attr, std::string_view text, uint8_t style);
  ~MessageBox();
  MessageBox(const MessageBox&) = delete;
  MessageBox& operator=(const MessageBox&) = delete;

 private:
  platform::WindowImage saved_;
};

}  // namespace kx::runtime
