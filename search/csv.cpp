#include "search/csv.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kx::search {

namespace {

enum class Parse { kRecord, kBlank, kNeedMore, kEnd, kError };

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One record of text from pos on into rec (its strings reused). eof: no bytes follow the
// text. kRecord and kBlank (a line holding nothing, not reported) move pos and line past
// the record; kNeedMore leaves them where they were, for the caller to come back with more
// text; kError sets error and error_line. A record or field past its limit is an error as
// soon as the part of it in text passes the limit, so that a record that never ends is
// never held whole.
Parse parse_record(std::string_view text, bool eof, const CsvLimits& limits, size_t& pos, size_t& line, CsvRecord& rec,
                   runtime::Status& error, size_t& error_line) {
  const size_t size = text.size();
  const char* p = text.data();
  size_t i = pos, at_line = line, n = 0;
  if (i >= size) return eof ? Parse::kEnd : Parse::kNeedMore;
  rec.line = at_line;
  auto fail = [&](const char* why, size_t where) {
    error = csv_syntax_error(why);
    error_line = where;
    return Parse::kError;
  };
  // Whether what has been read of the record passes a limit (error then set).
  auto too_long = [&](const std::string& field) {
    if (field.size() > limits.field)
      error = csv_syntax_error("a field longer than the " + std::to_string(limits.field) + " bytes a field may hold");
    else if (i - pos > limits.record)
      error = csv_syntax_error("a record longer than the " + std::to_string(limits.record) + " bytes a record may hold");
    else
      return false;
    error_line = rec.line;
    return true;
  };
  for (;;) {
    if (n == rec.fields.size()) rec.fields.emplace_back();
    std::string& field = rec.fields[n++];
    field.clear();
    if (i < size && p[i] == '"') {
      const size_t start_line = at_line;
      ++i;
      for (;;) {
        // The run up to the next quote or line end goes in whole.
        size_t j = i;
        while (j < size && p[j] != '"' && p[j] != '\r' && p[j] != '\n') ++j;
        field.append(p + i, j - i);
        i = j;
        if (too_long(field)) return Parse::kError;
        if (i >= size) return eof ? fail("quoted field not closed", start_line) : Parse::kNeedMore;
        const char q = p[i++];
        if (q == '"') {
          if (i < size && p[i] == '"') {
            field += '"';
            ++i;
            continue;
          }
          break;
        }
        if (q == '\r') {
          if (i >= size && !eof) return Parse::kNeedMore;
          if (i < size && p[i] == '\n') continue;  // CRLF reads as LF
        }
        if (q == '\n') ++at_line;
        field += q;
      }
      if (i >= size && !eof) return Parse::kNeedMore;
      if (i < size && p[i] != ',' && p[i] != '\n' && p[i] != '\r')
        return fail("text after the closing quote of a field", at_line);
    } else {
      size_t j = i;
      while (j < size && p[j] != ',' && p[j] != '\n' && p[j] != '\r' && p[j] != '"') ++j;
      field.append(p + i, j - i);
      i = j;
      if (too_long(field)) return Parse::kError;
      if (i >= size && !eof) return Parse::kNeedMore;
    }
    if (i >= size) break;  // the text ends the record
    const char c = p[i];
    if (c == '"') return fail("quote inside an unquoted field", at_line);
    if (c == ',') {
      ++i;
      continue;
    }
    if (c == '\r') {
      if (i + 1 >= size && !eof) return Parse::kNeedMore;
      if (i + 1 >= size || p[i + 1] != '\n') return fail("carriage return without line feed", at_line);
      ++i;
    }
    ++i;
    ++at_line;
    break;
  }
  // The line end counts too.
  if (too_long(rec.fields[n - 1])) return Parse::kError;
  rec.fields.resize(n);
  pos = i;
  line = at_line;
  return n == 1 && rec.fields[0].empty() ? Parse::kBlank : Parse::kRecord;
}

}  // namespace

runtime::Status csv_syntax_error(std::string reason) {
  return {runtime::err::kSuppliedMessage, {}, std::move(reason)};
}

runtime::Status read_csv(std::string_view text, const std::function<bool(const CsvRecord&)>& on_record,
                         size_t& error_line, CsvLimits limits) {
  size_t pos = text.substr(0, 3) == kByteOrderMark ? 3 : 0, line = 1;
  CsvRecord rec;
  runtime::Status error;
  for (;;) {
    switch (parse_record(text, true, limits, pos, line, rec, error, error_line)) {
      case Parse::kRecord:
        if (!on_record(rec)) return {};
        break;
      case Parse::kBlank:
        break;
      case Parse::kError:
        return error;
      case Parse::kEnd:
      case Parse::kNeedMore:  // not with eof
        return {};
    }
  }
}

CsvReader::CsvReader(int fd, size_t block, CsvLimits limits)
    : fd_(fd), want_(std::max<size_t>(block, 1)), limits_(limits) {}

bool CsvReader::fill() {
  buf_.erase(0, pos_);
  pos_ = 0;
  // A record longer than what is read at once doubles it, so a long record is parsed again
  // only a few times.
  const size_t want = std::max(want_, buf_.size());
  const size_t had = buf_.size();
  buf_.resize(had + want);
  for (;;) {
    const ssize_t got = ::read(fd_, buf_.data() + had, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = {runtime::err::kSuppliedMessage, {}, std::strerror(errno)};
      buf_.resize(had);
      return false;
    }
    buf_.resize(had + static_cast<size_t>(got));
    if (got == 0) eof_ = true;
    return true;
  }
}

CsvReader::Result CsvReader::next(CsvRecord& rec) {
  if (!started_) {
    while (!eof_ && buf_.size() < kByteOrderMark.size())
      if (!fill()) return Result::kReadError;
    if (std::string_view(buf_).substr(0, 3) == kByteOrderMark) pos_ = 3;
    started_ = true;
  }
  for (;;) {
    size_t pos = pos_, line = line_;
    switch (parse_record(buf_, eof_, limits_, pos, line, rec, error_, error_line_)) {
      case Parse::kRecord:
        pos_ = pos, line_ = line;
        return Result::kRecord;
      case Parse::kBlank:
        pos_ = pos, line_ = line;
        break;
      case Parse::kEnd:
        return Result::kEnd;
      case Parse::kError:
        return Result::kSyntax;
      case Parse::kNeedMore:
        if (!fill()) return Result::kReadError;
        break;
    }
  }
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

}  // namespace kx::search
