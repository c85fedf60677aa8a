#include "help/infopop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/attributes.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "topic_fixture.h"

namespace kx::help {
namespace {

namespace key = platform::key;
using testing_support::add_hot_spot;
using testing_support::fixed_topic;
using testing_support::topic;

constexpr uint32_t kPageTicks = 48;  // the first tick count above 25 tenths: 48 * 100 / 182 = 26

// Pages at anchor (1, 1, 1) lie at row 2, column 2.
//   PLAIN  5 x 20 'p', no links;  PLAIN2  5 x 20 'q', no links;  LONGNAME 4 x 10 'L'.
//   MENU   6 x 20 'm', hot spots "one" (stored 'b') -> PLAIN, "Two" (stored blank) -> SECOND,
//          "Three" ('T') -> PLAIN2.
//   SECOND 6 x 20 's', hot spots "x" -> blank name, "r" -> RETURN (undefined), "q" -> NOSUCH.
//   P1 -> P2 -> P3: continuation pages of 4 x 30 fixed at row 5, column 10 ('A', 'B', 'C').
//   BLANKCON: 'k', continues to a blank name.
class InfoPopTest : public testing_support::TopicTest {
 protected:
  InfoPopTest() {
    TopicSource menu = topic("MENU", 6, 20, 'm');
    add_hot_spot(menu, 2, "one", 'b', "PLAIN");
    add_hot_spot(menu, 3, "Two", ' ', "SECOND");
    add_hot_spot(menu, 4, "Three", 'T', "PLAIN2");
    TopicSource second = topic("SECOND", 6, 20, 's');
    add_hot_spot(second, 2, "x", 'X', "");
    add_hot_spot(second, 3, "r", 'R', "RETURN");
    add_hot_spot(second, 4, "q", 'Q', "NOSUCH");
    std::vector<TopicSource> topics = {menu, second, topic("PLAIN", 5, 20, 'p'), topic("PLAIN2", 5, 20, 'q'),
                                       topic("LONGNAME", 4, 10, 'L')};
    const char* pages[] = {"P1", "P2", "P3"};
    for (int i = 0; i < 3; ++i) {
      TopicSource p = fixed_topic(pages[i], 5, 10, 4, 30, static_cast<char>('A' + i));
      if (i < 2) p.continuation = testing_support::pad8(pages[i + 1]);
      topics.push_back(p);
    }
    TopicSource blank_con = topic("BLANKCON", 4, 10, 'k');
    blank_con.continuation = std::string(8, ' ');
    topics.push_back(blank_con);
    path_ = write(topics, Encoding::kPlanar);
    pop.opninfo(path_);
  }

  long show(std::string_view name) { return pop.dspinfo(name, 1, 1, 1); }

  // Paints the whole screen so that an unwanted restore shows.
  void scribble() { r.screen.fill(platform::Rect::full(), {'#', 0x70}); }
  bool scribbled() const { return filled(platform::Rect::full(), '#'); }

  void expect_message_box(std::string_view text) {
    EXPECT_EQ(r.screen.at(9, 20).ch, 0xC9);  // a double frame
    EXPECT_EQ(r.screen.at(11, 59).ch, 0xBC);
    EXPECT_EQ(r.screen.at(9, 20).attr, 0x4F);
    // Colour display: the box style is 0, so no shadow.
    EXPECT_EQ(r.screen.at(10, 60), (platform::Cell{'.', 0x07}));
    EXPECT_EQ(r.screen.at(12, 21), (platform::Cell{'.', 0x07}));
    const int start = 20 + (40 - static_cast<int>(text.size()) + 1) / 2;
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) shown += static_cast<char>(r.screen.at(10, start + static_cast<int>(i)).ch);
    EXPECT_EQ(shown, text);
    EXPECT_TRUE(r.screen.cursor_shape().hidden());
  }

  static constexpr platform::Rect kPage{2, 2, 5, 20};
  static constexpr platform::Rect kChain{5, 10, 4, 30};

  InfoPop pop;
  std::string path_;
};

TEST_F(InfoPopTest, BlankTopicReturnsZeroAtOnce) {
  for (std::string_view name : {"", "   ", "        TAIL"}) {
    EXPECT_EQ(show(name), 0) << '"' << name << '"';
  }
  EXPECT_EQ(show("return"), 1);
  EXPECT_EQ(backend.keys_read(), 0);
  EXPECT_TRUE(screen_is_background());
  EXPECT_FALSE(pop.file().loaded());
}

TEST_F(InfoPopTest, PageWithoutLinksStaysAndRstinfoRestoresItTwice) {
  r.idle_hook = [] {};
  r.function_key_hook = [](int k) { return k; };
  EXPECT_EQ(show("plain"), 1);
  EXPECT_EQ(backend.keys_read(), 0);
  EXPECT_TRUE(filled(kPage, 'p'));
  EXPECT_EQ(r.screen.cursor_row(), 2);
  EXPECT_EQ(r.screen.cursor_col(), 2);
  EXPECT_EQ(r.screen.cursor_shape(), (platform::CursorShape{15, 0}));
  EXPECT_TRUE(pop.has_saved_area());
  EXPECT_TRUE(r.idle_hook);
  EXPECT_TRUE(r.function_key_hook);

  pop.rstinfo();
  EXPECT_TRUE(screen_is_background());
  r.screen.fill(kPage, {'#', 0x70});
  pop.rstinfo();
  EXPECT_TRUE(screen_is_background());
  EXPECT_TRUE(pop.has_saved_area());
}

TEST_F(InfoPopTest, HotSpotsWaitAndEscRemovesTheWindow) {
  backend.snap();
  backend.type(key::kEsc);
  EXPECT_EQ(show("MENU"), 1);
  EXPECT_EQ(attr_at(snap(0), 3, 3), 0x4E);  // the first hot spot, highlighted
  EXPECT_TRUE(filled(snap(0), {2, 2, 1, 20}, 'm'));
  EXPECT_TRUE(screen_is_background());
  EXPECT_FALSE(pop.has_saved_area());
  scribble();
  pop.rstinfo();
  EXPECT_TRUE(scribbled());
}

TEST_F(InfoPopTest, AlwaysStartsOnTheFirstHotSpot) {
  backend.type(key::kTab);
  backend.type(key::kTab);
  backend.type(key::kEnter);
  EXPECT_EQ(show("MENU"), 1);
  EXPECT_TRUE(filled(kPage, 'q'));  // PLAIN2, left on screen
  pop.rstinfo();
  EXPECT_TRUE(screen_is_background());  // the menu had gone before PLAIN2 came

  backend.type(key::kEnter);
  EXPECT_EQ(show("MENU"), 1);
  EXPECT_TRUE(filled(kPage, 'p'));
}

TEST_F(InfoPopTest, HotKeyLettersAreTakenAsStored) {
  backend.type('b');  // stored 'b': the typed letter is upper-cased, so it never matches
  backend.type('B');
  backend.type(' ');  // stored blank: the space bar reaches it
  backend.snap();
  backend.type(key::kEnter);
  backend.snap();
  backend.type(key::kEsc);
  EXPECT_EQ(show("MENU"), 1);
  EXPECT_EQ(backend.beeps().size(), 2u);
  EXPECT_EQ(attr_at(snap(0), 4, 3), 0x4E);
  EXPECT_TRUE(filled(snap(1), {2, 2, 1, 20}, 's'));
  EXPECT_TRUE(screen_is_background());
  EXPECT_FALSE(pop.has_saved_area());
}

TEST_F(InfoPopTest, PgUpGoesBackAndF1ToTheRequestedTopic) {
  backend.type(key::kPgUp);  // no history yet: ignored
  backend.type(key::kF1);    // no history yet: beep
  backend.type(' ');
  backend.type(key::kEnter);
  backend.snap("second");
  backend.type(key::kPgUp);
  backend.snap("menu");
  backend.type(' ');
  backend.type(key::kEnter);
  backend.type(key::kShiftF1);
  backend.snap("menu from F1");
  backend.type(key::kPgUp);  // the history was emptied
  backend.snap("still menu");
  backend.type(key::kEsc);
  EXPECT_EQ(show("MENU"), 1);
  EXPECT_EQ(backend.beeps().size(), 1u);
  EXPECT_TRUE(filled(snap(0), {2, 2, 1, 20}, 's'));
  EXPECT_TRUE(filled(snap(1), {2, 2, 1, 20}, 'm'));
  EXPECT_EQ(attr_at(snap(1), 3, 3), 0x4E);
  EXPECT_TRUE(filled(snap(2), {2, 2, 1, 20}, 'm'));
  EXPECT_EQ(snap(3).text, snap(2).text);
  EXPECT_TRUE(screen_is_background());
}

TEST_F(InfoPopTest, LinkToABlankNameReturnsZeroWithTheWindowGone) {
  backend.type('x');
  backend.type(key::kEnter);
  EXPECT_EQ(show("SECOND"), 0);
  EXPECT_TRUE(screen_is_background());
}

TEST_F(InfoPopTest, LinkToAnUndefinedReturnClosesWithoutABox) {
  backend.type('r');
  backend.type(key::kEnter);
  EXPECT_EQ(show("SECOND"), 1);
  EXPECT_TRUE(backend.beeps().empty());
  EXPECT_TRUE(screen_is_background());
}

TEST_F(InfoPopTest, LinkToAMissingTopicLeavesAMessageBox) {
  backend.type('q');
  backend.type(key::kEnter);
  EXPECT_EQ(show("SECOND"), 1);
  EXPECT_TRUE(backend.script_done());
  EXPECT_EQ(backend.beeps().size(), 1u);
  expect_message_box("No help for this topic can be found");
  // SECOND had left the flag set; the save area is now what lies under the box.
  ASSERT_TRUE(pop.has_saved_area());
  pop.rstinfo();
  EXPECT_TRUE(screen_is_background());
}

TEST_F(InfoPopTest, TimedChainShowsEachPageFor48Ticks) {
  const uint32_t start = backend.ticks();
  EXPECT_EQ(show("P1"), 1);
  EXPECT_EQ(backend.ticks() - start, 2 * kPageTicks);
  EXPECT_EQ(backend.keys_read(), 0);
  EXPECT_TRUE(filled(kChain, 'C'));
  // Equal pages at the same place: the area saved last lies under P3, which is P2.
  pop.rstinfo();
  EXPECT_TRUE(filled(kChain, 'B'));
}

TEST_F(InfoPopTest, TimedChainAcrossMidnight) {
  backend.set_start({2026, 12, 22, 23, 59});
  backend.advance_ms(58'000);  // two seconds before midnight
  const uint32_t start = backend.ticks();
  EXPECT_EQ(show("P1"), 1);
  EXPECT_LT(backend.ticks(), start);  // the count started again
  EXPECT_EQ(platform::ticks_between(start, backend.ticks()), 2 * kPageTicks);
  EXPECT_TRUE(filled(kChain, 'C'));
}

TEST_F(InfoPopTest, KeyOtherThanEscSkipsToTheNextPageAtOnce) {
  backend.ahead('x');
  const uint32_t start = backend.ticks();
  EXPECT_EQ(show("P1"), 1);
  EXPECT_EQ(backend.ticks() - start, kPageTicks);  // P2's wait only
  EXPECT_TRUE(filled(kChain, 'C'));
}

TEST_F(InfoPopTest, EscCtrlQAndCtrlEscStopTheChainOnTheCurrentPage) {
  for (int stop : {key::kEsc, key::kCtrlQ, key::kCtrlEsc}) {
    SCOPED_TRACE(platform::key_name(stop));
    r.screen.draw(background_);
    backend.wait(1000);
    backend.type(stop);
    const uint32_t start = backend.ticks();
    EXPECT_EQ(show("P1"), 1);
    const uint32_t waited = backend.ticks() - start;
    EXPECT_GE(waited, 18u);
    EXPECT_LE(waited, 20u);
    EXPECT_TRUE(filled(kChain, 'A'));
    EXPECT_TRUE(pop.has_saved_area());
    pop.rstinfo();
    EXPECT_TRUE(screen_is_background());
  }
}

TEST_F(InfoPopTest, ContinuationToABlankNameReturnsZeroAndLeavesThePage) {
  EXPECT_EQ(show("BLANKCON"), 0);
  EXPECT_TRUE(filled({2, 2, 4, 10}, 'k'));
}

TEST_F(InfoPopTest, NoHelpIsAvailableBeforeOpninfoOrWithoutTheFile) {
  InfoPop fresh;
  EXPECT_EQ(fresh.dspinfo("PLAIN", 1, 1, 1), 1);
  expect_message_box("No help is available");
  EXPECT_EQ(backend.beeps().size(), 1u);
  EXPECT_EQ(backend.keys_read(), 0);
  EXPECT_FALSE(fresh.has_saved_area());
  const platform::WindowImage box = r.screen.save(platform::Rect::full());
  fresh.rstinfo();  // nothing saved: nothing happens
  EXPECT_EQ(r.screen.cells(), box.cells);

  r.screen.draw(background_);
  fresh.opninfo((dir_ / "gone" / "KX").string());  // no KX.HLP there, nor here, nor on PATH
  EXPECT_EQ(fresh.dspinfo("PLAIN", 1, 1, 1), 1);
  expect_message_box("No help is available");
  EXPECT_FALSE(fresh.file().loaded());
  EXPECT_EQ(backend.beeps().size(), 2u);
}

TEST_F(InfoPopTest, MessageBoxFrameFollowsTheDisplayFlags) {
  InfoPop fresh;
  r.display_flags = platform::kDisplayMono;  // frame style 3: single lines, no shadow
  EXPECT_EQ(fresh.dspinfo("PLAIN", 1, 1, 1), 1);
  EXPECT_EQ(r.screen.at(9, 20), (platform::Cell{0xDA, platform::mono_map(0x4F)}));
  EXPECT_EQ(r.screen.at(10, 60), (platform::Cell{'.', 0x07}));
}

TEST_F(InfoPopTest, FileGoneAfterLoading) {
  ASSERT_EQ(show("PLAIN"), 1);
  std::filesystem::remove(path_);
  EXPECT_EQ(show("PLAIN"), 1);
  expect_message_box("Help file cannot be found");
  EXPECT_TRUE(pop.file().loaded());
  // The box saved what lay beneath it over the page's save area: RSTINFO now takes the
  // box away and leaves the page.
  pop.rstinfo();
  EXPECT_EQ(r.screen.at(9, 20), (platform::Cell{'.', 0x07}));
  EXPECT_TRUE(filled(kPage, 'p'));
}

TEST_F(InfoPopTest, TopicNotInTheIndex) {
  EXPECT_EQ(show("NOSUCH"), 1);
  expect_message_box("No help for this topic can be found");
}

TEST_F(InfoPopTest, LongTopicNameIsLookedUpByItsFirstEight) {
  EXPECT_EQ(show("longnameXXXX"), 1);
  EXPECT_TRUE(filled({2, 2, 4, 10}, 'L'));
}

TEST_F(InfoPopTest, FunctionKeyClosesOnlyWithAHookInstalled) {
  int hook_calls = 0;
  r.function_key_hook = [&](int) { return ++hook_calls; };
  backend.type(key::f(5));
  EXPECT_EQ(show("MENU"), 1);
  EXPECT_EQ(hook_calls, 0);  // the key is not passed on
  EXPECT_TRUE(screen_is_background());
  EXPECT_FALSE(pop.has_saved_area());
  EXPECT_TRUE(r.function_key_hook);

  r.function_key_hook = nullptr;
  backend.type(key::f(5));
  backend.type(key::kEsc);
  EXPECT_EQ(show("MENU"), 1);
  EXPECT_EQ(backend.beeps().size(), 1u);
}

TEST_F(InfoPopTest, OpninfoForgetsTheIndex) {
  ASSERT_EQ(show("PLAIN"), 1);
  ASSERT_TRUE(pop.file().loaded());
  const std::string other = write({topic("PLAIN", 3, 3, 'o')}, Encoding::kPaired, "OTHER.HLP");
  pop.opninfo(other);
  EXPECT_FALSE(pop.file().loaded());
  EXPECT_EQ(show("PLAIN"), 1);
  EXPECT_TRUE(filled({2, 2, 3, 3}, 'o'));
}

TEST_F(InfoPopTest, ModuleEntries) {
  opninfo(path_);
  EXPECT_EQ(dspinfo("PLAIN", 1, 1, 1), 1);
  EXPECT_TRUE(filled(kPage, 'p'));
  rstinfo();
  EXPECT_TRUE(screen_is_background());
}

// The module's state is the run's: another run has no file name and nothing saved, and
// leaves this run's saved area alone.
TEST_F(InfoPopTest, ModuleStateBelongsToTheRun) {
  opninfo(path_);
  ASSERT_EQ(dspinfo("PLAIN", 1, 1, 1), 1);
  ASSERT_TRUE(info_pop().has_saved_area());
  {
    platform::HeadlessBackend other_backend;
    runtime::RuntimeScope other(other_backend);
    EXPECT_FALSE(info_pop().has_saved_area());
    EXPECT_FALSE(info_pop().file().loaded());
    EXPECT_EQ(dspinfo("PLAIN", 1, 1, 1), 1);
    std::string row10;
    for (int col = 1; col <= 80; ++col) row10 += static_cast<char>(runtime::rt().screen.at(10, col).ch);
    EXPECT_NE(row10.find("No help is available"), std::string::npos) << "no OPNINFO in this run";
    EXPECT_EQ(other_backend.beeps().size(), 1u);
  }
  EXPECT_TRUE(info_pop().file().loaded());
  rstinfo();
  EXPECT_TRUE(screen_is_background());
}

}  // namespace
}  // namespace kx::help
