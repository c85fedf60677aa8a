/*
 * Checks the halt text: lines written into a remembered area, shown in a box over the screen,
 * paused for a key on every eighth line and acknowledged at the end. The area, column, line
 * counter and pending flag live in the runtime, so they carry over from one halt_write() to the
 * next. Snapshots and keys are queued on the headless backend before the call that uses them.
 */
#include "runtime/halt.h"

#include <gtest/gtest.h>

#include "errors_fixture.h"
#include "runtime/error_report.h"
#include "runtime/errors.h"
#include "runtime/program.h"

namespace kx::runtime {
namespace {

using HaltTest = testing::RuntimeTest;

// The 25 characters fill columns 29 to 53, the middle of the text columns 12 to 70.
constexpr int kPromptRow = 18, kPromptCol = 29;
const std::string kPrompt = "Press any key to continue";

// The text of a remembered halt text row (1 = row 10 of the screen), trailing blanks cut.
std::string area_row(int row) {
  // Needs an earlier halt_write(), since a fresh runtime has no cells. Row 8 starts at cell 413.
  // On a blank row the search gives npos, and adding 1 wraps it to 0, so the result is empty.
  std::string line;
  for (int c = 0; c < 59; ++c) line += static_cast<char>(rt().halt_cells[static_cast<size_t>((row - 1) * 59 + c)].ch);
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "LINE " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(HaltTest, AFourLineReportNeverPausesAndIsAcknowledgedAtTheEnd) {
  // This text lies where the box is drawn, so the comparisons with the saved cells show that it
  // comes back.
  rt().screen.write(12, 20, "UNDER THE BOX", 0x17);
  const std::vector<platform::Cell> before = rt().screen.cells();
  halt_write(compose_error_report("CONTEXT", err::kRecordNotFound));
  EXPECT_EQ(backend.keys_read(), 0);
  EXPECT_TRUE(rt().halt_pending);
  EXPECT_EQ(rt().screen.cells(), before) << "the screen beneath is restored";
  EXPECT_EQ(area_row(5), "CONTEXT");
  EXPECT_EQ(area_row(8), "");

  backend.snap("ack");
  type_late('x');
  halt_acknowledge();
  EXPECT_FALSE(rt().halt_pending);
  EXPECT_EQ(rt().screen.cells(), before);
  ASSERT_EQ(backend.snapshots().size(), 1u);
  const platform::Snapshot& s = backend.snapshots()[0];
  EXPECT_EQ(snap_text(s, 9, 36, 12), "Program Halt");
  // Area row 4 is screen row 13: four line feeds have moved the report up from the bottom row.
  EXPECT_EQ(snap_text(s, 13, 12, 32), "TAVORIN Version 2.1 Release 2108");
  EXPECT_EQ(snap_text(s, 14, 12, 7), "CONTEXT");
  EXPECT_EQ(snap_text(s, 15, 12, 30), "ERROR CODE:35 RECORD NOT FOUND");
  EXPECT_EQ(snap_text(s, 16, 12, 13), "DOS ERROR :0 ");
  EXPECT_EQ(snap_text(s, kPromptRow, kPromptCol, 25), kPrompt);
  // Each cell takes two characters of attrs, so column 29 starts at offset 56.
  EXPECT_EQ(s.attrs[kPromptRow - 1].substr((kPromptCol - 1) * 2, 2), "4F");
  EXPECT_EQ(snap_text(s, 8, 10, 1), "\xC9");  // the box style's double frame

  // Acknowledged: nothing more to acknowledge; the prompt is not part of the text.
  halt_acknowledge();
  EXPECT_EQ(backend.keys_read(), 1);
  for (int row = 1; row <= 8; ++row) EXPECT_EQ(area_row(row).find("Press"), std::string::npos);
}

TEST_F(HaltTest, ALongReportPausesOnEveryEighthLine) {
  backend.snap("first pause");
  type_late('a');
  backend.snap("second pause");
  type_late('b');
  halt_write(numbered_lines(1, 20));
  EXPECT_EQ(backend.keys_read(), 2);
  ASSERT_EQ(backend.snapshots().size(), 2u);
  const platform::Snapshot& first = backend.snapshots()[0];
  EXPECT_EQ(snap_text(first, kPromptRow, kPromptCol, 25), kPrompt);
  EXPECT_EQ(snap_text(first, 10, 12, 6), "LINE 1");
  EXPECT_EQ(snap_text(first, 17, 12, 6), "LINE 8");
  const platform::Snapshot& second = backend.snapshots()[1];
  EXPECT_EQ(snap_text(second, 10, 12, 6), "LINE 9");
  EXPECT_EQ(snap_text(second, 17, 12, 7), "LINE 16");
  // Lines 17 to 20 came after the last pause.
  EXPECT_TRUE(rt().halt_pending);
  EXPECT_EQ(area_row(7), "LINE 20");
  EXPECT_EQ(rt().halt_lines, 20);
}

TEST_F(HaltTest, TheLineCounterRunsOnFromOneReportToTheNext) {
  halt_write(numbered_lines(1, 5));
  EXPECT_EQ(backend.keys_read(), 0);
  type_late('a');
  halt_write(numbered_lines(6, 9));  // the 8th line of the run pauses
  EXPECT_EQ(backend.keys_read(), 1);
}

TEST_F(HaltTest, APauseOnTheLastLineLeavesNothingToAcknowledge) {
  type_late('a');
  halt_write(numbered_lines(1, 8));
  EXPECT_FALSE(rt().halt_pending);
  halt_acknowledge();  // no key left in the script: it must not wait
  EXPECT_EQ(backend.keys_read(), 1);
}

TEST_F(HaltTest, WithoutHaltPagingThePromptShowsButNoKeyIsAwaited) {
  rt().halt_paging = false;
  halt_write(numbered_lines(1, 17));
  EXPECT_EQ(backend.keys_read(), 0);
  EXPECT_TRUE(rt().halt_pending);
}

TEST_F(HaltTest, LinesWrapAfterColumn70AndTextAfterTheLastLineFeedContinues) {
  const std::string long_line(70, 'W');
  halt_write(long_line + "\r\n");
  EXPECT_EQ(area_row(6), std::string(59, 'W'));
  EXPECT_EQ(area_row(7), std::string(11, 'W'));
  // The wrap counts as a line just as the line feed does.
  EXPECT_EQ(rt().halt_lines, 2);

  halt_write("AB");
  // The column is that of the screen: it starts at 12 and two characters bring it to 14.
  EXPECT_EQ(rt().halt_col, 14);
  halt_write("CD\n");
  EXPECT_EQ(area_row(7), "ABCD");
  EXPECT_EQ(rt().halt_col, 12);
}

TEST_F(HaltTest, CarriageReturnsAreIgnored) {
  // If a carriage return went back to the first column, B would replace A.
  halt_write("A\rB\r\r\n");
  EXPECT_EQ(area_row(7), "AB");
  EXPECT_EQ(rt().halt_lines, 1);
}

TEST_F(HaltTest, EachRuntimeStartsWithAFreshTextArea) {
  halt_write("OLD TEXT");
  {
    platform::HeadlessBackend other;
    // Until the block ends rt() gives the new runtime; afterwards the outer one is back with its
    // text.
    RuntimeScope fresh(other);
    EXPECT_TRUE(rt().halt_cells.empty());
    EXPECT_EQ(rt().halt_col, 12);
    EXPECT_EQ(rt().halt_lines, 0);
    EXPECT_FALSE(rt().halt_pending);
  }
  EXPECT_EQ(area_row(8), "OLD TEXT");
}

TEST_F(HaltTest, TheProgramEndAcknowledgesAndPutsTheCursorOnRow25) {
  // Starts the cursor elsewhere, so that row 25, column 1 can only come from the program end.
  rt().screen.set_cursor(5, 5);
  backend.snap("ack");
  type_late('x');
  EXPECT_EQ(run_program([] { raise_error("FATAL", 1005); }), 255);
  EXPECT_EQ(rt().last_error, 72);
  EXPECT_FALSE(rt().halt_pending);
  // Both the snapshot and the key were used, so the end did wait.
  EXPECT_TRUE(backend.script_done());
  EXPECT_EQ(rt().screen.cursor_row(), 25);
  EXPECT_EQ(rt().screen.cursor_col(), 1);
  EXPECT_EQ(backend.presented().cursor_row(), 25);
  ASSERT_EQ(backend.snapshots().size(), 1u);
  EXPECT_EQ(snap_text(backend.snapshots()[0], 15, 12, 36), "ERROR CODE:1005 ** INTERNAL ERROR **");
}

TEST_F(HaltTest, ANormalEndWithoutHaltTextWaitsForNothing) {
  // Set only to show that run_program() clears it.
  rt().function_key_hook = [](int) { return 0; };
  EXPECT_EQ(run_program([] {}), 0);
  // A normal end leaves a number too: 69, although the exit code is 0.
  EXPECT_EQ(rt().last_error, 69);
  EXPECT_EQ(backend.keys_read(), 0);
  EXPECT_FALSE(rt().function_key_hook);
  EXPECT_EQ(rt().screen.cursor_row(), 25);
}

}  // namespace
}  // namespace kx::runtime
