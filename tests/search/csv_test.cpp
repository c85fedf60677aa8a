// The CSV reader and writer that kxcat and kxfind share: what needs quotes, records read
// back as they were written, and the lines the reader names.
#include "search/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx::search {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The records of text, or the error with its line.
Rows read(std::string_view text, std::string* error = nullptr) {
  Rows rows;
  size_t line = 0;
  const runtime::Status s = read_csv(text, [&](const CsvRecord& r) { rows.push_back(r.fields); return true; }, line);
  if (error) *error = s.ok() ? "" : std::to_string(line) + ": " + s.reason;
  return rows;
}

TEST(Csv, FieldsQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string field, written;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_csv_field(out, c.field);
    EXPECT_EQ(out, c.written) << c.field;
    // The same field written in place and then quoted.
    std::string in_place = "x,";
    in_place += c.field;
    quote_csv_field_from(in_place, 2);
    EXPECT_EQ(in_place, "x," + c.written) << c.field;
  }
}

TEST(Csv, RecordsReadBackAsWritten) {
  const Rows rows = {{"MODEL", "COMMENTS"}, {"A,1", "line 1\nline \"2\""}, {"", ""}, {"\xC2\xB1" "12", "x"}};
  std::string text;
  for (const auto& r : rows) append_csv_record(text, r);
  std::string error;
  EXPECT_EQ(read(text, &error), rows);
  EXPECT_EQ(error, "");
}

TEST(Csv, ReaderSkipsBlankLinesAndAByteOrderMark) {
  EXPECT_EQ(read("\xEF\xBB\xBF" "a,b\r\n\r\n\nc,\"d\r\ne\"\r\nf"), (Rows{{"a", "b"}, {"c", "d\ne"}, {"f"}}));
}

TEST(Csv, ErrorsNameTheirLine) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"a\n\"b\nc\nd", "2: quoted field not closed"},
      {"a\n\"b\nc\"d\n", "3: text after the closing quote of a field"},
      {"a\nb\"c\n", "2: quote inside an unquoted field"},
      {"a\rb\n", "1: carriage return without line feed"},
      {"a\n\"x\ny\"\nz\r", "4: carriage return without line feed"},
  };
  for (const Case& c : cases) {
    std::string error;
    read(c.text, &error);
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(Csv, ReadingStopsWhenTheCallerSays) {
  size_t seen = 0;
  size_t line = 0;
  // Stopped on the second record: no error, and the third never read.
  EXPECT_TRUE(read_csv("a\nb\nc\n", [&](const CsvRecord& r) { return ++seen < 2 && r.line == 1; }, line).ok());
  EXPECT_EQ(seen, 2u);
  // A syntax error is error 999 with the reason, its line beside it.
  const runtime::Status s = read_csv("a\n\"b\n", [](const CsvRecord&) { return true; }, line);
  EXPECT_EQ(s.code, runtime::err::kSuppliedMessage);
  EXPECT_EQ(s.message(), "quoted field not closed");
  EXPECT_EQ(line, 2u);
}

}  // namespace
}  // namespace kx::search
