/*
 * Drives the stop screen through a scripted backend: snapshots and keys are queued first, then
 * stop, stop_screen or a Ctrl-Break check runs and consumes them. Checks cover the picture shown,
 * the keys that continue or quit, and what is left in the runtime afterwards. Quitting surfaces as
 * a ProgramEnd exception, which run_program turns into an exit code. Ctrl-Break is a pending flag
 * that check_break or a key wait picks up, and it leads to the same screen.
 */
#include "runtime/stop.h"

#include <gtest/gtest.h>

#include "errors_fixture.h"
#include "platform/keys.h"
#include "runtime/keyboard.h"

namespace kx::runtime {
namespace {

using platform::key::kEnter;
using platform::key::kEsc;

using StopTest = testing::RuntimeTest;

// Screen row of the message inside the box, counted from 1 as snap_text does.
constexpr int kMessageRow = 13;

TEST_F(StopTest, LayoutWithoutAnOperand) {
  rt().screen.fill(platform::Rect::full(), {'.', 0x17});
  const std::vector<platform::Cell> before = rt().screen.cells();
  // Queued ahead of the Enter, so the picture is taken while the stop screen waits for its key;
  // after stop returns, the screen is already restored.
  backend.snap("stop");
  backend.type(kEnter);
  stop(std::nullopt);
  EXPECT_EQ(rt().screen.cells(), before);
  EXPECT_FALSE(rt().screen.cursor_shape().hidden());

  ASSERT_EQ(backend.snapshots().size(), 1u);
  const platform::Snapshot& s = backend.snapshots()[0];
  // Opposite corners of the box, which spans rows 10 to 16 and columns 16 to 65.
  EXPECT_EQ(snap_text(s, 10, 16, 1), "\xC9");
  EXPECT_EQ(snap_text(s, 16, 65, 1), "\xBC");
  EXPECT_EQ(snap_text(s, 11, 22, 38), "Program Stop  Version 2.1 Release 2108");
  // 18 + (46 - 15 + 1) / 2 = 34
  EXPECT_EQ(snap_text(s, kMessageRow, 33, 17), " NO REASON GIVEN ");
  EXPECT_EQ(snap_text(s, 15, 19, 44), "Press Esc to quit program, Enter to continue");
  // A snapshot keeps two hex digits per cell and counts rows and columns from 0, so this is row
  // 15, column 19.
  EXPECT_EQ(s.attrs[14].substr(18 * 2, 2), "4F");
  EXPECT_EQ(s.attrs[16].substr(20 * 2, 2), "08") << "the shadow of box style 8";
}

TEST_F(StopTest, MessagePlacement) {
  // The column follows from the length with its quotes: 'Done' is 6 characters, so 18 + (46 - 6 +
  // 1) / 2 = 38. An empty operand is still an operand and shows as two quotes, unlike nullopt.
  const struct {
    std::optional<std::string_view> operand;
    int col;
    std::string shown;
  } cases[] = {
      {"Done", 38, "'Done'"},
      {"AC: FILE NOT FOUND", 31, "'AC: FILE NOT FOUND'"},
      {std::string_view(""), 40, "''"},
      {std::string_view("  x  "), 38, "'  x  '"},
  };
  for (const auto& c : cases) {
    backend.snap();
    backend.type(kEnter);
    stop(c.operand);
    const platform::Snapshot& s = backend.snapshots().back();
    EXPECT_EQ(snap_text(s, kMessageRow, c.col, static_cast<int>(c.shown.size())), c.shown);
    // The blank in front shows that the text starts at this column and not earlier.
    EXPECT_EQ(snap_text(s, kMessageRow, c.col - 1, 1), " ");
  }
}

TEST_F(StopTest, MessagesAreCutTo46AndTrimmed) {
  const std::string long_text(60, 'M');
  backend.snap();
  backend.type(kEnter);
  stop_screen(long_text);
  // The 46 characters fill columns 18 to 63, with a blank on either side at 17 and 64.
  EXPECT_EQ(snap_text(backend.snapshots().back(), kMessageRow, 17, 48), " " + std::string(46, 'M') + " ");

  backend.snap();
  backend.type(kEnter);
  stop_screen("   Ctrl-Break   ");
  // Trimmed to 10 characters the text starts at 18 + (46 - 10 + 1) / 2 = 36, so its leading blank
  // is at 35. Blanks inside the quotes of an operand are kept, as "'  x  '" shows.
  EXPECT_EQ(snap_text(backend.snapshots().back(), kMessageRow, 35, 12), " Ctrl-Break ");
}

TEST_F(StopTest, StopMessageQuotesShortOperandsOnly) {
  EXPECT_EQ(stop_message(std::nullopt), "NO REASON GIVEN");
  EXPECT_EQ(stop_message("Done"), "'Done'");
  // 251 characters are the longest operand that gets quotes, 253 with them; one more and the text
  // comes back bare.
  EXPECT_EQ(stop_message(std::string(251, 'q')), "'" + std::string(251, 'q') + "'");
  EXPECT_EQ(stop_message(std::string(252, 'q')), std::string(252, 'q'));
}

TEST_F(StopTest, OtherKeysBeepUntilEnter) {
  backend.type('a');
  backend.type(platform::key::kF2);
  backend.type(kEnter);
  stop(std::nullopt);
  // One beep for 'a' and one for F2; neither ends the wait.
  EXPECT_EQ(backend.beeps().size(), 2u);
  EXPECT_TRUE(backend.script_done());
  EXPECT_EQ(rt().keycode, kEnter);
}

TEST_F(StopTest, ContinueAndQuitKeys) {
  const struct {
    int key;
    bool quits;
  } cases[] = {
      {kEnter, false},
      {platform::key::kCtrlEnter, false},
      {kEsc, true},
      {platform::key::kCtrlEsc, true},
      {platform::key::kCtrlQ, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::key_name(c.key));
    // Set to a value of its own so that end.reason can show that quitting leaves it alone.
    rt().last_error = 35;
    // Cleared so that a hook found afterwards must have been put there by stop.
    rt().idle_hook = nullptr;
    backend.type(c.key);
    bool ended = false;
    try {
      stop(std::nullopt);
    } catch (const ProgramEnd& end) {
      ended = true;
      EXPECT_EQ(end.exit_code, 0);
      EXPECT_EQ(end.reason, 35) << "the last error stays as it was";
    }
    EXPECT_EQ(ended, c.quits);
    if (!c.quits) {
      EXPECT_TRUE(rt().idle_hook) << "the Ctrl-Break check is the idle hook again";
    }
  }
}

TEST_F(StopTest, EscEndsTheProgramWithExitCode0AndTheLastErrorUnchanged) {
  backend.type(kEsc);
  const int code = run_program([] {
    rt().last_error = 2;
    stop("AC: FILE NOT FOUND");
    ADD_FAILURE() << "the program went on after Esc";
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(rt().last_error, 2);
}

TEST_F(StopTest, CtrlBreakAtAKeyWaitShowsTheStopScreenAndEnterContinues) {
  backend.snap("stop");
  backend.type(kEnter);
  backend.type('k');
  int key_after = 0;
  const int code = run_program([&] {
    // Raised before the read, so the read's own key wait finds it. Enter then goes to the stop
    // screen and 'k' to the read that resumes.
    platform::set_break();
    key_after = read_key();
  });
  EXPECT_EQ(code, 0);
  // The 69 stays after the program has continued, although the exit code is 0.
  EXPECT_EQ(rt().last_error, 69);
  EXPECT_EQ(key_after, 'k');
  ASSERT_EQ(backend.snapshots().size(), 1u);
  EXPECT_EQ(snap_text(backend.snapshots()[0], kMessageRow, 35, 12), " Ctrl-Break ");
  EXPECT_FALSE(platform::break_pending());
}

// A scripted pause at a key wait passes at once: a script cannot press Ctrl-Break, so the
// Ctrl-Break check need not run every few milliseconds of a virtual month.
TEST_F(StopTest, ALongPauseAtAKeyWaitPassesAtOnce) {
  int idle_calls = 0;
  rt().idle_hook = [&] {
    ++idle_calls;
    check_break();
  };
  // Twenty pauses of one day each come to 1,728,000,000 ms on the virtual clock.
  for (int day = 0; day < 20; ++day) backend.wait(86'400'000);
  backend.type('k');
  EXPECT_EQ(read_key(), 'k');
  EXPECT_EQ(backend.now_ms(), 20 * 86'400'000ULL);
  // The bound does not grow with the length or the number of the pauses.
  EXPECT_LE(idle_calls, 2);
}

TEST_F(StopTest, CheckBreakDoesNothingWithoutTheFlag) {
  check_break();
  EXPECT_EQ(backend.keys_read(), 0);
  EXPECT_EQ(backend.present_count(), 0);
}

TEST_F(StopTest, CheckBreakInALongLoop) {
  backend.type(kEnter);
  int passes = 0;
  for (int i = 0; i < 1000; ++i) {
    // The check in this same pass shows the stop screen, takes the Enter and clears the flag; the
    // 499 passes after it read no key.
    if (i == 500) platform::set_break();
    check_break();
    ++passes;
  }
  EXPECT_EQ(passes, 1000);
  EXPECT_EQ(backend.keys_read(), 1);
}

// A person who presses Ctrl-Break once more while the stop screen waits.
class BreakingBackend : public platform::HeadlessBackend {
 public:
  int read_key(int timeout_ms) override {
    // Calls count from 1, so the default of 0 matches none. The flag is raised before the base
    // call, so it is pending when the poll returns.
    if (++calls_ == break_on_call) platform::set_break();
    return HeadlessBackend::read_key(timeout_ms);
  }
  // A break can arrive during this backend's waits, so the Ctrl-Break check has to go on running
  // in them.
  bool breaks_while_waiting() const override { return true; }
  int break_on_call = 0;

 private:
  int calls_ = 0;
};

TEST_F(StopTest, ASecondCtrlBreakWhileTheStopScreenWaitsEndsTheProgram) {
  BreakingBackend breaking;
  RuntimeScope inner(breaking);
  breaking.break_on_call = 1;  // the stop screen's first poll
  // The pause keeps Enter back, so the second break is noticed before the screen could be left by
  // a key.
  breaking.wait(1000);
  breaking.type(kEnter);
  rt().screen.fill(platform::Rect::full(), {'.', 0x17});
  const std::vector<platform::Cell> before = rt().screen.cells();
  const int code = run_program([] {
    platform::set_break();
    check_break();
    ADD_FAILURE() << "the program went on after the second Ctrl-Break";
  });
  EXPECT_EQ(code, 0);
  // 70 marks the break on the stop screen, where a single Ctrl-Break leaves 69.
  EXPECT_EQ(rt().last_error, 70);
  // Cells lie row after row, 80 to a row from index 0: row 12, column 20 is 11 * 80 + 19. That
  // cell was inside the box.
  EXPECT_EQ(rt().screen.at(12, 20), before[11 * 80 + 19]) << "the stop screen is gone";
}

}  // namespace
}  // namespace kx::runtime
