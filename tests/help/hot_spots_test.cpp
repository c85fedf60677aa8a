#include "help/hot_spots.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/backend.h"

namespace kx::help {
namespace {

HotSpot spot(int row, int col, int length = 5, uint8_t key = ' ') {
  HotSpot s;
  s.row = row;
  s.col = col;
  s.length = length;
  s.key = key;
  return s;
}

std::vector<HotSpot> linked(std::vector<HotSpot> spots) {
  link_neighbours(spots);
  return spots;
}

constexpr std::optional<size_t> kAbsent = std::nullopt;

struct Links4 {
  std::optional<size_t> up, down, left, right;
};

void expect_links(const std::vector<HotSpot>& spots, const std::vector<Links4>& want) {
  ASSERT_EQ(spots.size(), want.size());
  for (size_t i = 0; i < spots.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "hot spot " << i);
    EXPECT_EQ(spots[i].up, want[i].up);
    EXPECT_EQ(spots[i].down, want[i].down);
    EXPECT_EQ(spots[i].left, want[i].left);
    EXPECT_EQ(spots[i].right, want[i].right);
  }
}

// A 3 x 3 grid, listed row by row:  0 1 2 / 3 4 5 / 6 7 8.
TEST(NeighbourLinks, GridWrapsAlongRowsAndColumns) {
  std::vector<HotSpot> grid;
  for (int row : {5, 8, 11})
    for (int col : {10, 30, 50}) grid.push_back(spot(row, col));
  expect_links(linked(grid), {
                                 {6, 3, 2, 1}, {7, 4, 0, 2}, {8, 5, 1, 0},
                                 {0, 6, 5, 4}, {1, 7, 3, 5}, {2, 8, 4, 3},
                                 {3, 0, 8, 7}, {4, 1, 6, 8}, {5, 2, 7, 6},
                             });
}

TEST(NeighbourLinks, OneHotSpotLinksLeftAndRightToItself) {
  auto spots = linked({spot(10, 10)});
  expect_links(spots, {{kAbsent, kAbsent, 0, 0}});
  for (Direction d : {Direction::kUp, Direction::kDown, Direction::kLeft, Direction::kRight})
    EXPECT_EQ(arrow_target(spots, 0, d), 0u);
}

// Two hot spots overlap A's span at the same row distance and the same column distance:
// up prefers the one to the left, down the one to the right.
TEST(NeighbourLinks, EqualRowsAndColumnDistancesBreakTiesBySide) {
  auto spots = linked({
      spot(10, 20, 10),  // 0: A
      spot(5, 15, 10),   // 1: above, left
      spot(5, 25, 10),   // 2: above, right
      spot(15, 15, 10),  // 3: below, left
      spot(15, 25, 10),  // 4: below, right
  });
  EXPECT_EQ(spots[0].up, 1u);
  EXPECT_EQ(spots[0].down, 4u);
}

TEST(NeighbourLinks, NearestOverlapWinsThenWrapsToFarEnd) {
  // A column of overlapping spans with different widths and offsets.
  auto spots = linked({
      spot(3, 10, 8),   // 0
      spot(6, 14, 8),   // 1: overlaps 0 (its first column lies in 0's span)
      spot(9, 5, 20),   // 2: 0 and 1 lie inside it
      spot(12, 40, 5),  // 3: overlaps nothing
  });
  EXPECT_EQ(spots[0].down, 1u);
  EXPECT_EQ(spots[0].up, 2u);    // wraps to the lowest overlapping
  EXPECT_EQ(spots[2].up, 1u);
  EXPECT_EQ(spots[2].down, 0u);  // wraps to the highest
  EXPECT_EQ(spots[1].up, 0u);
}

TEST(NeighbourLinks, SecondPassTakesTheNearestThatWay) {
  auto spots = linked({
      spot(10, 10, 3),  // 0
      spot(5, 40, 3),   // 1: above and right of 0, spans apart
      spot(20, 30, 3),  // 2: below and right of 0
  });
  // 0: up and down by the second pass; nothing lies left, so left takes the nearest of all.
  EXPECT_EQ(spots[0].up, 1u);
  EXPECT_EQ(spots[0].down, 2u);
  // From 0: to 1 q = 16, dx = 30 -> 1156; to 2 q = -32, dx = 20 -> 1424.
  EXPECT_EQ(spots[0].right, 1u);
  EXPECT_EQ(spots[0].left, 1u);
  EXPECT_EQ(spots[1].down, 0u);  // 0 at 1156 is nearer than 2 at 2404
  EXPECT_EQ(spots[1].up, kAbsent);
  EXPECT_EQ(spots[2].down, kAbsent);
}

TEST(NeighbourLinks, SecondPassKeepsTheFirstOfEqualDistances) {
  // 1 and 2 lie above 0 at the same distance (q = 16, dx = 20): the first in record order.
  auto spots = linked({spot(10, 40, 3), spot(5, 20, 3), spot(5, 60, 3)});
  EXPECT_EQ(spots[0].up, 1u);
  EXPECT_EQ(spots[0].down, kAbsent);
  EXPECT_EQ(spots[0].left, 1u);
  EXPECT_EQ(spots[0].right, 2u);
}

TEST(NeighbourLinks, DistanceLimitAndRowWeightTruncatedTowardZero) {
  // Rows 1 and 25: q = 24 * 80 / 25 = 76 (76.8 truncated). With dx = 64 the distance is
  // 5776 + 4096 = 9872, below 9999; a q rounded away from zero (77) would give 10025.
  auto near = linked({spot(1, 1, 1), spot(25, 65, 1)});
  EXPECT_EQ(near[0].down, 1u);
  EXPECT_EQ(near[1].up, 0u);
  EXPECT_EQ(near[0].right, 1u);
  // dx = 79: 5776 + 6241 = 12017 is too far for any link; left and right fall back to itself.
  auto far = linked({spot(1, 1, 1), spot(25, 80, 1)});
  expect_links(far, {{kAbsent, kAbsent, 0, 0}, {kAbsent, kAbsent, 1, 1}});
}

TEST(ArrowTarget, AbsentLinkGoesToTheFarEndTheOtherWay) {
  // Staircase without overlaps: Up from the top one follows the down links to the bottom.
  auto spots = linked({spot(10, 10, 3), spot(12, 40, 3), spot(14, 70, 3)});
  ASSERT_EQ(spots[0].up, kAbsent);
  EXPECT_EQ(arrow_target(spots, 0, Direction::kUp), 2u);
  EXPECT_EQ(arrow_target(spots, 2, Direction::kDown), 0u);
  EXPECT_EQ(arrow_target(spots, 0, Direction::kDown), 1u);
}

TEST(ArrowTarget, FarEndWalkStopsWhenTheLinksComeRound) {
  // 1 and 2 overlap and wrap into each other; 0 has no up link and its down link leads
  // into that cycle.
  auto spots = linked({spot(5, 60, 3), spot(10, 10, 5), spot(15, 10, 5)});
  ASSERT_EQ(spots[0].up, kAbsent);
  ASSERT_EQ(spots[0].down, 1u);
  ASSERT_EQ(spots[1].down, 2u);
  ASSERT_EQ(spots[2].down, 1u);
  EXPECT_EQ(arrow_target(spots, 0, Direction::kUp), 2u);
}

TEST(LetterTarget, SearchesAfterTheSelectedAndWraps) {
  std::vector<HotSpot> spots = {spot(1, 1, 1, 'A'), spot(2, 1, 1, 'B'), spot(3, 1, 1, 'A'), spot(4, 1, 1, 'b'),
                                spot(5, 1, 1, ' ')};
  struct Case {
    size_t from;
    int typed;
    std::optional<size_t> want;
  } cases[] = {
      {0, 'a', 2}, {2, 'a', 0}, {0, 'A', 2}, {3, 'b', 1},     // typed letters are upper-cased
      {1, 'b', 1},                                            // the selected one is compared last
      {0, 'c', kAbsent}, {0, ' ', 4}, {4, ' ', 4}, {0, 300, kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " typed " << c.typed);
    EXPECT_EQ(letter_target(spots, c.from, c.typed), c.want);
  }
}

TEST(BuildHotSpots, ScreenPositionsLettersAndAttributes) {
  platform::Screen screen;
  // The window is at row 5, column 10; its text "  Help" on window row 2 from column 3.
  screen.write(6, 12, "  Help", 0x17);
  screen.write(7, 12, "index", 0x1F);
  std::vector<HotSpotRecord> records = {
      {2, 3, 6, 0x00, 0x02, ' ', "HELP    "},  // derived: swap colours
      {3, 3, 5, 0x4E, 0x01, 'x', "INDEX   "},  // own attribute
      {3, 3, 5, 0x1F, 0x01, 'q', "SAME    "},  // own attribute equal to the normal one
  };
  auto resolved = build_hot_spots(records, 5, 10, screen, platform::kDisplayColour, HotKeyLetter::kResolved);
  ASSERT_EQ(resolved.size(), 3u);
  EXPECT_EQ(resolved[0].row, 6);
  EXPECT_EQ(resolved[0].col, 12);
  EXPECT_EQ(resolved[0].length, 6);
  EXPECT_EQ(resolved[0].key, 'H');  // the first non-blank of the text
  EXPECT_EQ(resolved[0].normal, 0x17);
  EXPECT_EQ(resolved[0].highlight, 0x71);
  EXPECT_EQ(resolved[0].target, "HELP    ");
  EXPECT_EQ(resolved[1].key, 'X');
  EXPECT_EQ(resolved[1].highlight, 0x4E);
  EXPECT_EQ(resolved[2].highlight, 0x79);  // 1F swapped, intensity kept

  auto stored = build_hot_spots(records, 5, 10, screen, platform::kDisplayColour, HotKeyLetter::kAsStored);
  EXPECT_EQ(stored[0].key, ' ');
  EXPECT_EQ(stored[1].key, 'x');

  // Under the monochrome mapping the derived highlight is mapped: 71 -> 70.
  auto mono = build_hot_spots(records, 5, 10, screen, platform::kDisplayMono, HotKeyLetter::kResolved);
  EXPECT_EQ(mono[0].highlight, 0x70);
  EXPECT_EQ(mono[1].highlight, 0x0F);  // 4E: intensity on another background
}

}  // namespace
}  // namespace kx::help
