/*
 * Shows help topics as pop-up pages that can outlive the call that drew them. dspinfo() readies
 * the hooks and the file, then run() goes from topic to topic: it places the window, saves what
 * lies beneath, draws, and lets the link code decide whether to stop, wait for the next page or
 * enter the key loop. saved_ and saved_valid_ carry the covered area between calls, so rstinfo()
 * depends on how the last display ended. opninfo() names the file that a later dspinfo() loads.
 */
#include "help/infopop.h"

#include <optional>
#include <vector>

#include "help/hot_spots.h"
#include "help/topic_display.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "runtime/keyboard.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace kx::help {

namespace {

// A continuation page moves on once more than 25 tenths of a second have passed.
constexpr uint32_t kPageTenths = 25;
// Between two looks at the keyboard the program rests, so that the wait does not spin.
constexpr int kPollRestMs = 10;

}  // namespace

void InfoPop::opninfo(std::string_view name) { file_.set_name(name.substr(0, 78)); }

long InfoPop::dspinfo(std::string_view topic, int width, int col, int row) {
  const runtime::Runtime& r = runtime::rt();
  display_flags_ = r.display_flags;
  box_style_ = r.display_flags;
  message_attr_ = r.message_attr;

  const std::string_view name = topic.substr(0, 8);
  if (runtime::is_blank(name)) return 0;

  // Declared before the closer, so on return the file is closed first and the hooks come back
  // last.
  SuspendedHooks hooks;
  const std::string requested = topic_key(name);
  // Asked for directly, this topic ends before the file is opened; reached through a link, run()
  // looks it up in the file first.
  if (requested == kReturnTopic) return 1;

  FileCloser closer{file_};
  // A first load starts with nothing saved.
  if (!file_.loaded()) saved_valid_ = false;
  const std::string_view message = open_help(file_);
  if (!message.empty()) {
    saved_ = show_message(message, message_attr_, box_style_);
    return 1;
  }
  return run(requested, width, col, row, hooks.function_hook_installed()) == Outcome::kBlankTopic ? 0 : 1;
}

InfoPop::Outcome InfoPop::run(const std::string& requested, int width, int col, int row, bool function_hook) {
  platform::Screen& screen = runtime::rt().screen;
  std::string current = requested;
  TopicHistory history;
  for (;;) {
    if (runtime::is_blank(current)) return Outcome::kBlankTopic;
    IndexEntry* entry = file_.find(current);
    std::optional<Topic> topic;
    if (entry) {
      // Cleared before the read, so a topic that is indexed but cannot be read leaves nothing for
      // rstinfo() to draw back.
      saved_valid_ = false;
      topic = file_.read_topic(*entry);
    }
    if (!topic) {
      if (current != kReturnTopic) saved_ = show_message(kNoTopicText, message_attr_, box_style_);
      return Outcome::kShown;
    }

    const platform::Rect where = place_window(topic->header, row, col, width);
    const platform::WindowImage image = topic_window(*topic, file_.encoding(), where, display_flags_);
    // Must come before the draw, or the window would be saved instead of what it covers. After a
    // continuation, that includes the page before.
    saved_ = screen.save(where, display_flags_);
    saved_valid_ = true;
    screen.draw(image);

    const uint8_t code = topic->header.link_code;
    if (code == 1) {
      // The page stays; the next one is drawn over it.
      if (!continuation_wait()) return Outcome::kShown;
      // Pages passed this way count as history too, so PgUp on a later hot-spot topic can return
      // to them.
      history.record(current);
      current = topic->continuation;
      continue;
    }
    if (code == 0 || topic->hot_spots.empty()) return Outcome::kShown;

    std::vector<HotSpot> spots =
        build_hot_spots(topic->hot_spots, where.row, where.col, screen, display_flags_, HotKeyLetter::kAsStored);
    link_neighbours(spots);
    size_t selected = 0;
    // The current topic is not recorded yet, so the first one shown has no history to go back to.
    const LoopEnd end = topic_key_loop(Links::kHotSpots, spots, selected, !history.empty(), function_hook);
    // An interactive window takes itself away whatever comes next.
    screen.draw(saved_);
    switch (end.kind) {
      case LoopEnd::kFollow:
        history.record(current);
        current = spots[selected].target;
        break;
      case LoopEnd::kBack:
        // The history cannot be empty here: the key loop reports kBack only when it was told there
        // is one.
        current = history.take_newest();
        break;
      case LoopEnd::kRequested:
        saved_valid_ = false;
        history.clear();
        current = requested;
        break;
      case LoopEnd::kClose:
      case LoopEnd::kFunctionKey:
        saved_valid_ = false;
        return Outcome::kShown;
    }
  }
}

bool InfoPop::continuation_wait() {
  platform::Backend& backend = runtime::rt().backend;
  const uint32_t start = backend.ticks();
  for (;;) {
    if (runtime::key_waiting()) {
      const int k = runtime::read_key_plain();
      return k != platform::key::kEsc && k != platform::key::kCtrlQ && k != platform::key::kCtrlEsc;
    }
    // Tenths are rounded down: 47 ticks give 25 and the wait goes on, 48 give 26 and end it.
    if (platform::elapsed_tenths(start, backend.ticks()) > kPageTenths) return true;
    backend.sleep_ms(kPollRestMs);
  }
}

void InfoPop::rstinfo() {
  if (saved_valid_) runtime::rt().screen.draw(saved_);
}

InfoPop& info_pop() { return runtime::rt().slots.slot<InfoPop>(); }

void opninfo(std::string_view name) { info_pop().opninfo(name); }
long dspinfo(std::string_view topic, int width, int col, int row) { return info_pop().dspinfo(topic, width, col, row); }
void rstinfo() { info_pop().rstinfo(); }

}  // namespace kx::help
