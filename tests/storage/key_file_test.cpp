// Key values, key file searches and walks on multi-level trees, and damaged trees.
#include "storage/key_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/errors.h"
#include "tests/storage/storage_fixture.h"

namespace kx::storage::testing {
namespace {

namespace err = runtime::err;
using Status = KeyPosition::Status;

// A record of 13 bytes: MODEL string(4), N short, L long, D decimal(3,2); keys on MODEL
// (case-insensitive), N and D.
FileDeclaration small_declaration() {
  FileDeclaration d;
  d.name = "SMALL";
  d.attributes = kAttrReuseDeleted;
  d.record_length = 13;
  KeyDeclaration model{false, kKeyCaseInsensitive, 4, {{FieldType::kString, 0, 4}}};
  KeyDeclaration n{false, 0, 2, {{FieldType::kShort, 4, 2}}};
  KeyDeclaration dec{false, 0, 3, {{FieldType::kDecimal, 10, 3, 3, 2}}};
  d.keys = {model, n, dec};
  return d;
}

TestRecord small_record(std::string model, int16_t n, int32_t l, int64_t dec_scaled) {
  TestRecord r;
  r.image = ByteVec(13, ' ');
  put_text(r.image, 0, model);
  store_u16(r.image.data() + 4, static_cast<uint16_t>(n));
  store_u32(r.image.data() + 6, static_cast<uint32_t>(l));
  encode_decimal_scaled(r.image.data() + 10, 3, 2, dec_scaled);
  return r;
}

class KeyTree : public StorageTest {
 protected:
  // Models "K00".."K19" at records 1-20 in reverse order, plus "KEY " at records 3 and 7;
  // two entries per node so that the tree has four levels.
  void SetUp() override {
    decl = small_declaration();
    std::vector<TestRecord> recs;
    for (int i = 0; i < 20; ++i) {
      char m[5];
      std::snprintf(m, sizeof m, "K%02d", 19 - i);
      recs.push_back(small_record(m, static_cast<int16_t>(i - 10), i, (i - 10) * 25));
    }
    recs[2] = small_record("KEY ", 100, 0, 0);
    recs[6] = small_record("key ", 100, 0, 0);
    build(recs, {2});
    write("SMALL");
    file = std::make_unique<DataFile>(decl);
    ASSERT_TRUE(file->open().ok());
  }
  KeyFile& model() { return file->key(0); }
  ByteVec value(std::string_view s) { return ByteVec(s.begin(), s.end()); }
  // The record numbers of the whole key from its first entry.
  std::vector<uint32_t> walk(KeyFile& k) {
    std::vector<uint32_t> out;
    KeyPosition p = k.kth(1);
    if (p.status == Status::kPastEnd) return out;
    do out.push_back(p.record);
    while (k.next(p));
    return out;
  }
};

TEST_F(KeyTree, IsMultiLevelAndNamedByOrdinal) {
  EXPECT_GE(model().header().levels, 4);
  EXPECT_EQ(model().header().entry_count, 20u);
  EXPECT_TRUE(ends_with(file->key(1).path(), "/SMALL.K02"));
  EXPECT_TRUE(ends_with(file->key(2).path(), "/SMALL.K03"));
}

TEST_F(KeyTree, SearchWithAndWithoutRecordNumber) {
  const struct {
    const char* value;
    std::optional<uint32_t> record;
    Status status;
    uint32_t found;
  } cases[] = {
      {"KEY ", std::nullopt, Status::kExact, 3},  {"KEY ", 3, Status::kExact, 3},
      {"KEY ", 5, Status::kGreater, 7},           {"KEY ", 7, Status::kExact, 7},
      {"KEY ", 8, Status::kPastEnd, 0},           {"K00 ", std::nullopt, Status::kExact, 20},
      {"K05!", std::nullopt, Status::kGreater, 14}, {"A   ", std::nullopt, Status::kGreater, 20},
      {"K19 ", std::nullopt, Status::kExact, 1},   {"K05 ", 99, Status::kGreater, 14},
      {"K05 ", 15, Status::kExact, 15},            {"K05 ", 1, Status::kGreater, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    KeyPosition p = model().search(value(c.value), c.record);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.record, c.found);
  }
}

TEST_F(KeyTree, SearchPastEveryKeyIsAfterTheLastEntryOfTheLastLeaf) {
  KeyPosition p = model().search(value("ZZZZ"));
  EXPECT_EQ(p.status, Status::kPastEnd);
  EXPECT_EQ(p.record, 0u);
  EXPECT_EQ(p.node, model().header().last_leaf);
  EXPECT_EQ(p.index, node_entries(p.leaf));
  KeyPosition last = model().last();
  EXPECT_EQ(last.status, Status::kExact);
  EXPECT_EQ(last.record, model().header().last_record);
  EXPECT_EQ(last.record, 7u);  // "KEY " sorts after "K19 "; record 7 after record 3
}

TEST_F(KeyTree, KthNextAndOrdinalAgree) {
  const std::vector<uint32_t> order = walk(model());
  ASSERT_EQ(order.size(), 20u);
  for (size_t k = 1; k <= order.size(); ++k) {
    KeyPosition p = model().kth(k);
    EXPECT_EQ(p.status, Status::kExact);
    EXPECT_EQ(p.record, order[k - 1]);
    EXPECT_EQ(model().ordinal(order[k - 1]), k);
  }
  EXPECT_EQ(model().kth(21).status, Status::kPastEnd);
  EXPECT_EQ(model().ordinal(99), 0u);
  // K19 is record 1, ..., K00 record 20, with KEY at 3 and 7 sorting last.
  EXPECT_EQ(order.front(), 20u);
  EXPECT_EQ(order[order.size() - 2], 3u);
  EXPECT_EQ(order.back(), 7u);
}

TEST_F(KeyTree, NumericKeysSortNegativesFirst) {
  for (size_t key : {1u, 2u}) {
    std::vector<int64_t> values;
    for (uint32_t r : walk(file->key(key))) {
      ASSERT_TRUE(file->get(r).ok());
      Reader rd(file->record());
      int16_t n;
      int64_t d;
      ASSERT_TRUE(rd.skip(4) && rd.s16(n) && rd.skip(4) && rd.decimal(3, 2, d));
      values.push_back(key == 1 ? n : d);
    }
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << key;
    EXPECT_LT(values.front(), 0);
  }
}

TEST_F(KeyTree, LowerCaseModelGivesTheSameKeyValue) {
  ASSERT_TRUE(file->get(3).ok());
  const ByteVec upper(model().current_value().begin(), model().current_value().end());
  ASSERT_TRUE(file->get(7).ok());
  const ByteVec lower(model().current_value().begin(), model().current_value().end());
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(upper, value("KEY "));
  ByteVec mixed = small_record("a-1b", 0, 0, 0).image, v;
  model().value_of(mixed, v);
  EXPECT_EQ(v, value("A-1B"));
}

class DamagedTree : public KeyTree {
 protected:
  // Damages the model key file of the tree, then opens it again.
  void reopen(const std::function<void(ByteVec&, const KeyHeader&)>& damage) {
    file.reset();
    KeyHeader h;
    decode_key_header(files.keys[0], h);
    ByteVec k = files.keys[0];
    damage(k, h);
    write_bytes("SMALL.K01", k);
    file = std::make_unique<DataFile>(decl);
    ASSERT_TRUE(file->open().ok());
  }
  static size_t node_at(uint32_t n) { return n * kNodeSize; }
};

TEST_F(DamagedTree, EveryWalkEndsWithFatal38) {
  const struct {
    const char* name;
    std::function<void(ByteVec&, const KeyHeader&)> damage;
  } cases[] = {
      {"child link out of range",
       [](ByteVec& k, const KeyHeader& h) { put_u32(k, node_at(h.root) + kNodeHeaderSize, 999); }},
      {"child link 0", [](ByteVec& k, const KeyHeader& h) { put_u32(k, node_at(h.root) + kNodeHeaderSize, 0); }},
      {"leaf chain cycle", [](ByteVec& k, const KeyHeader& h) { put_u32(k, node_at(h.last_leaf) + at::kNodeNext, 1); }},
      {"leaf naming itself next", [](ByteVec& k, const KeyHeader&) { put_u32(k, node_at(1) + at::kNodeNext, 1); }},
      {"leaf claims too many entries", [](ByteVec& k, const KeyHeader&) { k[node_at(2) + at::kNodeEntryCount] = 200; }},
      {"inner node without entries",
       [](ByteVec& k, const KeyHeader& h) { k[node_at(load_u32(&k[node_at(h.root) + kNodeHeaderSize])) + at::kNodeEntryCount] = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reopen(c.damage);
    // Each of the walks either completes or ends with 38 naming the key file; at least
    // one of them meets the damage.
    int fatal = 0;
    for (const std::function<void()>& op : std::vector<std::function<void()>>{
             [&] { model().kth(25); }, [&] { model().ordinal(12345); }, [&] { model().search(value("ZZZZ")); },
             [&] { walk(model()); }, [&] { model().search(value("K10 ")); }}) {
      op();
      if (model().failed()) {
        ++fatal;
        EXPECT_TRUE(model().fault().fatal);
        EXPECT_EQ(model().fault().code, err::kInvalidKeyFile);
        EXPECT_TRUE(ends_with(model().fault().context, "/SMALL.K01")) << model().fault().context;
      }
    }
    EXPECT_GT(fatal, 0);
  }
}

TEST_F(DamagedTree, KeyOrderNextOverACycleEndsWith38) {
  reopen([](ByteVec& k, const KeyHeader& h) { put_u32(k, node_at(h.last_leaf) + at::kNodeNext, 1); });
  file->set_key(0);
  runtime::ProgramEnd end = fatal_of([&] {
    for (int i = 0; i < 10000; ++i) static_cast<void>(file->next());
  });
  EXPECT_EQ(end.error, err::kInvalidKeyFile);
}

// A header may claim far more nodes than the file holds (some four thousand million): every
// walk is bounded by the nodes the file holds, so a walk round a cycle of leaves ends with
// 38 after a few node reads. A read failing after 200 reads stands for "for ever" here.
TEST_F(DamagedTree, WalksAreBoundedByTheNodesTheFileHolds) {
  constexpr uint32_t kClaimed = 0xF0000000;
  constexpr int kTripwire = 200;
  auto cycle = [&](ByteVec& k, const KeyHeader& h) {
    put_u32(k, at::kKeyNodeCount, kClaimed);
    put_u32(k, node_at(h.last_leaf) + at::kNodeNext, 1);  // the last leaf's next link back to the first
  };
  const struct {
    const char* name;
    std::function<void()> walk;
  } walks[] = {
      {"search passing the last equal key", [&] { model().search(value("KEY "), 8); }},
      {"k-th entry", [&] { model().kth(1000); }},
      {"ordinal", [&] { model().ordinal(12345); }},
      {"next entry", [&] { walk(model()); }},
      {"NEXT in key order",
       [&] {
         file->set_key(0);
         for (int i = 0; i < 10000; ++i) static_cast<void>(file->next());
       }},
  };
  for (const auto& w : walks) {
    SCOPED_TRACE(w.name);
    reopen(cycle);
    ASSERT_EQ(model().header().node_count, kClaimed);
    platform::inject_failure(platform::FileOp::kRead, kTripwire, EIO, 1000000);
    // The key's walks give the failure back; NEXT ends the program with it.
    runtime::ProgramEnd end = fatal_of([&] {
      w.walk();
      if (model().failed()) runtime::raise_error(model().fault());
    });
    EXPECT_EQ(end.error, err::kInvalidKeyFile);
    EXPECT_TRUE(ends_with(end.context, "/SMALL.K01")) << end.context;
    platform::clear_injected_failures();
  }
  // A sound tree under such a header is walked whole.
  reopen([&](ByteVec& k, const KeyHeader&) { put_u32(k, at::kKeyNodeCount, kClaimed); });
  EXPECT_EQ(walk(model()).size(), 20u);
  EXPECT_EQ(model().kth(20).status, Status::kExact);
  EXPECT_EQ(model().search(value("KEY "), 7).status, Status::kExact);
}

TEST_F(StorageTest, EmptyKeyGivesPastTheEndAtNode1) {
  DataFile& f = open_catalog({});
  KeyPosition p = f.key(0).search(ByteVec(15, ' '));
  EXPECT_EQ(p.status, Status::kPastEnd);
  EXPECT_EQ(p.node, 1u);
  EXPECT_EQ(p.index, 0u);
  EXPECT_EQ(p.record, 0u);
  EXPECT_EQ(f.key(0).kth(1).status, Status::kPastEnd);
  EXPECT_EQ(f.key(0).last().status, Status::kPastEnd);
  EXPECT_EQ(f.key(0).ordinal(1), 0u);
}

TEST(KeyHeader, EncodesAndDecodesEveryField) {
  KeyHeader h{7, 100, 9, 6, 42, 3, 0, 0x20, 0x01, 1, 19, 2};
  uint8_t raw[kKeyHeaderSize];
  encode_key_header(h, raw);
  EXPECT_EQ(raw[28], 0x20);
  EXPECT_EQ(load_u16(raw + 31), 19);
  KeyHeader back;
  ASSERT_TRUE(decode_key_header(Bytes(raw, sizeof raw), back));
  EXPECT_EQ(back.root, 7u);
  EXPECT_EQ(back.last_record, 42u);
  EXPECT_EQ(back.levels, 2);
  EXPECT_FALSE(decode_key_header(Bytes(raw, 34), back));
}

TEST(KeyHeader, FieldsLieAtTheirOffsets) {
  const KeyHeader h{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D, 0x14131211, 0x18171615,
                    0x1C1B1A19, 0x1D,       0x1E,       0x1F,       0x2120,     0x2322};
  uint8_t raw[kKeyHeaderSize];
  encode_key_header(h, raw);
  // Each byte holds its own offset plus one.
  for (size_t i = 0; i < kKeyHeaderSize; ++i) EXPECT_EQ(raw[i], i + 1) << "at " << i;
}

}  // namespace
}  // namespace kx::storage::testing
