/*
 * Drives window placement, the topic history, the holding back of hooks and the topic key loop
 * against expected results. Placement is plain arithmetic on a header and an anchor. The other
 * tests open a runtime on a headless backend, and the functions under test reach that runtime
 * without being handed it. For the key loop, keys and snapshot requests are queued first; the loop
 * then consumes them and returns how it ended, leaving the chosen hot spot in a variable of the
 * caller.
 */
#include "help/topic_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/keys.h"
#include "runtime/runtime.h"

namespace kx::help {
namespace {

namespace key = platform::key;

// Sets the size alone; the placement cases rely on the default row_byte not marking the position
// as fixed. Sizes are cut to a byte, so they must stay within 0 to 255.
TopicHeader header(int height, int width) {
  TopicHeader h;
  h.height = static_cast<uint8_t>(height);
  h.width = static_cast<uint8_t>(width);
  return h;
}

// Rows and columns are settled separately: the third case is centred vertically yet still sits
// beside the anchor. The window starts one row below the anchor, so it fits when row + h is at
// most 25, and to the right when col + width + w - 1 is at most 80. On the opposite side the start
// must be at least 1. Centring halves with integer division, so width 75 gives 41 - 37 = 4.
TEST(PlaceWindow, BesideTheAnchorElseOppositeElseCentred) {
  struct Case {
    int row, col, width;  // anchor
    int h, w;             // window
    int top, left;
  } cases[] = {
      {1, 1, 1, 5, 10, 2, 2},      // below and to the right
      {24, 1, 1, 5, 10, 19, 2},    // no room below: above, 24 - 5
      {24, 1, 1, 24, 10, 1, 2},    // no room either way: 13 - 12
      {20, 1, 1, 5, 10, 21, 2},    // 20 + 5 = 25 still fits below
      {21, 1, 1, 5, 10, 16, 2},    // 21 + 5 = 26 does not
      {1, 70, 8, 5, 20, 2, 50},    // no room right: left of the anchor, 70 - 20
      {1, 70, 8, 5, 75, 2, 4},     // neither: 41 - 37
      {1, 60, 1, 5, 20, 2, 61},    // 60 + 1 + 20 - 1 = 80 fits
      {1, 20, 1, 5, 20, 2, 21},
      {1, 20, 61, 5, 20, 2, 31},   // 20 + 61 + 19 = 100, and 20 - 20 = 0: centred, 41 - 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "anchor " << c.row << "," << c.col << "," << c.width << " window " << c.h
                                    << "x" << c.w);
    EXPECT_EQ(place_window(header(c.h, c.w), c.row, c.col, c.width), (platform::Rect{c.top, c.left, c.h, c.w}));
  }
}

// The 0x80 bit of row_byte marks a fixed position and the low bits hold the row, here 4. Were the
// bit ignored, this anchor would give row 24 - 6 = 18 and column 70 - 30 = 40.
TEST(PlaceWindow, FixedPositionIgnoresTheAnchor) {
  TopicHeader h = header(6, 30);
  h.row_byte = 0x80 | 4;
  h.col = 33;
  EXPECT_EQ(place_window(h, 24, 70, 8), (platform::Rect{4, 33, 6, 30}));
}

class WithRuntime : public testing::Test {
 protected:
  // The order of these members matters: the scope is built on the backend and r refers into the
  // scope. Destruction runs backwards, so the scope ends while its backend still exists.
  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope{backend};
  runtime::Runtime& r = scope.runtime();
};

using TopicHistoryTest = WithRuntime;

TEST_F(TopicHistoryTest, MemoryRulesDropOldestAndStopGrowing) {
  size_t free_bytes = 1 << 20;
  // The probe captures free_bytes by reference, so each assignment below changes what the next
  // record() sees.
  set_free_memory_probe([&] { return free_bytes; });
  TopicHistory h;
  h.record("ONE     ");
  h.record("TWO     ");
  h.record("THREE   ");
  EXPECT_EQ(h.size(), 3u);

  free_bytes = 100;  // exactly 100: nothing dropped, nothing added
  h.record("FOUR    ");
  EXPECT_EQ(h.size(), 3u);

  free_bytes = 99;  // short: everything goes, nothing added
  h.record("FIVE    ");
  EXPECT_TRUE(h.empty());

  // One byte above the limit of 100 is enough to add again. The short call before emptied the
  // history, so only these two names come back, newest first.
  free_bytes = 101;
  h.record("SIX     ");
  h.record("SEVEN   ");
  EXPECT_EQ(h.take_newest(), "SEVEN   ");
  EXPECT_EQ(h.take_newest(), "SIX     ");
  EXPECT_TRUE(h.empty());
  set_free_memory_probe(nullptr);
  EXPECT_GT(largest_free_block(), 100u);

  // The figure is this run's: another run has ample memory.
  set_free_memory_probe([] { return size_t{5}; });
  // From here the new scope's runtime is the current one, so the probe returning 5 set just above
  // must not be consulted.
  platform::HeadlessBackend other_backend;
  runtime::RuntimeScope other(other_backend);
  EXPECT_GT(largest_free_block(), 100u);
}

using SuspendedHooksTest = WithRuntime;

TEST_F(SuspendedHooksTest, HeldBackInsideAndBackAfter) {
  int idle_calls = 0;
  r.idle_hook = [&] { ++idle_calls; };
  r.function_key_hook = [](int k) { return k + 1; };
  {
    // The constructor takes both hooks out of the runtime, and the end of this block puts them
    // back.
    SuspendedHooks held;
    EXPECT_TRUE(held.function_hook_installed());
    EXPECT_FALSE(r.idle_hook);
    EXPECT_FALSE(r.function_key_hook);
  }
  ASSERT_TRUE(r.idle_hook);
  ASSERT_TRUE(r.function_key_hook);
  // Calling the hooks shows that the same callables came back, not merely that something is
  // installed: the counter moves and 5 becomes 6.
  r.idle_hook();
  EXPECT_EQ(idle_calls, 1);
  EXPECT_EQ(r.function_key_hook(5), 6);

  r.function_key_hook = nullptr;
  // The idle hook is still installed here, so the answer below depends on the function key hook
  // alone.
  SuspendedHooks none;
  EXPECT_FALSE(none.function_hook_installed());
}

class KeyLoop : public WithRuntime {
 protected:
  // Three hot spots on row 5 with letters A, B, C.
  std::vector<HotSpot> row_of_three() {
    std::vector<HotSpot> spots;
    for (int i = 0; i < 3; ++i) {
      HotSpot s;
      s.row = 5;
      s.col = 10 + 10 * i;
      s.length = 4;
      s.normal = 0x17;
      s.highlight = 0x71;
      s.key = static_cast<uint8_t>('A' + i);
      spots.push_back(s);
    }
    // Needs the complete list, since it links the spots to one another. With all of them on one
    // row there is nothing above or below, which is why Up and Down leave the selection alone.
    link_neighbours(spots);
    return spots;
  }
};

// Tab and the arrows wrap: in "arrows" three Rights go 0, 1, 2, 0 and Left then goes to 2. A
// letter only moves the selection, and a typed 'c' finds the stored 'C'; Enter, Ctrl-Enter or PgDn
// follows the link.
TEST_F(KeyLoop, KeysByTheLinksOfTheTopic) {
  struct Case {
    const char* name;
    Links links;
    bool history, hook;
    std::vector<int> keys;
    LoopEnd::Kind end;
    size_t selected;
    size_t beeps;
    // Rows that leave this out expect 0, so they also check that no key is reported unless a
    // function key ended the loop.
    int function_key = 0;
  } cases[] = {
      {"tab", Links::kHotSpots, false, false, {key::kTab, key::kEnter}, LoopEnd::kFollow, 1, 0},
      {"shift tab wraps", Links::kHotSpots, false, false, {key::kShiftTab, key::kEnter}, LoopEnd::kFollow, 2, 0},
      {"tab wraps", Links::kHotSpots, false, false, {key::kTab, key::kTab, key::kTab, key::kPgDn},
       LoopEnd::kFollow, 0, 0},
      {"end home", Links::kHotSpots, false, false, {key::kEnd, key::kHome, key::kCtrlEnter}, LoopEnd::kFollow, 0, 0},
      {"arrows", Links::kHotSpots, false, false, {key::kRight, key::kRight, key::kRight, key::kLeft, key::kEnter},
       LoopEnd::kFollow, 2, 0},
      {"up without links stays", Links::kHotSpots, false, false, {key::kUp, key::kDown, key::kEnter},
       LoopEnd::kFollow, 0, 0},
      {"letter", Links::kHotSpots, false, false, {'c', key::kEnter}, LoopEnd::kFollow, 2, 0},
      {"letter missing beeps", Links::kHotSpots, false, false, {'z', key::kEsc}, LoopEnd::kClose, 0, 1},
      {"other key beeps", Links::kHotSpots, false, false, {key::kIns, key::kCtrlQ}, LoopEnd::kClose, 0, 1},
      {"ctrl esc", Links::kHotSpots, false, false, {key::kCtrlEsc}, LoopEnd::kClose, 0, 0},
      {"pgup without history", Links::kHotSpots, false, false, {key::kPgUp, key::kEsc}, LoopEnd::kClose, 0, 0},
      {"pgup with history", Links::kHotSpots, true, false, {key::kPgUp}, LoopEnd::kBack, 0, 0},
      {"f1 without history", Links::kHotSpots, false, false, {key::kF1, key::kShiftF1, key::kEsc}, LoopEnd::kClose,
       0, 2},
      {"f1 with history", Links::kHotSpots, true, false, {key::kF1}, LoopEnd::kRequested, 0, 0},
      {"shift f1 with history", Links::kNone, true, false, {key::kShiftF1}, LoopEnd::kRequested, 0, 0},
      {"function key without hook", Links::kHotSpots, false, false, {key::kF2, key::alt_f(5), key::kEsc},
       LoopEnd::kClose, 0, 2},
      {"function key with hook", Links::kContinuation, false, true, {key::ctrl_f(7)}, LoopEnd::kFunctionKey, 0, 0,
       key::ctrl_f(7)},
      {"continuation ignores the rest", Links::kContinuation, false, false, {key::kTab, 'x', key::kIns, key::kEnter},
       LoopEnd::kFollow, 0, 0},
      {"continuation pgdn", Links::kContinuation, false, false, {key::kPgDn}, LoopEnd::kFollow, 0, 0},
      {"no links: enter closes", Links::kNone, false, false, {key::kTab, key::kUp, 'a', key::kEnter},
       LoopEnd::kClose, 0, 0},
      {"no links: pgdn closes", Links::kNone, false, false, {key::kPgDn}, LoopEnd::kClose, 0, 0},
      {"no links: pgup ignored", Links::kNone, false, false, {key::kPgUp, key::kEsc}, LoopEnd::kClose, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh backend and runtime for each case keep beeps and unread keys from reaching the next
    // one.
    platform::HeadlessBackend b;
    runtime::RuntimeScope s(b);
    for (int k : c.keys) b.type(k);
    auto spots = row_of_three();
    size_t selected = 0;
    // History and hook go in as mere flags: the loop reports going back or a function key, and
    // acting on it is left to the caller.
    LoopEnd end = topic_key_loop(c.links, spots, selected, c.history, c.hook);
    EXPECT_EQ(end.kind, c.end);
    EXPECT_EQ(end.key, c.function_key);
    if (c.links == Links::kHotSpots) {
      EXPECT_EQ(selected, c.selected);
    }
    EXPECT_EQ(b.beeps().size(), c.beeps);
    // Catches a loop that ends too early: keys meant to be ignored or beeped at must be consumed
    // before the closing one.
    EXPECT_TRUE(b.script_done());
  }
}

TEST_F(KeyLoop, SelectedHotSpotIsHighlightedWhileAKeyIsAwaited) {
  auto spots = row_of_three();
  // Gives the row the hot spots' normal attribute, so a highlight left behind would stand out in
  // the final check.
  r.screen.paint({5, 1, 1, 80}, 0x17);
  // A snapshot queued ahead of a key records the screen as the loop waits for that key, so this
  // one shows the state before Tab.
  backend.snap("first");
  backend.type(key::kTab);
  backend.snap("second");
  backend.type(key::kEsc);
  size_t selected = 0;
  topic_key_loop(Links::kHotSpots, spots, selected, false, false);
  ASSERT_EQ(backend.snapshots().size(), 2u);
  // Index 4 is row 5. Column 10 starts at digit 2 * (10 - 1) = 18, and four cells take 8 digits.
  const std::string& first = backend.snapshots()[0].attrs[4];
  const std::string& second = backend.snapshots()[1].attrs[4];
  // Columns 10-13 and 20-23 (two hex digits a cell).
  EXPECT_EQ(first.substr(18, 8), "71717171");
  EXPECT_EQ(first.substr(38, 8), "17171717");
  EXPECT_EQ(second.substr(18, 8), "17171717");
  EXPECT_EQ(second.substr(38, 8), "71717171");
  // After the loop every hot spot shows its normal attribute again.
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(r.screen.at(5, x).attr, 0x17) << x;
}

}  // namespace
}  // namespace kx::help
