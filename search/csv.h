// RFC 4180 comma-separated values: fields separated by commas, a field that holds a comma,
// a quote or a line break written in quotes with its quotes doubled. Records end with LF or
// CRLF (a CRLF inside a quoted field reads as LF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"

namespace kx::search {

struct CsvRecord {
  size_t line = 0;  // the line the record starts on, from 1
  std::vector<std::string> fields;
};

// The most a record may take: a field's value in bytes (its quotes and their doubling not
// counted, a CRLF in it one byte), and a whole record's bytes as they stand in the text (its
// line end included). A record that passes either is a syntax error on its first line, found
// before more of it is read.
struct CsvLimits {
  size_t field = SIZE_MAX;
  size_t record = SIZE_MAX;
};

// A syntax error: error 999 (a supplied message) with the reason in words ("quoted field
// not closed"); the line it is on is given beside it.
runtime::Status csv_syntax_error(std::string reason);

// Calls on_record for every record; a line holding nothing at all is skipped. Stops when
// on_record returns false (success all the same: the caller asked for no more), or at a
// syntax error, which it returns (csv_syntax_error) with its line in error_line.
runtime::Status read_csv(std::string_view text, const std::function<bool(const CsvRecord&)>& on_record,
                         size_t& error_line, CsvLimits limits = {});

// The same records read from an open file or pipe a block at a time: it holds one block
// and the record being read, whatever the size of the file. The descriptor is not closed.
class CsvReader {
 public:
  // block: the bytes read at once (a record longer than that makes the reader read more).
  // What it holds is then at most about the block and twice limits.record.
  static constexpr size_t kBlock = size_t{1} << 18;
  explicit CsvReader(int fd, size_t block = kBlock, CsvLimits limits = {});

  enum class Result {
    kRecord,     // rec holds the next record
    kEnd,        // no more records
    kSyntax,     // a syntax error: error() (csv_syntax_error) and error_line()
    kReadError,  // the file could not be read: error() is error 999 with the system's reason
  };
  // The next record into rec; its strings keep their storage from one record to the next.
  Result next(CsvRecord& rec);
  const runtime::Status& error() const { return error_; }
  size_t error_line() const { return error_line_; }

 private:
  bool fill();  // more bytes behind those not yet read; false on a read error

  int fd_;
  std::string buf_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t want_;
  CsvLimits limits_;
  bool eof_ = false, started_ = false;
  runtime::Status error_;
  size_t error_line_ = 0;
};

// One record with LF at its end; a field is quoted only when it needs it.
void append_csv_record(std::string& out, const std::vector<std::string>& fields);
// One field of a record, quoted only when it needs it (the caller writes the commas and the
// line feed).
void append_csv_field(std::string& out, std::string_view field);
// The text of out from start on, already appended, as one field: quoted when it needs it.
void quote_csv_field_from(std::string& out, size_t start);

}  // namespace kx::search
