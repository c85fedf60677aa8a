/*
 * Runs one help session as a loop: each pass shows a topic or a message box, waits in the key
 * loop, puts the saved screen back and then picks the next topic. The key in `current` drives the
 * passes; links set it, and the history supplies it when going back. The index entry of a topic
 * remembers the hot spot last followed, so that a return selects it again. The hooks are held back
 * for the inner block only, which is why a closing function key is carried out of the block before
 * its hook is called.
 */
#include "help/help_window.h"

#include <optional>
#include <string>
#include <vector>

#include "help/hot_spots.h"
#include "help/topic_display.h"
#include "runtime/runtime.h"

namespace kx::help {

namespace {

// The stored number is 1-based and 0 means none is remembered. With 3 hot spots, 2 gives index 1,
// while 0 or 9 gives index 2, the last one. `count` must not be 0, or the subtraction wraps round.
size_t remembered_selection(const IndexEntry& entry, size_t count) {
  const size_t n = entry.last_hot_spot;
  return n == 0 || n > count ? count - 1 : n - 1;
}

}  // namespace

HelpWindow::HelpWindow() { file_.set_name("?"); }

int HelpWindow::show(std::string_view name, int width, int col, int row) {
  if (row < 1 || row > platform::kRows) row = 1;
  if (col < 1 || col > platform::kCols) col = 1;
  int function_key = 0;
  {
    SuspendedHooks hooks;
    const std::string requested = topic_key(name);
    if (requested == kReturnTopic) return 0;

    // Declared after the hooks guard, so it is destroyed before it.
    FileCloser closer{file_};
    std::string_view message = open_help(file_);

    runtime::Runtime& r = runtime::rt();
    std::string current = requested;
    TopicHistory history;
    // The screen as it was before the topic on show, or the area beneath a message box.
    std::optional<platform::WindowImage> saved;
    for (bool open = true; open;) {
      Links links = Links::kNone;
      std::vector<HotSpot> spots;
      size_t selected = 0;
      IndexEntry* entry = nullptr;
      std::optional<Topic> topic;
      if (message.empty()) {
        entry = file_.find(current);
        if (entry) topic = file_.read_topic(*entry);
        // A link to the return key ends help without a message when no such topic can be read.
        if (!topic && current == kReturnTopic) break;
        if (!topic) message = kNoTopicText;
      }
      if (topic) {
        const platform::Rect where = place_window(topic->header, row, col, width);
        const platform::WindowImage image = topic_window(*topic, file_.encoding(), where, r.display_flags);
        // The order matters: the screen is saved before the window covers it, and the hot spots
        // are built after the draw because they read letters and attributes from the screen.
        saved = r.screen.save(platform::Rect::full(), r.display_flags);
        r.screen.draw(image);
        if (topic->header.link_code == 1) {
          links = Links::kContinuation;
        } else if (topic->header.link_code >= 2 && !topic->hot_spots.empty()) {
          links = Links::kHotSpots;
          spots = build_hot_spots(topic->hot_spots, where.row, where.col, r.screen, r.display_flags,
                                  HotKeyLetter::kResolved);
          link_neighbours(spots);
          selected = remembered_selection(*entry, spots.size());
        }
      } else {
        saved = show_message(message, r.message_attr, r.box_style);
        message = {};
      }

      const LoopEnd end = topic_key_loop(links, spots, selected, !history.empty(), hooks.function_hook_installed());
      // Restored before the next pass saves again, so each save holds the screen without help on
      // it and windows do not pile up.
      r.screen.draw(*saved);
      switch (end.kind) {
        case LoopEnd::kFollow:
          history.record(current);
          if (links == Links::kHotSpots) {
            entry->last_hot_spot = static_cast<uint8_t>(selected + 1);
            current = spots[selected].target;
          } else {
            entry->last_hot_spot = 1;
            current = topic->continuation;
          }
          break;
        case LoopEnd::kBack:
          current = history.take_newest();
          break;
        case LoopEnd::kRequested:
          history.clear();
          current = requested;
          break;
        case LoopEnd::kFunctionKey:
          function_key = end.key;
          open = false;
          break;
        case LoopEnd::kClose:
          open = false;
          break;
      }
    }
  }
  // Help is closed and the hooks are back: the function key goes to the hook now.
  if (function_key != 0 && runtime::rt().function_key_hook) return runtime::rt().function_key_hook(function_key);
  return 0;
}

HelpWindow& runtime_help() { return runtime::rt().slots.slot<HelpWindow>(); }

// The hook keeps a reference, so `window` must live as long as the hook can be called.
void install_help_window(HelpWindow& window) {
  runtime::rt().help_hook = [&window](const std::string& topic, int width, int col, int row) {
    return window.show(topic, width, col, row);
  };
}

}  // namespace kx::help
