// What the help window and the information pop-ups share when they show a topic: where
// its window goes, its image, the message box, the topic history, the hooks held back
// while a topic is up, and the key loop over a shown topic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "help/help_file.h"
#include "help/hot_spots.h"
#include "platform/screen.h"

namespace kx::help {

// A link to this topic that the file does not define ends help quietly.
inline constexpr std::string_view kReturnTopic = "RETURN  ";

inline constexpr std::string_view kNoHelpText = "No help is available";
inline constexpr std::string_view kFileLostText = "Help file cannot be found";
inline constexpr std::string_view kNoTopicText = "No help for this topic can be found";

// The screen rectangle of a topic's window. A fixed window sits where the topic says;
// otherwise it goes right of the anchor (row, col, width) when it fits, else left of it,
// else centred across the screen, and below the anchor row when it fits, else above it,
// else centred down the screen.
platform::Rect place_window(const TopicHeader& header, int row, int col, int width);

// The topic's window image at `where`, built over the screen as it is now; the cursor
// goes to the window's top-left corner with start line 15 and end line 0.
platform::WindowImage topic_window(const Topic& topic, Encoding enc, const platform::Rect& where,
                                   uint8_t display_flags);

// Draws a message box of 3 x 40 at row 9, column 20 with the text centred on row 10,
// hides the cursor and beeps. Returns the area the box covers as it was before.
platform::WindowImage show_message(std::string_view text, uint8_t attr, uint8_t style);

// The largest free block of memory in bytes, as the topic history sees it. Ample unless a
// test installs its own figure for the current run (which needs a runtime); an empty
// function puts the default back.
size_t largest_free_block();
void set_free_memory_probe(std::function<size_t()> probe);

// The topics left by following links, newest last. Following a link first drops the
// oldest entries while memory is short (below 100 bytes free), and records the topic
// only with more than 100 bytes free.
class TopicHistory {
 public:
  void record(const std::string& topic);
  // Removes and returns the newest entry; the history must not be empty.
  std::string take_newest();
  bool empty() const { return topics_.empty(); }
  size_t size() const { return topics_.size(); }
  void clear() { topics_.clear(); }

 private:
  std::deque<std::string> topics_;
};

// Holds back the key reader's function-key hook and idle hook for its lifetime and puts
// them back when it ends, whichever way the topic display is left.
class SuspendedHooks {
 public:
  SuspendedHooks();
  ~SuspendedHooks();
  SuspendedHooks(const SuspendedHooks&) = delete;
  SuspendedHooks& operator=(const SuspendedHooks&) = delete;
  // Whether a function-key hook was installed when the display began.
  bool function_hook_installed() const { return static_cast<bool>(function_key_hook_); }

 private:
  std::function<void()> idle_hook_;
  std::function<int(int)> function_key_hook_;
};

// Opens the help file for a display: loads the index on first use, else opens the file
// again. Returns the message to show, or an empty text when the file is open.
std::string_view open_help(HelpFile& file);

// Closes the help file when the topic display ends; the index stays loaded.
struct FileCloser {
  HelpFile& file;
  ~FileCloser() { file.close(); }
};

// The links of the topic on screen.
enum class Links { kNone, kContinuation, kHotSpots };

struct LoopEnd {
  enum Kind {
    kClose,        // Esc, Ctrl+Esc, Ctrl+Q; Enter without links
    kFollow,       // Enter, Ctrl+Enter, PgDn: the selected hot spot, or the continuation
    kBack,         // PgUp with history
    kRequested,    // F1 / Shift+F1 with history: back to the topic first asked for
    kFunctionKey,  // another function key while a function-key hook is installed
  };
  Kind kind = kClose;
  int key = 0;  // the function key, for kFunctionKey
};

// Reads keys for the topic on screen until one ends it. With hot spots, the selected one
// is shown highlighted while a key is awaited, and Tab, Shift+Tab, Home, End, the arrows
// and letters move the selection (other keys beep); otherwise those keys are ignored.
// PgUp without history is ignored; F1 without history, and other function keys without
// a hook, beep. `spots` must not be empty with Links::kHotSpots.
LoopEnd topic_key_loop(Links links, const std::vector<HotSpot>& spots, size_t& selected, bool has_history,
                       bool function_hook);

}  // namespace kx::help
