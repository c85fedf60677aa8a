// The CSV reader: the records and syntax errors of a text, read whole and read from a file a
// few bytes at a time (every record and every token then lies across block ends).

#include "tools/common/csv.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kx::tools {
namespace {

// Reads each text twice, once in one piece through read_csv and once from a file through
// CsvReader, and holds both results against the same expected Read. Both helpers collect line
// numbers, fields and any syntax error in that form, so the defaulted == compares everything at
// once. Records delivered before an error are kept, so a failing case also fixes what came out
// ahead of it.
struct Read {
  std::vector<std::pair<size_t, std::vector<std::string>>> records;
  std::string error;
  size_t error_line = 0;
  bool operator==(const Read&) const = default;
};

Read read_whole(const std::string& text) {
  Read r;
  read_csv(text, [&](const CsvRecord& rec) { r.records.emplace_back(rec.line, rec.fields); return true; }, r.error,
           r.error_line);
  return r;
}

Read read_in_blocks(const std::string& text, size_t block) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("csv_reader_" + std::to_string(::getpid()));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(path, std::ios::binary) << text;
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  Read r;
  CsvReader reader(fd, block);
  CsvRecord rec;
  // Stops at the first result that is not a record. Only kSyntax fills the error, so a plain end
  // leaves "" and 0, as the expected values of the good cases require.
  for (;;) {
    const CsvReader::Result got = reader.next(rec);
    if (got == CsvReader::Result::kRecord) {
      r.records.emplace_back(rec.line, rec.fields);
      continue;
    }
    EXPECT_NE(got, CsvReader::Result::kReadError) << reader.error();
    if (got == CsvReader::Result::kSyntax) r.error = reader.error(), r.error_line = reader.error_line();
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
    // Block size 1 splits every pair of bytes, such as a CR LF or a doubled quote; 64 takes in
    // even the longest text here, 26 bytes, at once.
    for (size_t block : {1, 2, 3, 5, 64}) {
      SCOPED_TRACE(block);
      EXPECT_EQ(read_in_blocks(c.text, block), c.expected);
    }
  }
}

}  // namespace
}  // namespace kx::tools
