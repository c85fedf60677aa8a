/*
 * Checks the arithmetic that decides which part of a list is on screen. A list is described by its
 * entry count, a zero-based top and a bar row counted from 1; reset sets the first two, and press
 * then moves the top, the caller's row or both and says how much to redraw. A separate function
 * picks the opening top for a number that was not found.
 */
#include "app/paged_list.h"

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace kx::app {
namespace {

namespace key = platform::key;

struct PressCase {
  const char* name;
  // The top counts the entries above the page, so 30 entries in pages of 11 allow tops 0 to 19.
  int64_t count, top;
  int row, key;
  int64_t want_top;
  int want_row;
  PageRedraw want;
};

// Pages of 11 rows, as the result lists have.
class PagedListPress : public ::testing::TestWithParam<PressCase> {};

TEST_P(PagedListPress, MovesTheTopAndTheBar) {
  const PressCase& c = GetParam();
  PagedList p(11);
  // The reset clamps the top, so a case must give one already in range to start where it says.
  p.reset(c.count, c.top);
  int row = c.row;
  const std::optional<PageRedraw> r = p.press(c.key, row);
  // Stops the test here on an empty result, since dereferencing it below would be undefined.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, c.want);
  EXPECT_EQ(p.top(), c.want_top);
  EXPECT_EQ(row, c.want_row);
}

// The bar may land past the last entry: with 5 entries PgDn still puts it on row 11.
INSTANTIATE_TEST_SUITE_P(
    Keys, PagedListPress,
    ::testing::Values(
        PressCase{"PgDnByAPage", 30, 0, 4, key::kPgDn, 11, 4, PageRedraw::kPage},
        PressCase{"PgDnClampedToTheLastPage", 30, 11, 4, key::kPgDn, 19, 4, PageRedraw::kPage},
        PressCase{"PgDnOnTheLastPageMovesTheBar", 30, 19, 4, key::kPgDn, 19, 11, PageRedraw::kNothing},
        PressCase{"PgDnOnAShortList", 5, 0, 2, key::kPgDn, 0, 11, PageRedraw::kNothing},
        PressCase{"PgUpByAPage", 30, 19, 3, key::kPgUp, 8, 3, PageRedraw::kPage},
        PressCase{"PgUpClampedToTheFirst", 30, 8, 3, key::kPgUp, 0, 3, PageRedraw::kPage},
        PressCase{"PgUpOnTheFirstPageMovesTheBar", 30, 0, 3, key::kPgUp, 0, 1, PageRedraw::kNothing},
        PressCase{"CtrlPgUp", 30, 12, 5, key::kCtrlPgUp, 0, 1, PageRedraw::kPage},
        PressCase{"CtrlPgUpOnTheFirstPage", 30, 0, 5, key::kCtrlPgUp, 0, 1, PageRedraw::kNothing},
        PressCase{"CtrlPgDn", 30, 3, 5, key::kCtrlPgDn, 19, 11, PageRedraw::kPage},
        PressCase{"CtrlPgDnOnTheLastPage", 30, 19, 5, key::kCtrlPgDn, 19, 11, PageRedraw::kNothing},
        PressCase{"CtrlPgDnOnAShortList", 5, 0, 1, key::kCtrlPgDn, 0, 11, PageRedraw::kNothing},
        PressCase{"Down", 30, 0, 11, key::kDown, 1, 11, PageRedraw::kScrollUp},
        PressCase{"DownAtTheEnd", 30, 19, 11, key::kDown, 19, 11, PageRedraw::kNothing},
        PressCase{"Up", 30, 19, 1, key::kUp, 18, 1, PageRedraw::kScrollDown},
        PressCase{"UpAtTheStart", 30, 0, 1, key::kUp, 0, 1, PageRedraw::kNothing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PagedList, ResetClampsTheTop) {
  PagedList p(13);
  p.reset(100, 95);
  // 100 entries less 13 rows leave 87 as the last top, and row 1 then shows entry 88.
  EXPECT_EQ(p.top(), 87);
  EXPECT_EQ(p.entry(1), 88);
  p.reset(5, 3);
  EXPECT_EQ(p.top(), 0);
  EXPECT_EQ(p.filled(), 5);
  p.reset(0, -4);
  EXPECT_EQ(p.top(), 0);
  EXPECT_EQ(p.filled(), 0);
}

TEST(PagedList, OtherKeysAreNotPaging) {
  PagedList p(11);
  p.reset(30);
  int row = 4;
  // An empty result tells the caller the key was not used, and the row stays as it was.
  EXPECT_FALSE(p.press(key::kEnter, row).has_value());
  EXPECT_FALSE(p.press(key::kF2, row).has_value());
  EXPECT_EQ(row, 4);
}

// Where the not-found list opens: on the entry the typed number sorts before, clamped so
// the page is full; after every number (position 0) on the last page.
TEST(NotFoundTop, OpensWhereTheNumberWouldSort) {
  struct Case {
    // Positions count from 1 and tops from 0: 5 gives 4, while 89 would give 88 and is cut to 87.
    int64_t position, count, top;
  } cases[] = {
      {1, 100, 0},   {5, 100, 4},   {88, 100, 87}, {89, 100, 87}, {100, 100, 87},
      {0, 100, 87},  {0, 13, 0},    {0, 5, 0},     {3, 5, 0},     {0, 0, 0},
      {1, 14, 0},    {2, 14, 1},    {0, 14, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(not_found_top(c.position, c.count), c.top) << c.position << " of " << c.count;
}

}  // namespace
}  // namespace kx::app
