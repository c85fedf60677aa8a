// The search library run on a kind that is not in the registry: the test-only inverter
// kind (tests/app/inverter_kind.h, DC in, AC out, four outputs, the battery voltage as its
// own criterion) with its search descriptor (tests/search/inverter_search_kind.h), over a
// small in-memory table. Both lists and the near misses, why-not, the shared watts filter,
// two sort keys and the three writers (table, CSV, JSON) go through the same templates a
// registry kind's catalog goes through (search/list_table.h, search/kind_rows.h).
//
// The third kind touched four files, none copied: tests/app/inverter_kind.h (the app
// descriptor, the matching's test), tests/app/inverter_kind_test.cpp (the matching),
// tests/search/inverter_search_kind.h (its SearchKind) and this test; nothing in app/,
// search/ or the build names it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "search/kind_rows.h"
#include "search/list_table.h"
#include "search/output.h"
#include "tests/search/inverter_search_kind.h"

namespace kx::search {
namespace {

using app::testing::InverterKind;
using app::testing::InverterRecord;
using Entry = InverterKind::Entry;

struct Inverter {
  std::string model;
  int battery;
  std::vector<app::Output> outs;  // ratings in hundredths of an ampere
  std::string watts;
  char waveform = 'S';
};

// In the table's order: ascending model number.
const std::vector<Inverter> kCatalog = {
    {"A-1", 12, {{'+', 120, 1000}, {'+', 120, 300}}, "300"},
    {"B-2", 24, {{'+', 120, 2000}}, "100"},
    {"C-3", 12, {{'+', 120, 200}, {'+', 230, 100}, {'+', 120, 800}, {'-', 120, 100}}, "200", 'M'},
    {"D-4", 12, {{'+', 230, 300}}, "50"},
    {"E-5", 12, {{'+', 120, 100}}, "150"},
    {"F-6", 12, {{'+', 120, 500}}, "80", 'M'},
};

std::vector<Entry> table_of(const std::vector<Inverter>& models) {
  std::vector<Entry> t;
  for (size_t i = 0; i < models.size(); ++i) {
    const Inverter& m = models[i];
    InverterRecord r;
    r.set_model(m.model);
    r.set_battery(m.battery);
    for (int k = 1; k <= app::testing::kInverterOutputs; ++k) r.set_output(k, {' ', 0, 0});
    for (size_t k = 0; k < m.outs.size(); ++k) r.set_output(static_cast<int>(k) + 1, m.outs[k]);
    r.set_outs(static_cast<int>(m.outs.size()));
    r.set_rating_unit("A");
    r.set_waveform(m.waveform);
    r.set_watts(m.watts);
    t.emplace_back(static_cast<int32_t>(i) + 1, r.bytes());
  }
  return t;
}

ListRequest asked(bool near_misses, SortKey sort = SortKey::kWatts, const Filters& filters = {},
                  std::optional<int64_t> limit = std::nullopt) {
  ListRequest r;
  r.near_misses = near_misses;
  r.sort = sort;
  r.filters = filters;
  r.limit = limit;
  return r;
}

// A search of 12 V inverters for one +120 V output.
class InverterSearch : public ::testing::Test {
 protected:
  InverterSearch() {
    request_.battery_volts = 12;
    request_.want_count = 1;
    request_.want_output[0] = {'+', 120};
    criteria_.want_count = 1;
    criteria_.outs.push_back({'+', 120, std::nullopt, "+120"});
  }

  Listing list(const ListRequest& r) const {
    return list_table<InverterKind>({table_, &runtime::default_tables()}, request_, criteria_, r);
  }
  std::vector<std::string> models(const std::vector<Row>& rows) const {
    std::vector<std::string> out;
    for (const Row& row : rows) out.push_back(runtime::trim_right(std::string(table_[static_cast<size_t>(row.entry - 1)].key())));
    return out;
  }
  // The listing written in format f, the messages after a line "--".
  std::string written(const Listing& l, Format f, bool near_misses) const {
    Request o;
    o.format = f;
    o.near_misses = near_misses;
    // C-3's memo comes from the table's own function.
    const KindTable<InverterKind> table{table_, &runtime::default_tables(),
                                        [](int64_t entry) { return std::string_view(entry == 3 ? "rack mount" : ""); }};
    const KindRows<InverterKind> rows(table, request_);
    std::ostringstream out, err;
    write_rows(out, err, rows, {o, criteria_, l, l.why_not ? &*l.why_not : nullptr});
    return out.str() + (err.str().empty() ? "" : "--\n" + err.str());
  }

  const std::vector<Entry> table_ = table_of(kCatalog);
  InverterKind::Request request_;
  Criteria criteria_;
};

TEST_F(InverterSearch, ListsNearMissesFiltersAndSorts) {
  Filters watts;
  watts.watts_min = 100;
  watts.watts_max = 250;
  watts.watts_text = "100-250";
  struct Case {
    const char* name;
    ListRequest r;
    std::vector<std::string> exact, alternate, near;
  } cases[] = {
      // The selector's order, ascending watts. B-2 runs from 24 V and D-4 has no +120 V:
      // each fails one rule, a near miss.
      {"watts order", asked(true), {"F-6", "E-5"}, {"C-3", "A-1"}, {"D-4", "B-2"}},
      {"by model", asked(false, SortKey::kModel), {"E-5", "F-6"}, {"A-1", "C-3"}, {}},
      // The rating of the output serving +120 V, highest first: A-1's first output (10 A)
      // before C-3's (2 A).
      {"by current", asked(false, SortKey::kCurrent), {"F-6", "E-5"}, {"A-1", "C-3"}, {}},
      {"watts 100-250", asked(false, SortKey::kWatts, watts), {"E-5"}, {"C-3"}, {}},
      // D-4 is filtered out; B-2 meets the filter and fails its battery: a near miss still.
      {"watts 100-250 by model", asked(true, SortKey::kModel, watts), {"E-5"}, {"C-3"}, {"B-2"}},
      {"limit 1", asked(false, SortKey::kWatts, {}, 1), {"F-6"}, {"C-3"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Listing l = list(c.r);
    EXPECT_EQ(models(l.exact), c.exact);
    EXPECT_EQ(models(l.alternate), c.alternate);
    EXPECT_EQ(models(l.near_misses), c.near);
  }
  const Listing l = list(asked(false, SortKey::kWatts, {}, 1));
  EXPECT_EQ(l.exact_total, 2u);
  EXPECT_EQ(l.alternate_total, 2u);
}

TEST_F(InverterSearch, WhyNotTellsTheKindsOwnRuleAndTheFilters) {
  Filters watts;
  watts.watts_min = 100;
  watts.watts_text = "100-";
  struct Case {
    const char* model;
    Filters filters;
    std::string line;
  } cases[] = {
      {"B-2", {}, "B-2: not listed: battery 24 V, 12 V asked"},
      {"D-4", {}, "D-4: not listed: no free output for +120 (requested output 1)"},
      {"F-6", watts, "F-6: not listed: watts 80, 100- asked"},
      {"a-1", {}, "A-1: alternate list, position 2"},
      {"X-9", {}, "X-9: not in the catalog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ListRequest r = asked(false, SortKey::kWatts, c.filters);
    r.why_not = c.model;
    const Listing l = list(r);
    ASSERT_TRUE(l.why_not);
    EXPECT_EQ(why_not_line(*l.why_not), c.line);
  }
}

TEST_F(InverterSearch, EachWriterWritesTheKindsRows) {
  const Listing l = list(asked(true));
  // The kind's cells: Battery before the requested output, Wave after it (and after the
  // alternates' output count); no Page.
  EXPECT_EQ(written(l, Format::kTable, true), R"(Exact match list: 2 models
Model Number  Watts  Battery  +120  Wave
F-6           00080     12 V    5A  modified
E-5           00150     12 V    1A  sine

Alternate list: 2 models
Model Number  Watts  Battery  +120  Outs  Wave
C-3           00200     12 V    2A     4  modified
A-1           00300     12 V   10A     2  sine

Near misses: 2 models
Model Number  Watts  Battery  +120  Outs  Wave  Rule
D-4           00050     12 V           1  sine  no free output for +120 (requested output 1)
B-2           00100     24 V   20A     1  sine  battery 24 V, 12 V asked
)");
  // The kind's columns, its four outputs each a POLARITY, VOLTS and RATING.
  EXPECT_EQ(written(l, Format::kCsv, true),
            R"(LIST,POSITION,MODEL,BATTERY,POLARITY1,VOLTS1,RATING1,POLARITY2,VOLTS2,RATING2,POLARITY3,VOLTS3,RATING3,POLARITY4,VOLTS4,RATING4,OUTS,RATING_UNIT,WAVEFORM,WATTS,COMMENTS,RULE
exact,1,F-6,12,+,120,5.00,,,,,,,,,,1,A,M,80,,
exact,2,E-5,12,+,120,1.00,,,,,,,,,,1,A,S,150,,
alternate,1,C-3,12,+,120,2.00,+,230,1.00,+,120,8.00,-,120,1.00,4,A,M,200,rack mount,
alternate,2,A-1,12,+,120,10.00,+,120,3.00,,,,,,,2,A,S,300,,
near-miss,1,D-4,12,+,230,3.00,,,,,,,,,,1,A,S,50,,no free output for +120 (requested output 1)
near-miss,2,B-2,24,+,120,20.00,,,,,,,,,,1,A,S,100,,"battery 24 V, 12 V asked"
)");
  // The kind's criterion in the query ("battery"), its name as the catalog's.
  const std::string none = R"J("POLARITY2":null,"VOLTS2":null,"RATING2":null,)J";
  const std::string none3 = R"J("POLARITY3":null,"VOLTS3":null,"RATING3":null,"POLARITY4":null,"VOLTS4":null,"RATING4":null,)J";
  EXPECT_EQ(written(l, Format::kJson, true),
            R"J({
  "query": {"catalog":"iv","battery":12,"outputs":[{"polarity":"+","volts":120}],"list":"both","limit":null,"exact_total":2,"alternate_total":2,"near_total":2},
  "exact": [
    {"position":1,"MODEL":"F-6","BATTERY":12,"POLARITY1":"+","VOLTS1":120,"RATING1":5.0,)J" + none + none3 +
                R"J("OUTS":1,"RATING_UNIT":"A","WAVEFORM":"M","WATTS":"80","COMMENTS":"","outputs":[{"polarity":"+","volts":120,"rating":5.0,"unit":"A"}],"served_by":[1]},
    {"position":2,"MODEL":"E-5","BATTERY":12,"POLARITY1":"+","VOLTS1":120,"RATING1":1.0,)J" + none + none3 +
                R"J("OUTS":1,"RATING_UNIT":"A","WAVEFORM":"S","WATTS":"150","COMMENTS":"","outputs":[{"polarity":"+","volts":120,"rating":1.0,"unit":"A"}],"served_by":[1]}
  ],
  "alternate": [
    {"position":1,"MODEL":"C-3","BATTERY":12,"POLARITY1":"+","VOLTS1":120,"RATING1":2.0,"POLARITY2":"+","VOLTS2":230,"RATING2":1.0,"POLARITY3":"+","VOLTS3":120,"RATING3":8.0,"POLARITY4":"-","VOLTS4":120,"RATING4":1.0,"OUTS":4,"RATING_UNIT":"A","WAVEFORM":"M","WATTS":"200","COMMENTS":"rack mount","outputs":[{"polarity":"+","volts":120,"rating":2.0,"unit":"A"},{"polarity":"+","volts":230,"rating":1.0,"unit":"A"},{"polarity":"+","volts":120,"rating":8.0,"unit":"A"},{"polarity":"-","volts":120,"rating":1.0,"unit":"A"}],"served_by":[1]},
    {"position":2,"MODEL":"A-1","BATTERY":12,"POLARITY1":"+","VOLTS1":120,"RATING1":10.0,"POLARITY2":"+","VOLTS2":120,"RATING2":3.0,)J" + none3 +
                R"J("OUTS":2,"RATING_UNIT":"A","WAVEFORM":"S","WATTS":"300","COMMENTS":"","outputs":[{"polarity":"+","volts":120,"rating":10.0,"unit":"A"},{"polarity":"+","volts":120,"rating":3.0,"unit":"A"}],"served_by":[1]}
  ],
  "near_misses": [
    {"position":1,"MODEL":"D-4","BATTERY":12,"POLARITY1":"+","VOLTS1":230,"RATING1":3.0,)J" + none + none3 +
                R"J("OUTS":1,"RATING_UNIT":"A","WAVEFORM":"S","WATTS":"50","COMMENTS":"","outputs":[{"polarity":"+","volts":230,"rating":3.0,"unit":"A"}],"served_by":[null],"rule":"no free output for +120 (requested output 1)"},
    {"position":2,"MODEL":"B-2","BATTERY":24,"POLARITY1":"+","VOLTS1":120,"RATING1":20.0,)J" + none + none3 +
                R"J("OUTS":1,"RATING_UNIT":"A","WAVEFORM":"S","WATTS":"100","COMMENTS":"","outputs":[{"polarity":"+","volts":120,"rating":20.0,"unit":"A"}],"served_by":[1],"rule":"battery 24 V, 12 V asked"}
  ]
}
)J");

}

}  // namespace
}  // namespace kx::search
