#include "app/voltage_menus.h"

#include <gtest/gtest.h>

#include "flow_fixture.h"
#include "runtime/runtime.h"

namespace kx::app {
namespace {

namespace key = platform::key;
using testing::FlowTest;

TEST_F(FlowTest, AcVoltsReadsTheChosenEntry) {
  alert_esc();
  s.want_count = 2;
  int32_t out = 2;
  // Right from "+ 5" is "- 5"; four Downs then reach "-24".
  keys({key::kRight, key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
  out_acvolts(s, out);
  EXPECT_EQ(s.want_output[1], (WantOutput{'-', 24}));
  EXPECT_EQ(out, 2);

  // Down seven times comes back to "+ 5"; Esc leaves the output as it was.
  for (int i = 0; i < 7; ++i) keys({key::kDown});
  keys({key::kEsc});
  out_acvolts(s, out);
  EXPECT_EQ(s.want_output[1], (WantOutput{'-', 24}));
}

struct DualCase {
  int32_t output_no;
  int down;  // rows below "± 5"
  int32_t next_output;
  WantOutput first, second;
};

// The "±" column fills the output asked and the next one (while there is a next one among
// the five) and moves the caller's output number on.
TEST_F(FlowTest, DcDualEntryFillsTwoOutputs) {
  const DualCase cases[] = {
      {1, 2, 2, {'+', 15}, {'-', 15}},
      {4, 1, 5, {'+', 12}, {'-', 12}},
      {5, 6, 6, {'+', 48}, {' ', 0}},  // the last of the five: nothing beyond it is written
  };
  for (const DualCase& c : cases) {
    SCOPED_TRACE(c.output_no);
    s.want_output = {};
    s.want_count = 3;
    int32_t out = c.output_no;
    keys({key::kLeft});  // from the first column to the last, on the same row
    for (int i = 0; i < c.down; ++i) keys({key::kDown});
    keys({key::kEnter});
    out_dcvolts(s, out);
    EXPECT_EQ(out, c.next_output);
    EXPECT_EQ(s.want_output[static_cast<size_t>(c.output_no - 1)], c.first);
    if (c.output_no < kAcOutputs) {
      EXPECT_EQ(s.want_output[static_cast<size_t>(c.output_no)], c.second);
    }
    EXPECT_EQ(s.want_count, 3);
  }
}

TEST_F(FlowTest, InputVoltsGoesIntoTheDcRecordBuffer) {
  keys({key::kUp, key::kEnter});  // Up on 5 wraps to 48
  in_volts(s);
  EXPECT_EQ(requested_input(s), 48);
  keys({key::kRight, key::kLeft, key::kLeft, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown,
        key::kEnter});  // 12, back to 5, wrap to 48, then down to 24
  in_volts(s);
  EXPECT_EQ(requested_input(s), 24);
  // A letter chooses the entry under the bar, as Enter does.
  keys({'x'});
  in_volts(s);
  EXPECT_EQ(requested_input(s), 5);
}

}  // namespace
}  // namespace kx::app
