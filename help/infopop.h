// The information pop-ups: help-file topics shown as pages that stay on screen after the
// call. A topic without links is drawn and left; a topic with a continuation link moves
// on to the next page by itself after about two and a half seconds (or at a key); a topic
// with hot spots is interactive and removes itself when closed. The area beneath the last
// window is kept between calls, so that rstinfo() can put it back.
#pragma once

#include <string>
#include <string_view>

#include "help/help_file.h"
#include "platform/screen.h"

namespace kx::help {

class InfoPop {
 public:
  // OPNINFO: names the help file (normalised, ".HLP" added when there is no extension)
  // and forgets any loaded index. Opens nothing. The name starts as a single blank: no file.
  void opninfo(std::string_view name);

  // DSPINFO: shows the topic (its first 8 characters count) beside the anchor (row, col,
  // width; used as given). Returns 0 when the topic is blank or a link leads to a blank
  // topic name (nothing more is shown), 1 otherwise: a page shown, a message box shown
  // (it stays on screen), or the reserved topic "RETURN".
  long dspinfo(std::string_view topic, int width, int col, int row);

  // RSTINFO: draws the saved area back (cells, cursor position and shape) while there is
  // one; it stays saved, so a second call draws it again.
  void rstinfo();

  bool has_saved_area() const { return saved_valid_; }
  HelpFile& file() { return file_; }

 private:
  enum class Outcome { kShown, kBlankTopic };
  Outcome run(const std::string& requested, int width, int col, int row, bool function_hook);
  // Waits up to 2.5 s for a key: true when the next page should follow.
  bool continuation_wait();

  HelpFile file_;
  platform::WindowImage saved_;
  bool saved_valid_ = false;
  uint8_t display_flags_ = 0;
  uint8_t box_style_ = 0;
  uint8_t message_attr_ = 0x4F;
};

// The run's one pop-up module (made with the run's first call, kept by the current
// runtime until the run ends) and its three entries.
InfoPop& info_pop();
void opninfo(std::string_view name);
long dspinfo(std::string_view topic, int width, int col, int row);
void rstinfo();

}  // namespace kx::help
