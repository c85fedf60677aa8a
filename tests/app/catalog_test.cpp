#include "app/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/match.h"
#include "flow_fixture.h"

namespace kx::app {
namespace {

using testing::FlowTest;
using testing::ac_model;
using testing::dc_model;
using testing::kWattsTexts;

std::vector<std::pair<std::string, int32_t>> order(auto& table) {
  std::vector<std::pair<std::string, int32_t>> out;
  for (const auto& e : table.view()) out.emplace_back(runtime::trim_right(e.model()), e.recno);
  return out;
}

// An entry takes a whole record as it is, and a short one zero-filled: an entry taken again
// (a scan reuses its entries) keeps nothing of the record before.
TEST(CatalogEntry, TakesTheRecordZeroFillingAShortOne) {
  std::vector<uint8_t> whole(kAcRecordLength + 3, 'X');
  std::copy_n("MODEL-1        ", kModelLength, whole.begin());
  AcEntry e(7, whole);
  EXPECT_EQ(e.recno, 7);
  EXPECT_EQ(e.key(), "MODEL-1        ");
  EXPECT_TRUE(std::equal(e.image.begin(), e.image.end(), whole.begin()));
  const std::vector<uint8_t> part = {'S', 'H', 'O', 'R', 'T'};
  e.take(9, part);
  EXPECT_EQ(e.recno, 9);
  EXPECT_EQ(e.key(), std::string_view("SHORT\0\0\0\0\0\0\0\0\0\0", kModelLength));
  EXPECT_TRUE(std::all_of(e.image.begin() + 5, e.image.end(), [](uint8_t b) { return b == 0; }));
}

// Each kind's entry holds the SORT_WATTS its WATTS text gives, where it fits the held bytes,
// and works it out from the image where it does not, or where it was taken without holding
// them; taken again, it gives the new record's.
TEST(CatalogEntry, HoldsTheWattsItsTextGives) {
  auto check = [](auto record, auto entry) {
    using Entry = decltype(entry);
    decltype(record) other;
    other.set_watts("321");
    for (const std::string& text : kWattsTexts) {
      SCOPED_TRACE("\"" + text + "\"");
      record.set_watts(text);
      const int64_t want = sort_watts(text.substr(0, kWattsLength));
      const Entry e(3, record.bytes());
      EXPECT_EQ(e.sort_watts(), want);
      EXPECT_EQ(e.held_watts, want < Entry::kWattsNotHeld ? want : Entry::kWattsNotHeld);
      Entry again(4, std::span<const uint8_t>(other.bytes()).first(Entry::kWattsAt + kWattsLength));
      EXPECT_EQ(again.sort_watts(), 321);
      again.take(5, record.bytes());
      EXPECT_EQ(again.sort_watts(), want);
      // Taken without holding its watts, an entry reads them from its image.
      again.take_unheld(8, other.bytes());
      EXPECT_EQ(again.sort_watts(), 321);
      again.take_unheld(9, record.bytes());
      EXPECT_EQ(again.held_watts, Entry::kWattsNotHeld);
      EXPECT_EQ(again.sort_watts(), want);
    }
    // A record cut short inside WATTS: the bytes past its end are zeros, which end the digits.
    record.set_watts("15000");
    EXPECT_EQ(Entry(6, std::span<const uint8_t>(record.bytes()).first(Entry::kWattsAt + 2)).sort_watts(), 15);
    EXPECT_EQ(Entry(7, std::span<const uint8_t>(record.bytes()).first(Entry::kWattsAt)).sort_watts(), 0);
    // An entry made empty and filled in byte by byte holds nothing, and reads the image.
    Entry filled;
    filled.image = record.bytes();
    EXPECT_EQ(filled.sort_watts(), 15000);
  };
  check(AcRecord(), AcEntry());
  check(DcRecord(), DcEntry());
}

// Live records enter in model order; equal models keep their record order; deleted
// records are skipped; letter case counts in the table (a lower-case letter sorts after
// the capitals), unlike in the file's key.
TEST_F(FlowTest, LoadOrdersByModelAndKeepsRecordOrderOfEqualModels) {
  write({rec(ac_model("B", {{'+', 5, 100}})), rec(ac_model("A", {{'+', 5, 100}})),
         rec(ac_model("B", {{'+', 12, 100}}), true), rec(ac_model("b", {{'+', 5, 100}})),
         rec(ac_model("B", {{'+', 15, 100}})), rec(ac_model("B", {{'+', 24, 100}}))},
        {rec(dc_model("D2", 12, {{'+', 5, 100}})), rec(dc_model("D1", 24, {{'+', 5, 100}}))});
  ASSERT_TRUE(s.ac_file.open().ok());
  ASSERT_TRUE(s.dc_file.open().ok());
  EXPECT_EQ(load_table(s.ac_file, s.ac_table), 5);
  EXPECT_EQ(load_table(s.dc_file, s.dc_table), 2);
  using V = std::vector<std::pair<std::string, int32_t>>;
  EXPECT_EQ(order(s.ac_table), (V{{"A", 2}, {"B", 1}, {"B", 5}, {"B", 6}, {"b", 4}}));
  EXPECT_EQ(order(s.dc_table), (V{{"D1", 2}, {"D2", 1}}));

  // Each entry's image is the whole record as stored.
  AcEntry e;
  ASSERT_TRUE(s.ac_table.get(3, e).ok());
  EXPECT_EQ(AcRecord(e.image).output(1), (Output{'+', 15, 100}));
}

}  // namespace
}  // namespace kx::app
