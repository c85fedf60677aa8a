// kxfind's lists gathered two ways over the same catalog: from the loaded table (model
// look-ups) and from a scan in chunks (ac and dc). Over catalogs of more than two chunks,
// with equal watts and equal numbers across the chunks' borders, a limit, near misses and
// a --why-not model in the last chunk, the two give the same lists, totals and account.
#include "search/query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/paged_list.h"
#include "tests/tools/kxfind_fixture.h"
#include "search/suggestions.h"
#include "tools/kxfind/arguments.h"

namespace kx::search {
namespace {

using namespace kx::search::testing;

constexpr size_t kModels = 2 * CatalogSource::kChunk + 1000;

// Models whose numbers repeat (about one in three is another's) and whose watts take a
// few values, so that the order of the lists rests on the ties across chunks.
template <class Model>
std::vector<Model> many_models() {
  std::mt19937 rng(7);
  const int volts[] = {5, 12, 15, 24};
  std::vector<Model> models(kModels);
  for (size_t i = 0; i < kModels; ++i) {
    Model& m = models[i];
    m.model = "M" + std::to_string(rng() % (kModels * 2 / 3));
    m.watts = std::to_string(1 + rng() % 40);
    const int outs = 1 + static_cast<int>(rng() % (std::is_same_v<Model, AcModel> ? 5 : 3));
    for (int k = 0; k < outs; ++k)
      m.outs.push_back({rng() % 3 ? '+' : '-', volts[rng() % 4], static_cast<int64_t>(50 + rng() % 1000)});
    if constexpr (std::is_same_v<Model, AcModel>) m.tech = rng() % 4 ? 'S' : 'L';
    else m.input = rng() % 2 ? 24 : 48;
  }
  return models;
}

// A list with its rows named by model number (the two ways number entries differently).
struct Named {
  std::string model;
  std::vector<int> served;
  std::string rule;
  bool operator==(const Named&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Named& n) { return os << n.model << " " << n.rule; }

// A listing with its rows named by model number (the two ways number entries differently).
struct Lists {
  size_t exact_total = 0, alternate_total = 0, near_total = 0;
  std::vector<Named> exact, alternate, near_misses;
  std::optional<WhyNot> why_not;
};

Lists named(CatalogSource& s, const Listing& l) {
  auto rows = [&](const std::vector<Row>& rows) {
    std::vector<Named> out;
    for (const Row& r : rows) out.push_back({model_of(s, r.entry), {r.served_by.begin(), r.served_by.end()}, r.rule});
    return out;
  };
  return {l.exact_total, l.alternate_total, l.near_total, rows(l.exact), rows(l.alternate), rows(l.near_misses),
          l.why_not};
}

class KxfindScanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    write_catalog(dir_->path(), many_models<AcModel>());
    write_catalog(dir_->path(), many_models<DcModel>());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // The lists both ways for the options of an ac or dc command.
  static void expect_same(const std::vector<std::string>& args) {
    const kxfind::ParseResult p = kxfind::parse_options(args);
    ASSERT_TRUE(p.ok) << p.error;
    const Request& o = p.options.request;
    const Criteria& c = o.criteria;
    const ListRequest r = list_request(o);
    // One at a time: a catalog is open once in a process.
    std::string problem;
    Lists a, b;
    {
      CatalogSource loaded(c.kind);
      ASSERT_FALSE(failed(loaded.load(dir_->str()), problem)) << problem;
      a = named(loaded, list_models(loaded, c, r));
    }
    {
      CatalogSource scanned(c.kind);
      Listing l;
      const runtime::Status s = scan_models(scanned, dir_->str(), c, r, l);
      ASSERT_TRUE(s.ok()) << s.reason;
      b = named(scanned, l);
    }
    EXPECT_EQ(a.exact.size(), static_cast<size_t>(*o.limit));
    EXPECT_GT(a.exact_total, a.exact.size()) << "the limit cuts the exact list";
    EXPECT_GT(a.near_total, 0u);
    EXPECT_EQ(a.exact_total, b.exact_total);
    EXPECT_EQ(a.alternate_total, b.alternate_total);
    EXPECT_EQ(a.near_total, b.near_total);
    EXPECT_EQ(a.exact, b.exact);
    EXPECT_EQ(a.alternate, b.alternate);
    EXPECT_EQ(a.near_misses, b.near_misses);
    ASSERT_TRUE(a.why_not && b.why_not);
    EXPECT_TRUE(a.why_not->found);
    EXPECT_EQ(a.why_not->reasons, b.why_not->reasons);
    EXPECT_EQ(a.why_not->listed, b.why_not->listed);
  }
  static TempDir* dir_;
};
TempDir* KxfindScanTest::dir_ = nullptr;

TEST_F(KxfindScanTest, AcListsAreTheLoadedTables) {
  const std::string last = many_models<AcModel>().back().model;
  expect_same({"ac", "--tech", "S", "--out", "+5", "--out", "+12@2A", "--limit", "100", "--near-misses",
               "--why-not", last});
}

TEST_F(KxfindScanTest, DcListsAreTheLoadedTables) {
  const std::string last = many_models<DcModel>().back().model;
  expect_same({"dc", "--input", "24", "--out", "+12", "--limit", "200", "--near-misses", "--why-not", last});
}

// Filters and sorting, across the chunks' borders: equal models by the sort key (the
// currents take few values) and equal numbers keep the selector's order both ways.
TEST_F(KxfindScanTest, FilteredAndSortedListsAreTheLoadedTables) {
  const std::string last = many_models<AcModel>().back().model;
  expect_same({"ac", "--tech", "S", "--out", "+5", "--watts", "10-30", "--sort", "current", "--limit", "150",
               "--near-misses", "--why-not", last});
  expect_same({"dc", "--input", "24", "--out", "+12", "--watts", "-35", "--sort", "model", "--limit", "150",
               "--near-misses", "--why-not", many_models<DcModel>().back().model});
}

// kxfind model over the same catalog, whose key file has several levels: the number found
// through the key file and the lists scanned are what the loaded table gives.
class KxfindKeyedLookUpTest : public KxfindScanTest {
 protected:
  static void expect_same_look_up(const std::vector<std::string>& args) {
    const kxfind::ParseResult p = kxfind::parse_options(args);
    ASSERT_TRUE(p.ok) << p.error;
    const Request& o = p.options.request;
    const ListRequest r = list_request(o);
    const app::CatalogKind kind = o.kind == app::CatalogKind::kDc ? app::CatalogKind::kDc : app::CatalogKind::kAc;
    std::string problem;
    Lists a, b;
    {
      CatalogSource loaded(kind);
      ASSERT_FALSE(failed(loaded.load(dir_->str()), problem)) << problem;
      const std::optional<int64_t> e = find_entry(loaded, o.model);
      ASSERT_TRUE(e) << o.model;
      a = named(loaded, list_models(loaded, criteria_from_model(loaded, *e), r));
    }
    {
      CatalogSource keyed(kind);
      ASSERT_FALSE(failed(keyed.open_for_lookup(dir_->str()), problem)) << problem;
      ASSERT_TRUE(keyed.key_lookup_usable());
      std::optional<int64_t> e;
      ASSERT_FALSE(failed(keyed.find_by_key(model_key(o.model, keyed.tables()), typed_model_key(o.model), e), problem)) << problem;
      ASSERT_TRUE(e) << o.model;
      Listing l;
      const runtime::Status s = scan_lookup(keyed, dir_->str(), criteria_from_model(keyed, *e), r, l);
      ASSERT_TRUE(s.ok()) << s.reason;
      b = named(keyed, l);
    }
    ASSERT_FALSE(a.exact.empty());
    EXPECT_EQ(a.exact.front().model, b.exact.front().model);
    EXPECT_EQ(a.exact_total, b.exact_total);
    EXPECT_EQ(a.alternate_total, b.alternate_total);
    EXPECT_EQ(a.near_total, b.near_total);
    EXPECT_EQ(a.exact, b.exact);
    EXPECT_EQ(a.alternate, b.alternate);
    EXPECT_EQ(a.near_misses, b.near_misses);
    ASSERT_EQ(a.why_not.has_value(), b.why_not.has_value());
    if (a.why_not) {
      EXPECT_EQ(a.why_not->found, b.why_not->found);
      EXPECT_EQ(a.why_not->reasons, b.why_not->reasons);
      EXPECT_EQ(a.why_not->listed, b.why_not->listed);
    }
  }

  // The not-found page and the suggestions of a number in neither catalog, both ways.
  static void expect_same_not_found(const std::string& typed) {
    std::string problem;
    std::vector<std::vector<std::string>> a;
    std::vector<std::string> a_suggested;
    {
      std::vector<std::unique_ptr<CatalogSource>> loaded;
      for (app::CatalogKind kind : {app::CatalogKind::kAc, app::CatalogKind::kDc}) {
        loaded.push_back(std::make_unique<CatalogSource>(kind));
        ASSERT_FALSE(failed(loaded.back()->load(dir_->str()), problem)) << problem;
        ASSERT_FALSE(find_entry(*loaded.back(), typed)) << typed;
        std::vector<std::string> models;
        for (int64_t e : nearby_entries(*loaded.back(), typed)) models.push_back(model_of(*loaded.back(), e));
        a.push_back(models);
      }
      a_suggested = suggest_models(loaded, typed);
    }
    std::vector<std::vector<std::string>> b;
    std::vector<std::string> b_suggested;
    {
      std::vector<std::unique_ptr<CatalogSource>> keyed;
      for (app::CatalogKind kind : {app::CatalogKind::kAc, app::CatalogKind::kDc}) {
        keyed.push_back(std::make_unique<CatalogSource>(kind));
        ASSERT_FALSE(failed(keyed.back()->open_for_lookup(dir_->str()), problem)) << problem;
        std::optional<int64_t> e;
        ASSERT_FALSE(failed(keyed.back()->find_by_key(model_key(typed, keyed.back()->tables()), typed_model_key(typed), e),
                            problem))
            << problem;
        EXPECT_FALSE(e) << typed;
      }
      const runtime::Status s = scan_not_found(keyed, dir_->str(), typed, b, b_suggested);
      ASSERT_TRUE(s.ok()) << s.reason;
    }
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].size(), static_cast<size_t>(app::kNotFoundRows)) << typed;
    EXPECT_EQ(a, b) << typed;
    EXPECT_EQ(a_suggested, b_suggested) << typed;
  }

  // The catalog's AC numbers in the table's order.
  static std::vector<std::string> sorted_numbers() {
    std::vector<std::string> numbers;
    for (const AcModel& m : many_models<AcModel>()) numbers.push_back(m.model);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
  }
};

TEST_F(KxfindKeyedLookUpTest, TheKeyFileHasSeveralLevels) {
  storage::CatalogAccess access(app::ac_declaration(), dir_->str());
  ASSERT_TRUE(access.open().ok());
  EXPECT_GE(access.file().key(0).header().levels, 3);
}

TEST_F(KxfindKeyedLookUpTest, FoundModelsListAsFromTheLoadedTable) {
  const std::vector<AcModel> ac = many_models<AcModel>();
  const std::vector<DcModel> dc = many_models<DcModel>();
  // The first and the last record, one in the middle chunk; a number held several times
  // (the looked-up one is the first of them); typed in lower case.
  std::map<std::string, int> held;
  for (const AcModel& m : ac) ++held[m.model];
  const auto repeated = std::find_if(held.begin(), held.end(), [](const auto& h) { return h.second >= 3; });
  ASSERT_NE(repeated, held.end());
  for (const std::string& number : {ac.front().model, ac.back().model, ac[CatalogSource::kChunk + 17].model,
                                    repeated->first, std::string("m") + ac[5].model.substr(1)})
    expect_same_look_up({"model", number, "--type", "ac", "--near-misses", "--limit", "40", "--why-not", number});
  expect_same_look_up({"model", ac[3].model, "--type", "ac", "--why-not", ac.back().model, "--sort", "model"});
  expect_same_look_up({"model", dc.back().model, "--type", "dc", "--near-misses", "--why-not", dc.front().model});
}

TEST_F(KxfindKeyedLookUpTest, NotFoundPageAsFromTheLoadedTable) {
  const std::vector<std::string> numbers = sorted_numbers();
  // Before every number, among them, just after the one fifth from the end (the page
  // clamped to the last 13), after all of them; numbers close to held ones for the
  // suggestions.
  for (const std::string& typed : {std::string("A"), std::string("M5!"), numbers[numbers.size() - 5] + "!",
                                   std::string("ZZZ"), numbers[100] + "0", std::string("M1-2-3")})
    expect_same_not_found(typed);
}

}  // namespace
}  // namespace kx::search
