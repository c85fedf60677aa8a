#include "app/model_lookup.h"

#include <gtest/gtest.h>

#include "app/catalog.h"
#include "app/voltage_menus.h"
#include "flow_fixture.h"
#include "runtime/runtime.h"

namespace kx::app {
namespace {

namespace key = platform::key;
using runtime::rt;
using testing::FlowTest;
using testing::ac_model;
using testing::dc_model;

class LookupTest : public FlowTest {
 protected:
  void SetUp() override {
    write({rec(ac_model("AC-1", {{'+', 5, 100}})), rec(ac_model("AC-3", {{'+', 12, 100}, {'-', 12, 100}}, 'L')),
           rec(ac_model("AC-5", {{'+', 5, 100}, {'+', 15, 100}, {'-', 15, 100}}))},
          {rec(dc_model("DC-1", 24, {{'+', 5, 100}})), rec(dc_model("DC-2", 48, {{'+', 12, 100}, {'-', 12, 100}}))});
    ASSERT_TRUE(s.ac_file.open().ok());
    ASSERT_TRUE(s.dc_file.open().ok());
    load_table(s.ac_file, s.ac_table);
    load_table(s.dc_file, s.dc_table);
    alert_esc();
    s.want_tech = "Switcher";
  }
};

// A number found takes the model's outputs and technology letter (the rest of the word
// stays); the table stays on the model's entry.
TEST_F(LookupTest, FoundAcModelGivesItsCriteria) {
  text(" ac-3");
  keys({key::kEnter});
  s.type_choice = CatalogKind::kAc;
  get_model(s);
  EXPECT_EQ(s.entered_model, "AC-3           ");
  EXPECT_EQ(s.want_count, 2);
  EXPECT_EQ(s.want_tech, "Lwitcher");
  EXPECT_EQ(s.want_output[0], (WantOutput{'+', 12}));
  EXPECT_EQ(s.want_output[1], (WantOutput{'-', 12}));
  EXPECT_EQ(s.ac_table.position(), 2);
}

TEST_F(LookupTest, FoundDcModelGivesItsInputVoltage) {
  text("DC-2");
  keys({key::kEnter});
  s.type_choice = CatalogKind::kDc;
  get_model(s);
  EXPECT_EQ(s.entered_model, "DC-2           ");
  EXPECT_EQ(requested_input(s), 48);
  EXPECT_EQ(s.want_count, 2);
  EXPECT_EQ(s.dc_table.position(), 2);
}

// Not found: the list would open at AC-3, but a catalog shorter than a page is shown from
// its start, the bar on row 1; Enter chooses the entry under the bar, whose record is read
// from the data file.
TEST_F(LookupTest, NotFoundListChoosesTheModelUnderTheBar) {
  text("AC-2");
  keys({key::kEnter, key::kDown, key::kDown, key::kEnter});  // AC-1, then two rows down: AC-5
  s.type_choice = CatalogKind::kAc;
  get_model(s);
  EXPECT_EQ(s.entered_model, "AC-5           ");
  EXPECT_EQ(s.want_count, 3);
  EXPECT_EQ(s.want_output[2], (WantOutput{'-', 15}));
  EXPECT_EQ(s.ac_table.position(), 3);
  EXPECT_EQ(s.ac_file.pointer(), 3u);
}

// A damaged record whose OUTS claims more outputs than the record holds gives no more
// criteria than there are outputs.
TEST_F(FlowTest, OutputCountBeyondTheRecordIsCut) {
  AcRecord ac = ac_model("AC-9", {{'+', 5, 100}});
  ac.set_outs(9);
  DcRecord dc = dc_model("DC-9", 12, {{'+', 5, 100}});
  dc.set_outs(7);
  write({rec(ac)}, {rec(dc)});
  ASSERT_TRUE(s.ac_file.open().ok());
  ASSERT_TRUE(s.dc_file.open().ok());
  load_table(s.ac_file, s.ac_table);
  load_table(s.dc_file, s.dc_table);
  alert_esc();
  text("AC-9");
  keys({key::kEnter});
  s.type_choice = CatalogKind::kAc;
  get_model(s);
  EXPECT_EQ(s.want_count, kAcOutputs);
  text("DC-9");
  keys({key::kEnter});
  s.type_choice = CatalogKind::kDc;
  get_model(s);
  EXPECT_EQ(s.want_count, kDcOutputs);
}

TEST_F(LookupTest, EscAndBlankLeaveTheModelBlank) {
  s.type_choice = CatalogKind::kAc;
  text("AC-1");
  keys({key::kEsc});
  get_model(s);
  EXPECT_EQ(rt().keycode, key::kEsc);
  EXPECT_EQ(s.entered_model, std::string(15, ' '));

  keys({key::kEnter});
  get_model(s);
  EXPECT_EQ(s.entered_model, std::string(15, ' '));

  // Esc in the not-found list goes back to the entry, the typed number still there; Esc
  // on the entry then gives up.
  text("ZZ");
  keys({key::kEnter, key::kEsc, key::kEsc});
  get_model(s);
  EXPECT_EQ(s.entered_model, std::string(15, ' '));
  EXPECT_EQ(backend.beeps().size(), 0u);
}

// A list with nothing to choose beeps and goes back to the entry with the typed number,
// as Esc does: here PgUp reaches a page of blank model numbers (they sort first).
TEST_F(FlowTest, PageOfBlankNumbersGoesBackToTheEntry) {
  std::vector<storage::testing::TestRecord> ac;
  for (int i = 0; i < 13; ++i) ac.push_back(rec(ac_model("", {{'+', 5, 100}})));
  ac.push_back(rec(ac_model("AC-1", {{'+', 5, 100}})));
  ac.push_back(rec(ac_model("AC-2", {{'+', 5, 100}})));
  write(ac, {rec(dc_model("DC-1", 24, {{'+', 5, 100}}))});
  ASSERT_TRUE(s.ac_file.open().ok());
  load_table(s.ac_file, s.ac_table);
  alert_esc();
  s.type_choice = CatalogKind::kAc;
  text("AC-0");
  keys({key::kEnter, key::kPgUp});
  backend.snap();
  keys({key::kEsc});
  get_model(s);
  EXPECT_EQ(beeps(), 1u);
  ASSERT_EQ(backend.snapshots().size(), 1u);
  EXPECT_EQ(backend.snapshots()[0].text[16].substr(25, 20), "enter it here: AC-0 ");
  EXPECT_EQ(s.entered_model, std::string(15, ' '));
}

}  // namespace
}  // namespace kx::app
