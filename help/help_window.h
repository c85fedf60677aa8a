// The runtime's context help: on F1 the topic of the current field or screen in a window
// beside it, with hot spots or a continuation link to other topics and PgUp back along
// the topics visited. When help closes the screen is exactly as before.
#pragma once

#include <string_view>

#include "help/help_file.h"

namespace kx::help {

class HelpWindow {
 public:
  // The help file starts as "?" (looked for as "?.HLP").
  HelpWindow();

  void set_file_name(std::string_view name) { file_.set_name(name); }
  HelpFile& file() { return file_; }

  // Shows the topic beside the anchor (width, col, row: the argument order of dspinfo; a
  // row outside 1-25 or a column outside 1-80 counts as 1) and runs its keys until help
  // closes. Returns 0 when help
  // simply closed, or what the function-key hook returned for the function key that
  // closed it. The function-key and idle hooks are held back while help is up; the file
  // is open only meanwhile, the index stays loaded. Messages for a file or topic that
  // cannot be found are shown in a box.
  int show(std::string_view topic, int width, int col, int row);

 private:
  HelpFile file_;
};

// The run's help window, which the key reader opens (kept by the current runtime until the
// run ends).
HelpWindow& runtime_help();

// Makes the key reader open `window` (by default the runtime's) on F1 / Shift+F1 while the
// current help topic is not blank.
void install_help_window(HelpWindow& window = runtime_help());

}  // namespace kx::help
