// RFC 4180 comma-separated values: fields separated by commas, a field that holds a comma,
// a quote or a line break written in quotes with its quotes doubled. Records end with LF or
// CRLF (a CRLF inside a quoted field reads as LF).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::tools {

struct CsvRecord {
  size_t line = 0;  // the line the record starts on, from 1
  std::vector<std::string> fields;
};

// Calls on_record for every record; a line holding nothing at all is skipped. Stops and
// returns false when on_record does, or on a syntax error (error = the reason, error_line
// = its line).
bool read_csv(std::string_view text, const std::function<bool(const CsvRecord&)>& on_record, std::string& error,
              size_t& error_line);

// One record with LF at its end; a field is quoted only when it needs it.
void append_csv_record(std::string& out, const std::vector<std::string>& fields);
// One field of a record, quoted only when it needs it (the caller writes the commas and the
// line feed).
void append_csv_field(std::string& out, std::string_view field);
// The text of out from start on, already appended, as one field: quoted when it needs it.
void quote_csv_field_from(std::string& out, size_t start);

}  // namespace kx::tools
