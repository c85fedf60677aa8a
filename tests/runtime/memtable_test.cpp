#include "runtime/memtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "errors_fixture.h"
#include "runtime/text.h"

namespace kx::runtime {
namespace {

// A model-number entry like the catalog index tables': the key and the order it was added.
struct ModelEntry {
  std::array<char, 15> model{};
  int32_t recno = 0;
  std::string_view key() const { return {model.data(), model.size()}; }
};

ModelEntry model_entry(std::string_view model, int32_t recno) {
  ModelEntry e;
  const std::string padded = pad(model, 15);
  std::copy(padded.begin(), padded.end(), e.model.begin());
  e.recno = recno;
  return e;
}

struct WattsEntry {
  int32_t sort_watts = 0;
  int32_t entry = 0;
  int32_t key() const { return sort_watts; }
};

class MemTableTest : public testing::RuntimeTest {
 protected:
  // The record numbers of the table's entries, by number.
  std::vector<int32_t> recnos() {
    std::vector<int32_t> out;
    ModelEntry e;
    for (long n = 1; n <= table.count(); ++n) {
      EXPECT_TRUE(table.get(n, e).ok());
      out.push_back(e.recno);
    }
    return out;
  }

  MemTable<ModelEntry> table;
};

TEST_F(MemTableTest, EntriesGoInKeyOrderAfterEqualKeys) {
  table.add(model_entry("B", 1));
  table.add(model_entry("A", 2));
  table.add(model_entry("C", 3));
  table.add(model_entry("B", 4));
  EXPECT_EQ(table.position(), 3) << "the entry added last is the second B";
  table.add(model_entry("A", 5));
  EXPECT_EQ(table.position(), 2);
  EXPECT_EQ(table.count(), 5);
  EXPECT_EQ(recnos(), (std::vector<int32_t>{2, 5, 1, 4, 3}));
}

// A settled table's const view is the table in key order and changes nothing, so threads
// may share it; read before the loader settled it, it refuses instead of sorting there.
TEST_F(MemTableTest, TheConstViewReadsOnlyASettledTable) {
  table.add(model_entry("B", 1));
  table.add(model_entry("A", 2));
  const MemTable<ModelEntry>& shared = table;
  EXPECT_FALSE(shared.settled());
  EXPECT_THROW(static_cast<void>(shared.view()), std::logic_error);
  table.settle();
  ASSERT_TRUE(shared.settled());
  const std::span<const ModelEntry> v = shared.view();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].recno, 2);
  EXPECT_EQ(v[1].recno, 1);
  // The const search finds what get_by_key finds, and leaves the position as it was.
  for (const char* key : {"A", "AA", "B", "C", ""}) {
    SCOPED_TRACE(key);
    const long position = table.position();
    bool equal = false;
    const long at = shared.first_at_least(pad(key, 15), equal);
    EXPECT_EQ(table.position(), position);
    ModelEntry e;
    const bool found = table.get_by_key(pad(key, 15), e).ok();
    EXPECT_EQ(equal, found);
    EXPECT_EQ(at, table.position());
  }
  table.add(model_entry("C", 3));
  EXPECT_THROW(static_cast<void>(shared.view()), std::logic_error);
  bool equal = false;
  EXPECT_THROW(static_cast<void>(shared.first_at_least(pad("C", 15), equal)), std::logic_error);
}

TEST_F(MemTableTest, AddingAfterReadingKeepsEqualKeysInTheOrderAdded) {
  table.add(model_entry("M", 1));
  table.add(model_entry("Z", 2));
  EXPECT_EQ(recnos(), (std::vector<int32_t>{1, 2}));
  table.add(model_entry("M", 3));
  table.add(model_entry("A", 4));
  table.add(model_entry("M", 5));
  EXPECT_EQ(table.position(), 4);
  EXPECT_EQ(recnos(), (std::vector<int32_t>{4, 1, 3, 5, 2}));
}

// Many adds mixed with reads give the order of one stable sort of everything added.
// The record numbers of the entries in the order of a stable sort by key.
std::vector<int32_t> stable_sorted_recnos(std::vector<ModelEntry> added) {
  std::stable_sort(added.begin(), added.end(),
                   [](const ModelEntry& a, const ModelEntry& b) { return compare_text(a.key(), b.key()) < 0; });
  std::vector<int32_t> out;
  for (const ModelEntry& a : added) out.push_back(a.recno);
  return out;
}

TEST_F(MemTableTest, MatchesAStableSortOfEverythingAdded) {
  std::mt19937 random(7);
  std::vector<ModelEntry> added;
  for (int32_t i = 1; i <= 2000; ++i) {
    std::string model(1 + random() % 3, ' ');
    for (char& c : model) c = static_cast<char>('A' + random() % 4);
    added.push_back(model_entry(model, i));
    table.add(added.back());
    if (random() % 50 == 0) {
      ModelEntry e;
      EXPECT_TRUE(table.get(1 + static_cast<long>(random() % static_cast<unsigned>(table.count())), e).ok());
    } else if (random() % 70 == 0) {
      const auto key = added.back().key();
      long expected = 0;
      for (const ModelEntry& a : added) expected += compare_text(a.key(), key) <= 0;
      ASSERT_EQ(table.position(), expected);
    }
  }
  EXPECT_EQ(recnos(), stable_sorted_recnos(added));
}

// A whole load added before the first read (the first sort puts the entries in order where
// they stand): the order of a stable sort, and the last entry added is the current one.
TEST_F(MemTableTest, FirstSortOfAWholeLoadMatchesAStableSort) {
  std::mt19937 random(11);
  std::vector<ModelEntry> added;
  for (int32_t i = 1; i <= 5000; ++i) {
    std::string model(1 + random() % 4, ' ');
    for (char& c : model) c = static_cast<char>('A' + random() % 5);
    added.push_back(model_entry(model, i));
    table.add(added.back());
  }
  const auto last = added.back().key();
  long last_at = 0;
  for (const ModelEntry& a : added) last_at += compare_text(a.key(), last) <= 0;
  EXPECT_EQ(table.position(), last_at);
  EXPECT_EQ(recnos(), stable_sorted_recnos(added));
}

TEST_F(MemTableTest, GetByNumberOutOfRangeLoadsNothing) {
  table.add(model_entry("A", 1));
  table.add(model_entry("B", 2));
  ModelEntry e;
  ASSERT_TRUE(table.get(2, e).ok());
  for (long n : {0L, 3L, -1L}) {
    ModelEntry untouched = model_entry("UNTOUCHED", 99);
    Status s = table.get(n, untouched);
    EXPECT_EQ(s.code, 30) << n;
    EXPECT_EQ(rt().last_error, 30);
    EXPECT_EQ(last_error_text(), "ENTRY NOT FOUND");
    EXPECT_EQ(untouched.recno, 99);
    EXPECT_EQ(table.position(), 2) << "the current entry stays";
  }
  ASSERT_TRUE(table.get(1, e).ok());
  EXPECT_EQ(rt().last_error, 0);
  EXPECT_EQ(e.recno, 1);
  EXPECT_EQ(table.position(), 1);
}

TEST_F(MemTableTest, GetByKey) {
  for (auto [model, recno] : {std::pair{"B", 1}, {"D", 2}, {"B", 3}, {"F", 4}}) table.add(model_entry(model, recno));
  // Table: B(1) B(3) D(2) F(4).
  const struct {
    const char* value;
    bool found;
    long position;
    int32_t recno;
  } cases[] = {
      {"B", true, 1, 1},          // the first of the equal keys
      {"B       ", true, 1, 1},   // trailing blanks do not count
      {"D", true, 3, 2},
      {"F", true, 4, 4},
      {"A", false, 1, 0},         // before every key
      {"C", false, 3, 0},         // the first greater entry
      {"BA", false, 3, 0},
      {"b", false, 0, 0},         // letter case counts; above every upper-case key
      {"G", false, 0, 0},         // greater than every key
      {"", false, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ModelEntry e = model_entry("UNTOUCHED", 99);
    Status s = table.get_by_key(c.value, e);
    EXPECT_EQ(s.ok(), c.found);
    EXPECT_EQ(rt().last_error, c.found ? 0 : 30);
    EXPECT_EQ(table.position(), c.position);
    EXPECT_EQ(e.recno, c.found ? c.recno : 99);
  }
}

TEST_F(MemTableTest, GetByKeyInAnEmptyTable) {
  ModelEntry e;
  EXPECT_EQ(table.get_by_key("A", e).code, 30);
  EXPECT_EQ(table.position(), 0);
}

TEST_F(MemTableTest, ComparesThroughTheCollatingTable) {
  Localisation loc;
  loc.collate = true;
  for (int c = 0; c < 256; ++c) loc.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) loc.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 'A');
  set_localisation(loc);
  table.add(model_entry("abc", 1));
  table.add(model_entry("ABC", 2));
  table.add(model_entry("ABB", 3));
  ModelEntry e;
  EXPECT_TRUE(table.get_by_key("Abc", e).ok());
  EXPECT_EQ(e.recno, 1);
  EXPECT_EQ(recnos(), (std::vector<int32_t>{3, 1, 2}));
}

// A table made with tables of its own is ordered and searched with them, whatever the
// tables in force when it sorts or searches.
TEST_F(MemTableTest, ATableWithItsOwnTablesIgnoresTheTablesInForce) {
  Localisation loc;
  loc.collate = true;
  for (int c = 0; c < 256; ++c) loc.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
  std::swap(loc.collating['A'], loc.collating['B']);
  const TextTables own(loc);
  MemTable<ModelEntry> t(own);
  t.add(model_entry("C1", 1));
  t.add(model_entry("A1", 2));
  t.add(model_entry("B1", 3));
  ModelEntry e;
  ASSERT_TRUE(t.get(1, e).ok());
  EXPECT_EQ(e.recno, 3);
  ASSERT_TRUE(t.get_by_key("A1", e).ok());
  EXPECT_EQ(e.recno, 2);
  EXPECT_EQ(t.position(), 2);
  // Entries added under other tables in force go in by the table's own.
  set_localisation(Localisation{});
  t.add(model_entry("A0", 4));
  t.add(model_entry("B0", 5));
  std::vector<int32_t> order;
  for (const ModelEntry& x : t.view()) order.push_back(x.recno);
  EXPECT_EQ(order, (std::vector<int32_t>{5, 3, 4, 2, 1}));
  EXPECT_EQ(t.get_by_key("A2", e).code, 30);
  EXPECT_EQ(t.position(), 5);
}

// A collating table that is the identity except for the bytes given their own values.
Localisation collating(std::initializer_list<std::pair<uint8_t, uint8_t>> changes) {
  Localisation loc;
  loc.collate = true;
  for (int c = 0; c < 256; ++c) loc.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
  for (auto [from, to] : changes) loc.collating[from] = to;
  return loc;
}

// A key shorter than another reads as blank-padded, so a byte that collates below the
// blank puts the longer key first.
TEST_F(MemTableTest, BytesBelowTheBlankSortBeforeAShorterKey) {
  const struct {
    const char* name;
    std::optional<Localisation> loc;
    std::vector<std::string> added;  // record numbers 1, 2, ... in this order
    std::vector<int32_t> order;
    const char* probe;
    bool found;
    long position;
  } cases[] = {
      {"\\x01 below the blank", std::nullopt, {"A", "A\x01", "A!"}, {2, 1, 3}, "A\x02", false, 2},
      {"a key of 9 bytes against one of 8", std::nullopt, {"ABCDEFGH", "ABCDEFGH\x01"}, {2, 1}, "ABCDEFGH", true, 2},
      {"\"-\" ranked below the blank", collating({{'-', 1}}), {"A", "A-1"}, {2, 1}, "A-0", false, 1},
      {"\"-\" ranked below the blank, exact", collating({{'-', 1}}), {"A", "A-1", "B"}, {2, 1, 3}, "A-1", true, 1},
      {"the blank ranked above letters", collating({{' ', 200}}), {"AB", "A"}, {1, 2}, "AZ", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_localisation(c.loc.value_or(Localisation{}));
    table.free();
    for (size_t i = 0; i < c.added.size(); ++i) table.add(model_entry(c.added[i], static_cast<int32_t>(i + 1)));
    EXPECT_EQ(recnos(), c.order);
    ModelEntry e;
    EXPECT_EQ(table.get_by_key(c.probe, e).ok(), c.found);
    EXPECT_EQ(table.position(), c.position);
  }
}

// Whatever the collating table, the table holds the order of a stable sort by
// compare_text, and a look-up lands on the first entry not less than the value.
TEST_F(MemTableTest, OrderIsTheComparisonsForEveryCollatingTable) {
  std::mt19937 random(11);
  Localisation reversed = collating({});
  for (int c = 0; c < 256; ++c) reversed.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(255 - c);
  Localisation shuffled = collating({});
  std::shuffle(shuffled.collating.begin(), shuffled.collating.end(), random);
  Localisation folded = collating({});
  for (int c = 0; c < 256; ++c) folded.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(c / 16);
  const std::vector<std::pair<const char*, std::optional<Localisation>>> tables = {
      {"collation off", std::nullopt},
      {"\"-\" and \".\" below the blank", collating({{'-', 2}, {'.', 1}})},
      {"reversed", reversed},
      {"shuffled", shuffled},
      {"many bytes to one value", folded},
  };
  static constexpr std::string_view kBytes{"\x00\x01 !-.0AZaz\xF1", 12};
  auto random_key = [&] {
    std::string k(1 + random() % 10, ' ');
    for (char& c : k) c = kBytes[random() % kBytes.size()];
    return k;
  };
  for (const auto& [name, loc] : tables) {
    SCOPED_TRACE(name);
    set_localisation(loc.value_or(Localisation{}));
    table.free();
    std::vector<ModelEntry> added;
    for (int32_t i = 1; i <= 3000; ++i) {
      added.push_back(model_entry(random_key(), i));
      table.add(added.back());
      if (random() % 300 == 0) table.position();  // sorts the entries added so far
    }
    std::stable_sort(added.begin(), added.end(),
                     [](const ModelEntry& a, const ModelEntry& b) { return compare_text(a.key(), b.key()) < 0; });
    std::vector<int32_t> expected;
    for (const ModelEntry& a : added) expected.push_back(a.recno);
    EXPECT_EQ(recnos(), expected);
    for (int probe = 0; probe < 300; ++probe) {
      const std::string value = random_key();
      const auto first = std::partition_point(added.begin(), added.end(), [&](const ModelEntry& a) {
        return compare_text(a.key(), value) < 0;
      });
      const bool found = first != added.end() && compare_text(first->key(), value) == 0;
      ModelEntry e;
      ASSERT_EQ(table.get_by_key(value, e).ok(), found) << value;
      ASSERT_EQ(table.position(), first == added.end() ? 0 : first - added.begin() + 1) << value;
      if (found) {
        ASSERT_EQ(e.recno, first->recno);
      }
    }
  }
}

// A large load sorted at once takes the radix passes over the varying bytes of the key
// prefixes: whatever the shape of the keys and the collating table, the order is that of a
// stable sort by compare_text, the entry added last is current, and later adds merge in.
TEST_F(MemTableTest, LargeFirstSortIsTheComparisonsOrder) {
  struct Shape {
    const char* name;
    std::string_view bytes;  // the bytes the varying positions take
    size_t fixed;            // leading bytes the same in every key
    size_t varying;          // then this many varying bytes
    size_t longest;          // keys cut to 1 to longest bytes (0: not cut)
    size_t stems = 0;        // when not 0: all but the last two varying bytes are one of
                             // this many stems
  };
  const Shape shapes[] = {
      {"model numbers: a prefix, then hex digits", "0123456789ABCDEF", 3, 8, 0},
      {"every byte varies (too wide to pack)", std::string_view("\x00\x01 !-.0AZaz\xF1\xFF", 14), 0, 15, 0},
      {"keys of any length up to 15", std::string_view("\x00\x01 !-.0AZaz\xF1", 12), 0, 15, 15},
      {"keys longer than the prefix, tying on it", "AB-", 14, 10, 0},
      {"all keys equal", "X", 0, 4, 0},
      {"a few stems too varied for one word, differing in their last bytes",
       "!#$%&()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_abcdefghijklmnopqrstuvwxyz", 0, 15, 0, 40},
  };
  Localisation reversed = collating({});
  for (int c = 0; c < 256; ++c) reversed.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(255 - c);
  Localisation folded = collating({});
  for (int c = 0; c < 256; ++c) folded.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(c / 16);
  const std::vector<std::pair<const char*, std::optional<Localisation>>> tables = {
      {"collation off", std::nullopt},
      {"\"-\" below the blank", collating({{'-', 1}})},
      {"reversed", reversed},
      {"many bytes to one value", folded},
  };
  std::mt19937 random(23);
  for (const Shape& shape : shapes) {
    for (const auto& [name, loc] : tables) {
      SCOPED_TRACE(std::string(shape.name) + ", " + name);
      set_localisation(loc.value_or(Localisation{}));
      // Long keys need an entry that holds them.
      struct LongEntry {
        std::string model;
        int32_t recno = 0;
        std::string_view key() const { return model; }
      };
      std::vector<std::string> stems(shape.stems);
      for (std::string& stem : stems)
        for (size_t i = 0; i + 2 < shape.varying; ++i) stem += shape.bytes[random() % shape.bytes.size()];
      auto make = [&] {
        std::string k(shape.fixed, 'Q');
        if (!stems.empty()) k += stems[random() % stems.size()];
        while (k.size() < shape.fixed + shape.varying) k += shape.bytes[random() % shape.bytes.size()];
        if (shape.longest) k.resize(1 + random() % shape.longest);
        return k;
      };
      MemTable<LongEntry> big;
      std::vector<LongEntry> added;
      auto check = [&] {
        std::vector<LongEntry> expected = added;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const LongEntry& a, const LongEntry& b) { return compare_text(a.key(), b.key()) < 0; });
        const auto view = big.view();
        ASSERT_EQ(view.size(), expected.size());
        for (size_t i = 0; i < view.size(); ++i) ASSERT_EQ(view[i].recno, expected[i].recno) << "place " << i;
        const auto last = std::find_if(expected.begin(), expected.end(),
                                       [&](const LongEntry& e) { return e.recno == added.back().recno; });
        EXPECT_EQ(big.position(), last - expected.begin() + 1);
      };
      for (int32_t i = 1; i <= 3000; ++i) {
        added.push_back({make(), i});
        big.add(added.back());
      }
      check();
      for (int32_t i = 3001; i <= 4000; ++i) {
        added.push_back({make(), i});
        big.add(added.back());
      }
      check();
    }
  }
}

TEST_F(MemTableTest, FreeEmptiesTheTable) {
  table.add(model_entry("A", 1));
  table.free();
  EXPECT_EQ(table.count(), 0);
  EXPECT_EQ(table.position(), 0);
  ModelEntry e;
  EXPECT_EQ(table.get(1, e).code, 30);
  table.add(model_entry("B", 2));
  EXPECT_EQ(table.position(), 1);
  EXPECT_EQ(recnos(), (std::vector<int32_t>{2}));
}

TEST_F(MemTableTest, NumericKeys) {
  MemTable<WattsEntry> watts;
  for (auto [w, n] : {std::pair{150, 1}, {0, 2}, {-5, 3}, {150, 4}, {40, 5}}) watts.add({w, n});
  std::vector<int32_t> order;
  WattsEntry e;
  for (long n = 1; n <= watts.count(); ++n) {
    ASSERT_TRUE(watts.get(n, e).ok());
    order.push_back(e.entry);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 5, 1, 4}));
  EXPECT_TRUE(watts.get_by_key(150, e).ok());
  EXPECT_EQ(e.entry, 1);
  EXPECT_EQ(watts.position(), 4);
  EXPECT_FALSE(watts.get_by_key(100, e).ok());
  EXPECT_EQ(watts.position(), 4);
  EXPECT_FALSE(watts.get_by_key(151, e).ok());
  EXPECT_EQ(watts.position(), 0);
}

// A source for add_all: the items of each pass, which a test may make differ.
struct TwoPasses {
  std::vector<ModelEntry> first, second;
  int passes = 0;
  void load(MemTable<ModelEntry>& t, size_t expected) {
    t.add_all(
        expected,
        [&](const auto& on_key) {
          ++passes;
          for (const ModelEntry& e : first) on_key(e.key());
        },
        [&](const auto& make) {
          ++passes;
          for (const ModelEntry& e : second) make(e);
        });
  }
};

// Models of 1 to 3 letters out of the first letters of the alphabet; or, with stems, of 15
// letters, one of that many stems and then two letters (too varied to be ordered by one word:
// they tie on the word and differ further on).
std::vector<ModelEntry> random_models(size_t n, uint32_t seed, int letters, size_t stems = 0) {
  std::mt19937 random(seed);
  auto letter = [&] { return static_cast<char>('A' + random() % static_cast<unsigned>(letters)); };
  std::vector<std::string> stem(stems);
  for (std::string& s : stem)
    for (int i = 0; i < 13; ++i) s += letter();
  std::vector<ModelEntry> out;
  for (size_t i = 0; i < n; ++i) {
    std::string model;
    if (stems) {
      model = stem[random() % stems] + letter() + letter();
    } else {
      model.resize(1 + random() % 3);
      for (char& c : model) c = letter();
    }
    out.push_back(model_entry(model, static_cast<int32_t>(i + 1)));
  }
  return out;
}

// add_all gives what adding each entry and reading the table gives: the order of a stable
// sort, the last item current, the last error cleared, whatever the room said beforehand
// (too little room puts the keys elsewhere, none at all too), keys few or too varied to be
// ordered by one word.
TEST_F(MemTableTest, AddAllIsAddingEachInTurn) {
  struct Case {
    size_t n, expected, stems;
    bool collated;
  };
  std::vector<Case> cases;
  for (size_t n : {size_t{1}, size_t{7}, size_t{3000}, size_t{20000}})
    for (size_t expected : {n, n / 2, size_t{0}, 2 * n})
      for (size_t stems : {size_t{0}, size_t{40}})
        for (bool collated : {false, true}) cases.push_back({n, expected, stems, collated});
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", expected " + std::to_string(c.expected) +
                 (c.stems ? ", stems" : "") + (c.collated ? ", collated" : ""));
    set_localisation(c.collated ? collating({{'-', 1}, {'B', 'D'}, {'D', 'B'}}) : Localisation{});
    TwoPasses source;
    source.first = source.second = random_models(c.n, static_cast<uint32_t>(c.n), c.stems ? 26 : 5, c.stems);
    MemTable<ModelEntry> t, by_add;
    for (const ModelEntry& e : source.first) by_add.add(e);
    rt().last_error = 30;
    source.load(t, c.expected);
    EXPECT_EQ(rt().last_error, 0);
    EXPECT_EQ(source.passes, 2);
    ASSERT_EQ(t.count(), by_add.count());
    const auto got = t.view();
    const auto want = by_add.view();
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].recno, want[i].recno) << "place " << i;
    EXPECT_EQ(t.position(), by_add.position());
    ModelEntry e;
    EXPECT_TRUE(t.get_by_key(source.first.back().key(), e).ok());
  }
}

// A source whose second pass differs from its first (a file changed meanwhile): every entry
// of the second pass is in the table, in key order.
TEST_F(MemTableTest, AddAllKeepsWhatTheSecondPassGave) {
  const std::vector<ModelEntry> items = random_models(5000, 3, 26);
  std::vector<ModelEntry> other_keys = items;
  for (size_t i = 0; i < other_keys.size(); i += 7) other_keys[i].model[0] = static_cast<char>('a' + i % 26);
  const struct {
    const char* name;
    std::vector<ModelEntry> second;
  } cases[] = {
      {"fewer", std::vector<ModelEntry>(items.begin(), items.begin() + 3100)},
      {"more", [&] {
         std::vector<ModelEntry> v = items;
         v.insert(v.end(), items.begin(), items.begin() + 40);
         return v;
       }()},
      {"other keys", other_keys},
      {"none", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwoPasses source{items, c.second};
    MemTable<ModelEntry> t;
    source.load(t, items.size());
    ASSERT_EQ(t.count(), static_cast<long>(c.second.size()));
    const auto got = t.view();
    std::vector<int32_t> recnos, expected;
    for (size_t i = 0; i < got.size(); ++i) {
      if (i > 0) {
        ASSERT_LE(compare_text(got[i - 1].key(), got[i].key()), 0) << "place " << i;
      }
      recnos.push_back(got[i].recno);
    }
    for (const ModelEntry& e : c.second) expected.push_back(e.recno);
    std::sort(recnos.begin(), recnos.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recnos, expected);
  }
}

// add_all on a table that holds entries already merges the new ones in as add() would.
TEST_F(MemTableTest, AddAllAfterAdds) {
  table.add(model_entry("M", 1));
  table.add(model_entry("Z", 2));
  EXPECT_EQ(recnos(), (std::vector<int32_t>{1, 2}));
  TwoPasses source;
  source.first = source.second = {model_entry("M", 3), model_entry("A", 4), model_entry("M", 5)};
  source.load(table, 3);
  EXPECT_EQ(table.position(), 4);
  EXPECT_EQ(recnos(), (std::vector<int32_t>{4, 1, 3, 5, 2}));
}

// Keys longer than the prefix, and entries that own memory, take the way of add().
TEST_F(MemTableTest, AddAllWithLongKeysOrOwningEntries) {
  struct Wide {
    std::array<char, 20> model{};
    int32_t recno = 0;
    std::string_view key() const { return {model.data(), model.size()}; }
  };
  struct Owning {
    std::string model;
    int32_t recno = 0;
    std::string_view key() const { return model; }
  };
  std::mt19937 random(5);
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    std::string k(20, 'Q');
    for (size_t j = 17; j < 20; ++j) k[j] = static_cast<char>('A' + random() % 3);
    keys.push_back(k);
  }
  auto check = [&](auto& t, auto make) {
    t.add_all(
        keys.size(), [&](const auto& on_key) { for (const std::string& k : keys) on_key(std::string_view(k)); },
        [&](const auto& entry) {
          for (size_t i = 0; i < keys.size(); ++i) entry(make(keys[i], static_cast<int32_t>(i + 1)));
        });
    const auto view = t.view();
    ASSERT_EQ(view.size(), keys.size());
    for (size_t i = 1; i < view.size(); ++i) {
      const int c = compare_text(view[i - 1].key(), view[i].key());
      ASSERT_TRUE(c < 0 || (c == 0 && view[i - 1].recno < view[i].recno)) << "place " << i;
    }
  };
  MemTable<Wide> wide;
  check(wide, [](const std::string& k, int32_t n) {
    Wide w;
    std::copy(k.begin(), k.end(), w.model.begin());
    w.recno = n;
    return w;
  });
  MemTable<Owning> owning;
  check(owning, [](const std::string& k, int32_t n) { return Owning{k, n}; });
}

}  // namespace
}  // namespace kx::runtime

namespace kx::runtime {
namespace {

// The prefix of a key and the running check are made from the key's bytes in words, with
// their own code for every length below 16: for keys of every length from 0 to 20, of bytes
// around the blank and above 0x7F, with collation off, on, and ranking "-" below the blank,
// prefixes order exactly as compare_text does up to 16 bytes and never contradict it past
// that; the check tells apart keys that differ in one byte or in their length.
TEST(KeyPrefix, OrdersAsTheKeysCompareForEveryLength) {
  std::mt19937 rng(7);
  const std::string alphabet = std::string("\x01 -09AZaz\x7F\x80\xFF", 13);
  auto random_key = [&](size_t n) {
    std::string s(n, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (const Localisation& loc : {Localisation{}, collating({}), collating({{'-', 1}, {'a', 'A'}})}) {
    const TextTables tables(loc);
    for (int round = 0; round < 20000; ++round) {
      const std::string a = random_key(rng() % 21);
      // Often the same key, or a key differing in one byte or in its length.
      std::string b = a;
      switch (rng() % 4) {
        case 0: b = random_key(rng() % 21); break;
        case 1: if (!b.empty()) b[rng() % b.size()] = alphabet[rng() % alphabet.size()]; break;
        case 2: b.resize(rng() % 21, ' '); break;
        default: break;
      }
      const int by_text = compare_text(a, b, tables);
      const KeyPrefix pa = key_prefix(a, tables), pb = key_prefix(b, tables);
      const int by_prefix = pa < pb ? -1 : (pb < pa ? 1 : 0);
      if (a.size() <= kPrefixBytes && b.size() <= kPrefixBytes) {
        ASSERT_EQ(by_prefix, (by_text > 0) - (by_text < 0)) << '"' << a << "\" \"" << b << '"';
      } else if (by_prefix != 0) {
        ASSERT_EQ(by_prefix, (by_text > 0) - (by_text < 0)) << '"' << a << "\" \"" << b << '"';
      }
      // The check reads the first 16 bytes and the length.
      const bool same_for_check = a.size() == b.size() && a.substr(0, 16) == b.substr(0, 16);
      ASSERT_EQ(detail::key_check(1, a) == detail::key_check(1, b), same_for_check)
          << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
    }
  }
}

}  // namespace
}  // namespace kx::runtime
