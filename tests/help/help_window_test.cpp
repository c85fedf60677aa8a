#include "help/help_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "platform/keys.h"
#include "runtime/keyboard.h"
#include "topic_fixture.h"

namespace kx::help {
namespace {

namespace key = platform::key;
using testing_support::add_hot_spot;
using testing_support::topic;

// MAIN (6 x 20) has four hot spots on window rows 2-5, from window column 2:
// "Alpha" (blank letter) -> ALPHA, "beta" ('b') -> BETA, "Gone" ('G') -> MISSING,
// "Quit" (blank) -> RETURN, which the file does not define. ALPHA (4 x 10, 'a') has no
// links; BETA ('b') continues to BETA2 ('c').
class HelpWindowTest : public testing_support::TopicTest {
 protected:
  HelpWindowTest() {
    TopicSource main = topic("MAIN", 6, 20, 'M');
    add_hot_spot(main, 2, "Alpha", ' ', "ALPHA");
    add_hot_spot(main, 3, "beta", 'b', "BETA");
    add_hot_spot(main, 4, "Gone", 'G', "MISSING");
    add_hot_spot(main, 5, "Quit", ' ', "RETURN");
    TopicSource beta = topic("BETA", 4, 10, 'b');
    beta.continuation = "BETA2   ";
    path_ = write({main, topic("ALPHA", 4, 10, 'a'), beta, topic("BETA2", 4, 10, 'c')});
    help.set_file_name(path_);
  }

  // MAIN at anchor (1, 1, 1) lies at row 2, column 2; hot spot n at screen row n + 2, column 3.
  static constexpr platform::Rect kMain{2, 2, 6, 20};
  static constexpr platform::Rect kPage{2, 2, 4, 10};
  static int spot_attr(const platform::Snapshot& s, int n) { return attr_at(s, n + 2, 3); }

  HelpWindow help;
  std::string path_;
};

TEST_F(HelpWindowTest, ReturnTopicShowsNothingAndTheHooksComeBack) {
  r.idle_hook = [] {};
  r.function_key_hook = [](int k) { return k; };
  EXPECT_EQ(help.show("return", 1, 1, 1), 0);
  EXPECT_EQ(backend.keys_read(), 0);
  EXPECT_TRUE(screen_is_background());
  EXPECT_TRUE(r.idle_hook);
  EXPECT_TRUE(r.function_key_hook);
  EXPECT_FALSE(help.file().loaded());
}

TEST_F(HelpWindowTest, TopicWithoutLinksIsPlacedAndTheScreenComesBack) {
  r.idle_hook = [] {};
  backend.snap();
  backend.type(key::kTab);  // ignored without links
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("alpha", 1, 1, 24), 0);
  // Four rows do not fit below row 24: above it, at 24 - 4.
  EXPECT_TRUE(filled(snap(0), {20, 2, 4, 10}, 'a'));
  EXPECT_TRUE(screen_is_background());
  EXPECT_TRUE(backend.beeps().empty());
  EXPECT_TRUE(r.idle_hook);
  EXPECT_TRUE(help.file().loaded());

  // An anchor off the screen counts as row 1, column 1.
  backend.snap();
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("ALPHA", 1, 90, 30), 0);
  EXPECT_TRUE(filled(snap(1), kPage, 'a'));
}

TEST_F(HelpWindowTest, HotSpotsFollowBackAndRememberTheChoice) {
  backend.snap("main");
  backend.type(key::kTab);
  backend.snap("main, beta selected");
  backend.type(key::kUp);
  backend.type(key::kUp);  // wraps from Alpha to Quit
  backend.snap("quit selected");
  backend.type(key::kHome);
  backend.type(key::kEnter);
  backend.snap("alpha");
  backend.type(key::kPgUp);
  backend.snap("main again");
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
  EXPECT_TRUE(screen_is_background());

  EXPECT_TRUE(filled(snap(0), {kMain.row, kMain.col, 1, kMain.width}, 'M'));
  EXPECT_EQ(column_of(snap(0), 3, "Alpha"), 3);
  EXPECT_EQ(spot_attr(snap(0), 1), 0x4E);  // the first visit starts on hot spot 1
  EXPECT_EQ(spot_attr(snap(1), 1), 0x1F);
  EXPECT_EQ(spot_attr(snap(1), 2), 0x4E);
  EXPECT_EQ(spot_attr(snap(2), 4), 0x4E);
  EXPECT_TRUE(filled(snap(3), kPage, 'a'));
  EXPECT_EQ(spot_attr(snap(4), 1), 0x4E);
  EXPECT_EQ(help.file().find("MAIN")->last_hot_spot, 1);

  // Follow beta this time; the next display starts there.
  backend.type(key::kDown);
  backend.type(key::kEnter);
  backend.type(key::kEsc);
  backend.snap("main on beta");
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
  EXPECT_EQ(help.file().find("MAIN")->last_hot_spot, 2);
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
  EXPECT_EQ(spot_attr(snap(5), 2), 0x4E);

  // A number of 0, or above the count, selects the last hot spot.
  for (uint8_t stored : {0, 9}) {
    help.file().find("MAIN")->last_hot_spot = stored;
    backend.snap();
    backend.type(key::kEsc);
    EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
    EXPECT_EQ(spot_attr(backend.snapshots().back(), 4), 0x4E) << int{stored};
  }
}

TEST_F(HelpWindowTest, LettersAreTheTextsFirstCharacterUpperCased) {
  backend.type('B');  // stored 'b'
  backend.snap();
  backend.type('a');  // stored blank: "Alpha"
  backend.snap();
  backend.type('q');  // stored blank: "Quit"
  backend.snap();
  backend.type('z');
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
  EXPECT_EQ(spot_attr(snap(0), 2), 0x4E);
  EXPECT_EQ(spot_attr(snap(1), 1), 0x4E);
  EXPECT_EQ(spot_attr(snap(2), 4), 0x4E);
  EXPECT_EQ(backend.beeps().size(), 1u);
}

TEST_F(HelpWindowTest, F1GoesBackToTheRequestedTopicOnlyWithHistory) {
  backend.type(key::kF1);  // no history: beep
  backend.type(key::kEnter);
  backend.snap("alpha");
  backend.type(key::kShiftF1);
  backend.snap("main");
  backend.type(key::kPgUp);  // the history is empty again
  backend.snap("still main");
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
  EXPECT_EQ(backend.beeps().size(), 1u);
  EXPECT_TRUE(filled(snap(0), kPage, 'a'));
  EXPECT_EQ(column_of(snap(1), 3, "Alpha"), 3);
  EXPECT_EQ(snap(2).text, snap(1).text);
  EXPECT_TRUE(screen_is_background());
}

TEST_F(HelpWindowTest, MissingTopicShowsAMessageAndPgUpBringsThePreviousBack) {
  backend.type('g');
  backend.type(key::kEnter);
  backend.snap("message");
  backend.type(key::kTab);  // ignored in a message
  backend.type(key::kPgUp);
  backend.snap("main");
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
  const platform::Snapshot& box = snap(0);
  EXPECT_EQ(column_of(box, 10, "No help for this topic can be found"), 20 + (40 - 35 + 1) / 2);
  EXPECT_EQ(column_of(box, 9, "╔"), 20);
  EXPECT_EQ(attr_at(box, 9, 20), 0x4F);
  EXPECT_EQ(attr_at(box, 12, 30), 0x08);  // shadow (box style 8)
  EXPECT_EQ(column_of(box, 3, "Alpha"), 0);  // the topic was taken away first
  EXPECT_EQ(backend.beeps().size(), 1u);
  EXPECT_EQ(column_of(snap(1), 3, "Alpha"), 3);
  EXPECT_TRUE(screen_is_background());
}

TEST_F(HelpWindowTest, UndefinedReturnTargetClosesWithoutABox) {
  backend.type('q');
  backend.type(key::kEnter);
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
  EXPECT_TRUE(backend.script_done());
  EXPECT_TRUE(backend.beeps().empty());
  EXPECT_TRUE(screen_is_background());
}

TEST_F(HelpWindowTest, ContinuationPagesWithPgDnEnterAndPgUp) {
  for (int k : {key::kPgDn, key::kPgUp, key::kCtrlEnter, key::kPgUp, key::kEnter}) {
    backend.snap();
    backend.type(k);
  }
  backend.snap();
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("BETA", 1, 1, 1), 0);
  const char want[] = {'b', 'c', 'b', 'c', 'b', 'c'};
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(filled(snap(i), kPage, want[i])) << i;
  EXPECT_TRUE(screen_is_background());
}

TEST_F(HelpWindowTest, NoHelpIsAvailableWhenTheFileIsMissing) {
  help.set_file_name((dir_ / "NONE").string());
  backend.snap();
  backend.type(key::kPgUp);  // nothing to go back to
  backend.snap();
  backend.type(key::kEnter);
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
  EXPECT_EQ(column_of(snap(0), 10, "No help is available"), 30);
  EXPECT_EQ(snap(1).text, snap(0).text);
  EXPECT_TRUE(screen_is_background());
  EXPECT_FALSE(help.file().loaded());
  EXPECT_EQ(backend.beeps().size(), 1u);

  // The next display tries to load again, and fails again.
  backend.snap();
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
  EXPECT_EQ(column_of(snap(2), 10, "No help is available"), 30);
  EXPECT_EQ(backend.beeps().size(), 2u);
}

TEST_F(HelpWindowTest, FileGoneAfterLoadingAndTopicNotInTheIndex) {
  backend.snap();
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("NOSUCH", 1, 1, 1), 0);
  EXPECT_EQ(column_of(snap(0), 10, "No help for this topic can be found"), 23);
  ASSERT_TRUE(help.file().loaded());

  std::filesystem::remove(path_);
  backend.snap();
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 0);
  EXPECT_EQ(column_of(snap(1), 10, "Help file cannot be found"), 20 + (40 - 25 + 1) / 2);
  EXPECT_TRUE(help.file().loaded());
  EXPECT_TRUE(screen_is_background());
}

TEST_F(HelpWindowTest, FunctionKeyClosesHelpAndGoesToTheHook) {
  int seen = 0;
  bool reinstated = false;
  r.function_key_hook = [&](int k) {
    seen = k;
    reinstated = static_cast<bool>(runtime::rt().function_key_hook);
    return 4242;
  };
  backend.type(key::f(5));
  EXPECT_EQ(help.show("MAIN", 1, 1, 1), 4242);
  EXPECT_EQ(seen, key::f(5));
  EXPECT_TRUE(reinstated);
  EXPECT_TRUE(screen_is_background());

  // Without a hook a function key only beeps.
  r.function_key_hook = nullptr;
  backend.type(key::shift_f(3));
  backend.type(key::kEsc);
  EXPECT_EQ(help.show("ALPHA", 1, 1, 1), 0);
  EXPECT_EQ(backend.beeps().size(), 1u);
}

TEST_F(HelpWindowTest, KeyReaderOpensHelpOnF1WhileATopicIsSet) {
  install_help_window(help);
  r.help_topic = "ALPHA   ";
  backend.type(key::kF1);
  backend.snap();
  backend.type(key::kEsc);
  backend.type('x');
  EXPECT_EQ(runtime::read_key(), 'x');
  EXPECT_TRUE(filled(snap(0), kPage, 'a'));

  r.help_topic = std::string(8, ' ');
  backend.type(key::kF1);
  EXPECT_EQ(runtime::read_key(), key::kF1);
}

// Each run has its own help window, starting with the placeholder name.
TEST(RuntimeHelp, BelongsToTheRun) {
  platform::HeadlessBackend outer_backend;
  runtime::RuntimeScope outer(outer_backend);
  EXPECT_EQ(runtime_help().file().name(), "?.HLP");
  runtime_help().set_file_name("OUTER");
  {
    platform::HeadlessBackend inner_backend;
    runtime::RuntimeScope inner(inner_backend);
    EXPECT_EQ(runtime_help().file().name(), "?.HLP");
    runtime_help().set_file_name("INNER");
  }
  EXPECT_EQ(runtime_help().file().name(), "OUTER.HLP");
}

}  // namespace
}  // namespace kx::help
