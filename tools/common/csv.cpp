/*
 * Turns CSV text into records and fields back into CSV. The reader passes over the text once:
 * characters gather in one field, a comma or line end moves it into the current record, and a line
 * end hands that record to the callback. The record is emptied and refilled each time, so a
 * callback must copy what it keeps.
 */
#include "tools/common/csv.h"

namespace kx::tools {

bool read_csv(std::string_view text, const std::function<bool(const CsvRecord&)>& on_record, std::string& error,
              size_t& error_line) {
  size_t i = 0, line = 1;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a UTF-8 byte order mark
  CsvRecord rec;
  std::string field;
  bool field_started = false;
  auto end_field = [&] {
    rec.fields.push_back(std::move(field));
    field.clear();
    field_started = false;
  };
  auto end_record = [&]() -> bool {
    end_field();
    const bool blank = rec.fields.size() == 1 && rec.fields[0].empty();
    // When the callback returns false the reading stops with error and error_line untouched, which
    // tells it apart from a syntax error.
    bool go_on = blank || on_record(rec);
    rec.fields.clear();
    return go_on;
  };
  rec.line = line;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' && !field_started && field.empty()) {
      const size_t start_line = line;
      ++i;
      for (;;) {
        if (i >= text.size()) {
          error = "quoted field not closed";
          error_line = start_line;
          return false;
        }
        char q = text[i++];
        if (q == '"') {
          // A doubled quote stands for one, so "a""b" reads as a"b; a quote without a second one
          // behind it closes the field.
          if (i < text.size() && text[i] == '"') {
            field += '"';
            ++i;
            continue;
          }
          break;
        }
        if (q == '\r' && i < text.size() && text[i] == '\n') continue;  // CRLF reads as LF
        if (q == '\n') ++line;
        field += q;
      }
      field_started = true;
      if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        error = "text after the closing quote of a field";
        error_line = line;
        return false;
      }
      continue;
    }
    ++i;
    if (c == ',') {
      end_field();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r') {
        if (i >= text.size() || text[i] != '\n') {
          error = "carriage return without line feed";
          error_line = line;
          return false;
        }
        ++i;
      }
      if (!end_record()) return false;
      rec.line = ++line;
    } else if (c == '"') {
      error = "quote inside an unquoted field";
      error_line = line;
      return false;
    } else {
      field += c;
      field_started = true;
    }
  }
  // The last record needs no line feed: "a," at the end still gives two fields, the second empty,
  // while text ending in a line feed leaves nothing pending and adds no record.
  if (field_started || !rec.fields.empty()) return end_record();
  return true;
}

namespace {

bool needs_quotes(std::string_view f) {
  for (char c : f)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

}  // namespace

void append_csv_field(std::string& out, std::string_view f) {
  if (!needs_quotes(f)) {
    out += f;
    return;
  }
  out += '"';
  for (char c : f) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void quote_csv_field_from(std::string& out, size_t start) {
  if (start >= out.size() || !needs_quotes(std::string_view(out).substr(start))) return;
  // The field is copied out first because the append writes into the string it came from: with
  // start 2, x,a"b becomes x,"a""b".
  const std::string field = out.substr(start);
  out.resize(start);
  append_csv_field(out, field);
}

void append_csv_record(std::string& out, const std::vector<std::string>& fields) {
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k) out += ',';
    append_csv_field(out, fields[k]);
  }
  out += '\n';
}

}  // namespace kx::tools
