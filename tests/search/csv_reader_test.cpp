// The CSV reader: the records and syntax errors of a text, read whole and read from a file a
// few bytes at a time (every record and every token then lies across block ends).

#include "search/csv.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kx::search {
namespace {

struct Read {
  std::vector<std::pair<size_t, std::vector<std::string>>> records;
  std::string error;
  size_t error_line = 0;
  bool operator==(const Read&) const = default;
};

Read read_whole(const std::string& text, CsvLimits limits = {}) {
  Read r;
  r.error = read_csv(text, [&](const CsvRecord& rec) { r.records.emplace_back(rec.line, rec.fields); return true; },
                     r.error_line, limits)
                .reason;
  return r;
}

Read read_in_blocks(const std::string& text, size_t block, CsvLimits limits = {}) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("csv_reader_" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << text;
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  Read r;
  CsvReader reader(fd, block, limits);
  CsvRecord rec;
  for (;;) {
    const CsvReader::Result got = reader.next(rec);
    if (got == CsvReader::Result::kRecord) {
      r.records.emplace_back(rec.line, rec.fields);
      continue;
    }
    EXPECT_NE(got, CsvReader::Result::kReadError) << reader.error().reason;
    if (got == CsvReader::Result::kSyntax) r.error = reader.error().reason, r.error_line = reader.error_line();
    break;
  }
  ::close(fd);
  std::filesystem::remove(path);
  return r;
}

TEST(CsvReaderTest, ReadsTheSameRecordsAndErrorsWholeAndInBlocks) {
  using Fields = std::vector<std::string>;
  struct Case {
    std::string text;
    Read expected;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "a,b\r\nc,\"d,\"\"e\"\"\r\nf\"\n\n,\n",
       {{{1, Fields{"a", "b"}}, {2, Fields{"c", "d,\"e\"\nf"}}, {5, Fields{"", ""}}}, "", 0}},
      {"last,row", {{{1, Fields{"last", "row"}}}, "", 0}},
      {"\"\"\n\"a\"\"\"\n", {{{2, Fields{"a\""}}}, "", 0}},
      {"x,\"\"", {{{1, Fields{"x", ""}}}, "", 0}},
      {"a\n\"open\nstill", {{{1, Fields{"a"}}}, "quoted field not closed", 2}},
      {"a,b\"c\n", {{}, "quote inside an unquoted field", 1}},
      {"ok\n\"x\"y\n", {{{1, Fields{"ok"}}}, "text after the closing quote of a field", 2}},
      {"a\rb\n", {{}, "carriage return without line feed", 1}},
      {"a\r", {{}, "carriage return without line feed", 1}},
      {"\"two\nlines\",z\r\nnext\n", {{{1, Fields{"two\nlines", "z"}}, {3, Fields{"next"}}}, "", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_whole(c.text), c.expected);
    for (size_t block : {1, 2, 3, 5, 64}) {
      SCOPED_TRACE(block);
      EXPECT_EQ(read_in_blocks(c.text, block), c.expected);
    }
  }
}

// A field's value is counted without its quotes and their doubling, a record with its
// line end; one past either limit is an error on the record's first line.
TEST(CsvReaderTest, ARecordOrFieldPastItsLimitIsAnError) {
  using Fields = std::vector<std::string>;
  const CsvLimits limits{4, 12};
  const std::string field_error = "a field longer than the 4 bytes a field may hold";
  const std::string record_error = "a record longer than the 12 bytes a record may hold";
  struct Case {
    std::string text;
    Read expected;
  };
  const Case cases[] = {
      {"abcd\n\"\"\"\"\"\"\"\"\"\"\n", {{{1, Fields{"abcd"}}, {2, Fields{"\"\"\"\""}}}, "", 0}},
      {"a,b,c,d,e,f\n", {{{1, Fields{"a", "b", "c", "d", "e", "f"}}}, "", 0}},
      {"a,b,c,d,e,\r\n", {{{1, Fields{"a", "b", "c", "d", "e", ""}}}, "", 0}},
      {"ok\nabcde\n", {{{1, Fields{"ok"}}}, field_error, 2}},
      {"ok\n\"ab\nc\r\nd\"", {{{1, Fields{"ok"}}}, field_error, 2}},
      {"ok\n\n\"a\"\"\"\"\"\"\"\"\"\n", {{{1, Fields{"ok"}}}, field_error, 3}},
      {"a,b,c,d,e,f,\n", {{}, record_error, 1}},
      {"a,b,c,d,e,f\r\n", {{}, record_error, 1}},
      {"ok\n" + std::string(100, ','), {{{1, Fields{"ok"}}}, record_error, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_whole(c.text, limits), c.expected);
    for (size_t block : {1, 2, 3, 5, 64}) {
      SCOPED_TRACE(block);
      EXPECT_EQ(read_in_blocks(c.text, block, limits), c.expected);
    }
  }
}

// A record that never ends is refused once what has been read of it passes the limit: the
// reader has read a few blocks of it, not the whole, and did not wait for its end.
TEST(CsvReaderTest, ARecordWithoutEndIsRefusedAfterReadingAboutItsLimit) {
  const CsvLimits limits{1000, 2000};
  for (size_t block : {size_t{64}, size_t{4096}}) {
    SCOPED_TRACE(block);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("csv_reader_long_" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << "a,b\n" << std::string(8 << 20, 'x');
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    CsvReader reader(fd, block, limits);
    CsvRecord rec;
    EXPECT_EQ(reader.next(rec), CsvReader::Result::kRecord);
    EXPECT_EQ(reader.next(rec), CsvReader::Result::kSyntax);
    EXPECT_EQ(reader.error().code, runtime::err::kSuppliedMessage);
    EXPECT_EQ(reader.error().reason, "a field longer than the 1000 bytes a field may hold");
    EXPECT_EQ(reader.error_line(), 2u);
    EXPECT_LE(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(2 * (block + limits.record)));
    ::close(fd);
    std::filesystem::remove(path);
  }
  // And one that truly has no end.
  const int zero = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  CsvReader reader(zero, 4096, limits);
  CsvRecord rec;
  EXPECT_EQ(reader.next(rec), CsvReader::Result::kSyntax);
  EXPECT_EQ(reader.error_line(), 1u);
  ::close(zero);
}

}  // namespace
}  // namespace kx::search
