/*
 * Checks the B-tree key files that KeyFileBuilder makes, by decoding their raw bytes rather than
 * going through a reader. Most tests feed a builder with add() or add_record(), build the file
 * into memory, and compare header fields or hand the bytes to check_tree. That function walks the
 * tree through read_node and compares its leaves with a separately kept list of keys and record
 * numbers. The remaining tests cover write(), duplicates(), key_value() and the refusal of
 * overlong keys.
 */
#include "storage/key_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/codec.h"

namespace kx::storage {
namespace {

// Same key as the one in catalog_declaration: the first 15 bytes of the record, folded to upper
// case. Changing its length also means changing padded() and the default key_length of check_tree.
KeyDeclaration model_key() {
  KeyDeclaration k;
  k.attributes = kKeyCaseInsensitive;
  k.length = 15;
  k.components.push_back({FieldType::kString, 0, 15});
  return k;
}

using Entry = std::pair<std::string, uint32_t>;

// A decoded node. The number of an entry is a record number in a leaf, but the child's node number
// on an upper level.
struct Node {
  uint8_t count;
  uint32_t next, previous;
  std::vector<Entry> entries;  // (key, number)
};

Node read_node(const std::vector<uint8_t>& f, uint32_t n, size_t key_length) {
  Node node{};
  EXPECT_GE(n, 1u);
  // Block 0 of the file is the header, so node n starts at n * kNodeSize and 0 serves as the end
  // of a chain. The check is repeated here because EXPECT_GE does not stop the function.
  if (n == 0 || (n + 1) * kNodeSize > f.size()) {
    ADD_FAILURE() << "node " << n << " outside the file";
    // The blank node has next 0 and no entries, which ends both the sideways walk and the descent
    // in check_tree.
    return node;
  }
  const uint8_t* p = f.data() + n * kNodeSize;
  node.count = p[0];
  node.next = load_u32(p + 1);
  node.previous = load_u32(p + 5);
  for (size_t i = 0; i < node.count; ++i) {
    // An entry stores its 4-byte number first and the key after it, the reverse of the order in
    // Entry.
    const uint8_t* e = p + kNodeHeaderSize + i * (key_length + 4);
    node.entries.emplace_back(std::string(reinterpret_cast<const char*>(e + 4), key_length), load_u32(e));
  }
  return node;
}

// Reads the file back level by level and checks every invariant a reader relies on; the
// leaves must hold exactly `expected` (sorted by key, then record number).
void check_tree(const std::vector<uint8_t>& f, std::vector<Entry> expected, size_t key_length = 15) {
  // Pairs compare by key, then by number, which is the leaf order itself, so callers may pass
  // their entries in any order.
  std::sort(expected.begin(), expected.end());
  // Even an empty key has the header block and one node. A failed ASSERT leaves only this
  // function; the calling test goes on.
  ASSERT_GE(f.size(), 2 * kNodeSize);
  ASSERT_EQ(f.size() % kNodeSize, 0u);
  const uint8_t* h = f.data();
  const uint32_t root = load_u32(h), entries = load_u32(h + 4), nodes = load_u32(h + 8), last_leaf = load_u32(h + 12);
  EXPECT_EQ(entries, expected.size());
  EXPECT_EQ(nodes, f.size() / kNodeSize - 1);
  EXPECT_EQ(load_u32(h + 24), 0u);
  EXPECT_EQ(h[28], 0x20);
  EXPECT_EQ(h[30], 1);
  EXPECT_EQ(load_u16(h + 31), key_length + 4);
  const size_t capacity = (kNodeSize - kNodeHeaderSize) / (key_length + 4);

  // Walk every level from its first node along the next links.
  std::vector<std::vector<uint32_t>> levels;
  // Shared by all levels, so a link that loops or leads into another level fails at once instead
  // of walking forever.
  std::set<uint32_t> seen;
  uint32_t first = root;
  for (;;) {
    std::vector<uint32_t> level;
    uint32_t prev = 0;
    for (uint32_t n = first; n != 0;) {
      ASSERT_TRUE(seen.insert(n).second) << "node " << n << " met twice";
      Node node = read_node(f, n, key_length);
      EXPECT_EQ(node.previous, prev) << "previous link of node " << n;
      EXPECT_LE(node.count, capacity);
      // The root of an empty key is the one node that may hold nothing.
      if (entries > 0) {
        EXPECT_GT(node.count, 0u) << "empty node " << n;
      }
      level.push_back(n);
      prev = n;
      n = node.next;
    }
    levels.push_back(level);
    Node head = read_node(f, first, key_length);
    // The header's level count has to end the descent: nothing read from a leaf marks it as one,
    // and its first number, a record number, would be followed as a node.
    if (levels.size() == load_u16(h + 33) || head.entries.empty()) break;
    first = head.entries[0].second;
  }
  EXPECT_EQ(levels.size(), load_u16(h + 33));
  EXPECT_EQ(levels.front().size(), 1u) << "the root level holds one node";
  // Node numbers in the set are distinct, so equal counts mean no node is left unreachable.
  EXPECT_EQ(seen.size(), nodes) << "every node is on a level";
  EXPECT_EQ(last_leaf, levels.back().back());

  // Upper levels: the children are the next level, in order, each entry's key its child's greatest.
  for (size_t l = 0; l + 1 < levels.size(); ++l) {
    std::vector<uint32_t> children;
    for (uint32_t n : levels[l])
      for (const Entry& e : read_node(f, n, key_length).entries) {
        children.push_back(e.second);
        Node child = read_node(f, e.second, key_length);
        ASSERT_FALSE(child.entries.empty());
        EXPECT_EQ(e.first, child.entries.back().first) << "greatest key under child " << e.second;
      }
    // Equality in order shows that each node below has exactly one parent entry and that the next
    // links agree with the parents.
    EXPECT_EQ(children, levels[l + 1]) << "level " << l + 1;
  }
  // Leaves: all entries in key then record-number order.
  std::vector<Entry> leaves;
  for (uint32_t n : levels.back())
    for (const Entry& e : read_node(f, n, key_length).entries) leaves.push_back(e);
  EXPECT_EQ(leaves, expected);
  // Offsets 16 and 20 hold the records of the last and first entries in key order, not the highest
  // and lowest record numbers.
  EXPECT_EQ(load_u32(h + 16), expected.empty() ? 0u : expected.back().second);
  EXPECT_EQ(load_u32(h + 20), expected.empty() ? 0u : expected.front().second);
}

std::string padded(std::string s) {
  s.resize(15, ' ');
  return s;
}

// n models in scrambled order, record numbers from 1; every seventh repeats the previous
// model number in lower case, so equal keys meet.
std::vector<uint8_t> build_models(size_t n, std::vector<Entry>& expected) {
  KeyFileBuilder b(model_key());
  std::string last;
  for (size_t i = 0; i < n; ++i) {
    // 7919 and 100003 share no factor, so the numbers do not repeat for i below 100003. They wrap
    // out of order: i = 14 gives 110866 - 100003 = 10863.
    std::string model = "QS-" + std::to_string((i * 7919) % 100003);
    // First true at i = 6, when last is already set: record 7 gets "qs-39595" after record 6 got
    // "QS-39595".
    if (i % 7 == 6) {
      model = last;
      for (char& c : model) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    last = model;
    // The text after the first 15 bytes must not reach the key.
    std::string image = padded(model) + "rest of record";
    std::string upper = padded(model);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    expected.emplace_back(upper, static_cast<uint32_t>(i + 1));
    b.add_record(Bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size()), static_cast<uint32_t>(i + 1));
  }
  std::vector<uint8_t> file;
  // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(b.build(file).ok());
  return file;
}

TEST(KeyWriter, TreesOfEverySizeKeepTheInvariants) {
  struct Case {
    size_t entries;
    // Nodes of all levels, without the header block. Each level rounds up: 5000 entries need 193
    // leaves, those need 8 parents, and those one root.
    uint32_t nodes;
    uint16_t levels;
  };
  // 26 entries fill one node; 27 need a second leaf and a root; 26 × 26 + 1 a third level.
  const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {26, 1, 1}, {27, 3, 2}, {26 * 26, 27, 2}, {26 * 26 + 1, 30, 3},
                        {5000, 193 + 8 + 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    std::vector<Entry> expected;
    const std::vector<uint8_t> file = build_models(c.entries, expected);
    EXPECT_EQ(load_u32(file.data() + 8), c.nodes);
    EXPECT_EQ(load_u16(file.data() + 33), c.levels);
    check_tree(file, expected);
  }
}

// write() lays the file out a node at a time: the same bytes as build(), across blocks of
// entries and its own writes of a megabyte; an order made beforehand by sort() changes nothing.
TEST(KeyWriter, WriteGivesTheBytesOfBuildWhateverTheSize) {
  const std::string path = ::testing::TempDir() + "key_writer_test.K01";
  // 60000 entries need 2308 leaves, enough to take the file past a megabyte.
  for (size_t n : {0, 27, 5000, 60000}) {
    SCOPED_TRACE(n);
    KeyFileBuilder b(model_key());
    for (size_t i = 0; i < n; ++i) b.add("M-" + std::to_string((i * 7919) % 100003), static_cast<uint32_t>(i + 1));
    std::vector<uint8_t> built;
    ASSERT_TRUE(b.build(built).ok());
    ASSERT_TRUE(b.write(path).ok());
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == built) << written.size() << " bytes written, " << built.size() << " built";
    b.sort();
    std::vector<uint8_t> after_sort;
    ASSERT_TRUE(b.build(after_sort).ok());
    EXPECT_TRUE(after_sort == built);
  }
  std::remove(path.c_str());
}

// Each entry whose value a lower record number holds too, named with the first holder,
// whatever the order the entries came in and the letter case of a case-insensitive key.
TEST(KeyWriter, DuplicatesNameTheFirstRecordOfTheirValue) {
  KeyFileBuilder b(model_key());
  const std::pair<const char*, uint32_t> added[] = {{"B", 8}, {"a", 4}, {"C", 1}, {"b", 2}, {"A", 3},
                                                    {"b", 5}, {"D", 6}, {"A", 9}};
  for (const auto& [model, record] : added) {
    const std::string image = padded(model);
    b.add_record(Bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size()), record);
  }
  b.sort();
  std::vector<std::pair<uint32_t, uint32_t>> got;
  // The list runs by rising record number, not by value, so A and B alternate in it. Its members
  // are entry indexes, which value() and record() turn into keys and record numbers.
  for (const KeyFileBuilder::Duplicate& d : b.duplicates()) {
    EXPECT_EQ(b.value(d.entry), b.value(d.first));
    got.emplace_back(b.record(d.entry), b.record(d.first));
  }
  // A (3, 4, 9): 4 and 9 repeat 3; B (2, 5, 8): 5 and 8 repeat 2.
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 3}, {5, 2}, {8, 2}, {9, 3}}));
  EXPECT_EQ(b.value(1), padded("A"));
  // "E" repeats nothing, yet the list becomes empty although the A and B repeats remain: sort()
  // has to run again before duplicates() is of use.
  b.add("E", 10);
  EXPECT_TRUE(b.duplicates().empty()) << "an entry added after sort() drops the order";
}

TEST(KeyWriter, EmptyKeyIsAnEmptyRootLeaf) {
  std::vector<Entry> none;
  const std::vector<uint8_t> file = build_models(0, none);
  EXPECT_EQ(load_u32(file.data()), 1u);       // root
  EXPECT_EQ(load_u32(file.data() + 12), 1u);  // last leaf
  EXPECT_EQ(file[kNodeSize], 0);              // no entries
}

TEST(KeyWriter, EqualKeysStandInRecordNumberOrderWhateverTheOrderAdded) {
  KeyFileBuilder b(model_key());
  for (uint32_t r : {7u, 3u, 40u, 5u}) b.add("K", r);
  b.add("A", 9);
  std::vector<uint8_t> file;
  ASSERT_TRUE(b.build(file).ok());
  std::string k = "K";
  // add() fills a short value with zero bytes, whereas values taken from a record keep the
  // record's blanks.
  k.resize(15, '\0');
  std::string a = "A";
  a.resize(15, '\0');
  check_tree(file, {{a, 9}, {k, 3}, {k, 5}, {k, 7}, {k, 40}});
}

TEST(KeyWriter, KeyValueUpperCasesOnlyForACaseInsensitiveKey) {
  KeyDeclaration k = model_key();
  const std::string image = padded("qs-12a/b") + "x";
  const Bytes bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  EXPECT_EQ(key_value(k, bytes), padded("QS-12A/B"));
  k.attributes = 0;
  EXPECT_EQ(key_value(k, bytes), padded("qs-12a/b"));
}

TEST(KeyWriter, NumericComponentsSortNumerically) {
  KeyDeclaration k;
  k.length = 2;
  k.components.push_back({FieldType::kShort, 0, 2});
  KeyFileBuilder b(k);
  // As an unsigned number -1 would be 65535 and sort last, so the negative values show that the
  // sign is respected.
  const int16_t values[] = {1, -1, 0, -2, 300};
  for (size_t i = 0; i < std::size(values); ++i) {
    uint8_t image[2];
    store_u16(image, static_cast<uint16_t>(values[i]));
    b.add_record(Bytes(image, 2), static_cast<uint32_t>(i + 1));
  }
  std::vector<uint8_t> file;
  ASSERT_TRUE(b.build(file).ok());
  std::vector<uint32_t> order;
  // Five entries fit in node 1, which is root and leaf at once. 13 skips the node header, and 6 is
  // a 4-byte record number plus the 2-byte key.
  for (size_t i = 0; i < file[kNodeSize]; ++i) order.push_back(load_u32(file.data() + kNodeSize + 13 + i * 6));
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 2, 3, 1, 5}));  // -2, -1, 0, 1, 300
}

TEST(KeyWriter, ShortKeysFillWiderNodes) {
  KeyDeclaration k;
  k.length = 1;
  k.components.push_back({FieldType::kByte, 0, 1});
  KeyFileBuilder b(k);
  // Values up to 100 sort alike as signed or unsigned bytes, so the string order of the expected
  // list holds.
  for (uint32_t r = 1; r <= 100; ++r) b.add(std::string(1, static_cast<char>(r)), r);
  std::vector<uint8_t> file;
  ASSERT_TRUE(b.build(file).ok());
  // 99 entries of 5 bytes fit in a node: 100 make two leaves and a root.
  EXPECT_EQ(load_u32(file.data() + 8), 3u);
  std::vector<Entry> expected;
  for (uint32_t r = 1; r <= 100; ++r) expected.emplace_back(std::string(1, static_cast<char>(r)), r);
  check_tree(file, expected, 1);
}

// An entry takes 304 bytes. With one entry per node, a parent level would be as long as the level
// below it and never narrow to a root.
TEST(KeyWriter, KeyTooLongForTwoEntriesIsRefused) {
  KeyDeclaration k;
  k.length = 300;
  k.components.push_back({FieldType::kString, 0, 300});
  KeyFileBuilder b(k);
  b.add("a", 1);
  std::vector<uint8_t> file;
  EXPECT_TRUE(b.build(file).ok()) << "one entry fits";
  b.add("b", 2);
  EXPECT_EQ(b.build(file).code, 42);
}

}  // namespace
}  // namespace kx::storage
