/*
 * Writes small data and memo files through DataFileWriter, then checks the finished bytes against
 * literal offsets. Each test calls create(), then add() or add_deleted() per record, then
 * finish(), and reads the files back only after that. The checks go through load_u32 and small
 * helpers that follow the record and memo layout by hand rather than through the reading class, so
 * a layout mistake shared by writer and reader would still show up. Other tests cover refused
 * sizes and failing file operations.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "storage/data_file_writer.h"
#include "storage/codec.h"

namespace kx::storage {
namespace {

// A small declaration like the catalogs': a 10-byte record with the key on its first
// 6 bytes, a memo of 539 bytes.
FileDeclaration small_declaration() {
  FileDeclaration d;
  d.name = "T.DAT";
  d.attributes = 0x0028;
  // The image alone. On disk each record also has a 5-byte prefix, which is why the tests step by
  // 15.
  d.record_length = 10;
  KeyDeclaration k;
  k.attributes = kKeyCaseInsensitive;
  k.length = 6;
  k.components.push_back({FieldType::kString, 0, 6});
  d.keys.push_back(k);
  d.memo_length = 539;
  d.memo_name = "COMMENTS";
  d.prefix = "T";
  d.field_descriptors = 2;
  d.array_descriptors = 1;
  return d;
}

std::vector<FieldDescriptor> small_fields() {
  return {{"NAME", FieldType::kString, 0, 6}, {"NUMS", FieldType::kByte, 6, 1, 0, 0, 4, 1}};
}

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class WriterTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X characters in place, so the template has to be a writable array. Each
  // test gets a directory of its own.
  void SetUp() override {
    char tmpl[] = "/tmp/kx_writer_XXXXXX";
    dir_ = mkdtemp(tmpl);
    dat_ = dir_ + "/T.DAT";
    mem_ = dir_ + "/T.MEM";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  // Pads with blanks, or cuts, to the 10 bytes of the record. The result points into images_, and
  // growing that vector can move the strings, so use it before the next call.
  Bytes image(const std::string& s) {
    images_.push_back(s);
    images_.back().resize(10, ' ');
    return Bytes(reinterpret_cast<const uint8_t*>(images_.back().data()), 10);
  }
  // Record numbers start at 1, and the header's field at 21 says where record 1 begins. With data
  // at 172, record 4 is at 172 + 3 * 15 = 217.
  uint8_t* record(std::vector<uint8_t>& f, uint32_t n) { return f.data() + load_u32(f.data() + 21) + (n - 1) * 15; }
  // Follows a memo from its first block number, counted from 1. The first 4 bytes of a block give
  // the next block and 0 ends the chain. Zero fill after the text is dropped.
  std::string memo_of(const std::vector<uint8_t>& m, uint32_t block) {
    std::string text;
    // The step limit ends the loop even if a faulty chain runs in a circle; the longest valid memo
    // here takes 3 blocks.
    for (int steps = 0; block != 0 && steps < 10; ++steps) {
      const uint8_t* b = m.data() + kMemoHeaderSize + (block - 1) * kMemoBlockSize;
      text.append(reinterpret_cast<const char*>(b + 4), kMemoBlockText);
      block = load_u32(b);
    }
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }

  std::string dir_, dat_, mem_;
  std::vector<std::string> images_;
  // Must stay declared before files_scope_, which refers to it: members are built in this order
  // and destroyed in reverse.
  platform::FileContext files_;  // this test's injected failures
  platform::FileContextScope files_scope_{files_};
};

TEST_F(WriterTest, HeaderStatesTheDeclarationAndTheTrueCounts) {
  DataFileWriter w;
  ASSERT_TRUE(w.create(small_declaration(), small_fields(), dat_, mem_).ok());
  // Deleted records at both ends make the first live (2), last live (3) and total (4) all differ,
  // so mixed-up header fields cannot pass.
  ASSERT_TRUE(w.add_deleted(image("gone")).ok());
  ASSERT_TRUE(w.add(image("alpha"), "first").ok());
  ASSERT_TRUE(w.add(image("beta")).ok());
  ASSERT_TRUE(w.add_deleted(image("gone2")).ok());
  ASSERT_TRUE(w.finish().ok());

  const std::vector<uint8_t> f = slurp(dat_);
  const uint8_t* h = f.data();
  // 85 header bytes, 2 field descriptors, one key descriptor with one component, one array descriptor.
  const size_t offset = 85 + 2 * 27 + 19 + 6 + 8;
  ASSERT_EQ(f.size(), offset + 4 * 15);
  EXPECT_EQ(load_u16(h), 0x3346);
  EXPECT_EQ(load_u16(h + 2), 0x0028);
  EXPECT_EQ(h[4], 1);
  EXPECT_EQ(load_u32(h + 5), 4u);   // records
  EXPECT_EQ(load_u32(h + 9), 2u);   // deleted
  EXPECT_EQ(load_u16(h + 13), 2);   // field descriptors
  EXPECT_EQ(load_u16(h + 17), 1);   // array descriptors
  EXPECT_EQ(load_u16(h + 19), 15);  // record length with its prefix
  EXPECT_EQ(load_u32(h + 21), offset);
  EXPECT_EQ(load_u32(h + 25), 3u);  // last live
  EXPECT_EQ(load_u32(h + 29), 2u);  // first live
  EXPECT_EQ(load_u32(h + 33), 1u);  // free record: the first deleted
  EXPECT_EQ(std::string(h + 37, h + 49), "RECORD      ");
  EXPECT_EQ(std::string(h + 49, h + 61), "COMMENTS    ");
  EXPECT_EQ(std::string(h + 61, h + 67), "T     ");
  EXPECT_EQ(load_u16(h + 67), 539);
  EXPECT_EQ(load_u32(h + 71), 0u);  // not busy
  EXPECT_EQ(load_u16(h + 83), 0);   // no checksum
  const uint8_t* key = h + 85 + 2 * 27;
  EXPECT_EQ(key[0], 1);
  EXPECT_EQ(key[17], 0x20);
  EXPECT_EQ(key[18], 6);
  EXPECT_EQ(std::string(h + 85, h + 89), "NAME");

  // record() needs a non-const vector, hence the copy.
  std::vector<uint8_t> g = f;
  // Deleted records chain in record-number order: 1 -> 4 -> end.
  EXPECT_EQ(record(g, 1)[0], 0x10);
  // The four bytes after the flag byte have two uses: the next deleted record in a deleted one,
  // the first memo block in a live one.
  EXPECT_EQ(load_u32(record(g, 1) + 1), 4u);
  EXPECT_EQ(record(g, 4)[0], 0x10);
  EXPECT_EQ(load_u32(record(g, 4) + 1), 0u);
  EXPECT_EQ(record(g, 2)[0], 0);
  EXPECT_EQ(std::string(record(g, 2) + 5, record(g, 2) + 15), "alpha     ");
  EXPECT_EQ(load_u32(record(g, 3) + 1), 0u) << "no memo, no block";
  EXPECT_EQ(memo_of(slurp(mem_), load_u32(record(g, 2) + 1)), "first");
}

TEST_F(WriterTest, MemosAreBlockChainsOf252TextBytes) {
  const std::string full(539, 'x');
  const std::string two = std::string(252, 'a') + "b";
  DataFileWriter w;
  ASSERT_TRUE(w.create(small_declaration(), small_fields(), dat_, mem_).ok());
  ASSERT_TRUE(w.add(image("r1"), full).ok());
  ASSERT_TRUE(w.add(image("r2"), "   ").ok());
  ASSERT_TRUE(w.add(image("r3"), two + "      ").ok());
  ASSERT_TRUE(w.finish().ok());
  // 539 bytes take 3 blocks, the blank memo none, and 253 bytes take 2, so the third record's
  // chain starts at block 4.
  EXPECT_EQ(w.memo_blocks(), 5u);

  std::vector<uint8_t> f = slurp(dat_);
  const std::vector<uint8_t> m = slurp(mem_);
  ASSERT_EQ(m.size(), kMemoHeaderSize + 5 * kMemoBlockSize);
  EXPECT_EQ(load_u16(m.data()), 0x334D);
  EXPECT_EQ(load_u32(record(f, 1) + 1), 1u);
  EXPECT_EQ(load_u32(m.data() + 6), 2u);                    // block 1 -> 2
  EXPECT_EQ(load_u32(m.data() + 6 + 256), 3u);              // block 2 -> 3
  EXPECT_EQ(load_u32(m.data() + 6 + 512), 0u);              // block 3 ends it
  EXPECT_EQ(m[6 + 512 + 4 + 34], 'x');                      // 539 = 252 + 252 + 35
  EXPECT_EQ(m[6 + 512 + 4 + 35], 0);
  EXPECT_EQ(memo_of(m, 1), full);
  EXPECT_EQ(load_u32(record(f, 2) + 1), 0u) << "a blank memo has no blocks";
  EXPECT_EQ(load_u32(record(f, 3) + 1), 4u);
  EXPECT_EQ(memo_of(m, 4), two) << "trailing blanks are not stored";
}

TEST_F(WriterTest, EmptyFileHasNoLiveRecords) {
  DataFileWriter w;
  ASSERT_TRUE(w.create(small_declaration(), {}, dat_, mem_).ok());
  ASSERT_TRUE(w.finish().ok());
  const std::vector<uint8_t> f = slurp(dat_);
  // Zero can stand for no record in the three fields after this count, because numbering starts at
  // 1.
  EXPECT_EQ(load_u32(f.data() + 5), 0u);
  EXPECT_EQ(load_u32(f.data() + 25), 0u);
  EXPECT_EQ(load_u32(f.data() + 29), 0u);
  EXPECT_EQ(load_u32(f.data() + 33), 0u);
  EXPECT_EQ(slurp(mem_).size(), kMemoHeaderSize);
}

TEST_F(WriterTest, WrongSizesAreRefused) {
  DataFileWriter w;
  ASSERT_TRUE(w.create(small_declaration(), small_fields(), dat_, mem_).ok());
  const uint8_t short_image[3] = {};
  EXPECT_EQ(w.add(Bytes(short_image, 3)).code, 47);
  EXPECT_EQ(w.add(image("a"), std::string(540, 'm')).code, 47);
  // 542 characters come in, but 539 are left once the blanks are cut, which is exactly the
  // declared memo length.
  EXPECT_TRUE(w.add(image("a"), std::string(539, 'm') + "   ").ok()) << "trailing blanks do not count";
  // The two refused calls added no record.
  EXPECT_EQ(w.record_count(), 1u);
}

TEST_F(WriterTest, FailuresNameTheFile) {
  DataFileWriter w;
  EXPECT_EQ(w.create(small_declaration(), {}, dir_ + "/missing/T.DAT", mem_).context, dir_ + "/missing/T.DAT");
  ASSERT_TRUE(w.create(small_declaration(), {}, dat_, mem_).ok());
  ASSERT_TRUE(w.add(image("a"), "memo").ok());
  // Set up only after create() and add() have succeeded, so that the failing write falls within
  // finish().
  platform::inject_failure(platform::FileOp::kWrite, 1, ENOSPC);
  const runtime::Status s = w.finish();
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.context, dat_);
}

}  // namespace
}  // namespace kx::storage
