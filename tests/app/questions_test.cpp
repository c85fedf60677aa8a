#include "app/questions.h"

#include <gtest/gtest.h>

#include "flow_fixture.h"
#include "runtime/runtime.h"

namespace kx::app {
namespace {

namespace key = platform::key;
using runtime::rt;
using testing::FlowTest;

TEST_F(FlowTest, TypeLetterChoosesAtOnceAndEscKeepsTheAnswer) {
  alert_esc();
  text("d");
  runtime::Accepted a = get_type(s);
  EXPECT_EQ(s.want_type, "DC");
  EXPECT_EQ(s.type_choice, CatalogKind::kDc);
  // The step's answer is the accept's, as KEYCODE and CHOICE hold it.
  EXPECT_EQ(a.choice, 2);
  EXPECT_EQ(a.keycode, rt().keycode);
  EXPECT_NE(a.keycode, key::kEsc);

  keys({key::kEsc});
  a = get_type(s);
  EXPECT_EQ(rt().keycode, key::kEsc);
  EXPECT_EQ(a.keycode, key::kEsc);
  EXPECT_EQ(a.choice, 0);
  EXPECT_EQ(s.want_type, "DC");
  EXPECT_EQ(s.type_choice, CatalogKind::kNone);
}

TEST_F(FlowTest, TechStoresTheWordPadded) {
  keys({key::kLeft, key::kDown});  // Left on Switcher wraps to Linear; Down chooses
  const runtime::Accepted a = get_tech(s);
  EXPECT_EQ(s.want_tech, "Linear  ");
  EXPECT_EQ(a.choice, rt().choice);
  EXPECT_EQ(a.keycode, rt().keycode);
}

struct CountCase {
  int type_choice;
  const char* typed;
  int want_count;
  size_t beeps;
  char limit_shown;
};

// The limit is the one written on the help bar; out-of-range counts beep and are asked
// again; Esc with an invalid count stays until the count is valid.
TEST_F(FlowTest, CountKeepsToTheLimitOfTheType) {
  const CountCase cases[] = {
      {1, "5", 5, 0, '5'}, {1, "06", 1, 2, '5'}, {2, "3", 3, 0, '3'},
      {2, "4 2", 2, 2, '3'},  // a blank counts as 0
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.typed);
    s.type_choice = static_cast<CatalogKind>(c.type_choice);
    const size_t before = beeps();
    text(c.typed);
    if (c.want_count == 1) text("1");
    get_count(s);
    EXPECT_EQ(s.want_count, c.want_count);
    EXPECT_EQ(beeps() - before, c.beeps);
    EXPECT_EQ(backend.presented().at(25, 52).ch, c.limit_shown);
  }
}

TEST_F(FlowTest, CountEscWithAnInvalidCountBeepsAndStays) {
  alert_esc();
  s.type_choice = CatalogKind::kAc;
  text("0");
  keys({key::kEsc});
  text("2");
  keys({key::kEsc});
  const runtime::Accepted a = get_count(s);
  // "0" and the Esc on it beep; "2" ends the field; the count is then valid.
  EXPECT_EQ(beeps(), 2u);
  EXPECT_EQ(s.want_count, 2);
  EXPECT_NE(rt().keycode, key::kEsc);
  // The answer returned is the last accept's, the one that gave the valid count.
  EXPECT_EQ(a.keycode, rt().keycode);
}

}  // namespace
}  // namespace kx::app
