// A catalog read outside the selector: the same file layer, the same OPEN, SET/NEXT in
// record order and GET by record number, every error the selector would meet given back
// as a value (CatalogError). No runtime is needed or touched: nothing is shown, no dump
// file is written, the current directory is never changed. The catalog's data file code
// works with an env of its own (storage/file_env.h): real waits for a file another
// program holds, a pending Ctrl-Break stops the operation, the default letter and
// collating tables unless others are given.
//
// For the tools (kxcat, kxfind). The selector itself opens its catalogs with DataFile.
//
//   storage::CatalogAccess ac(app::ac_declaration(), "/data/catalog");
//   if (storage::CatalogError e = ac.open(); e.failed()) { std::cerr << e.message() << "\n"; ... }
//   storage::CatalogError e = ac.load([&](uint32_t recno, std::span<const uint8_t> image) { ... });
//
// Not thread-safe; one catalog's operations run one at a time (as the runtime's do), except
// scan_range(), made to run on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "runtime/text.h"
#include "storage/data_format.h"
#include "storage/data_store.h"
#include "storage/declaration.h"
#include "storage/memo_file.h"

namespace kx::storage {

// An error of a catalog operation: the file layer's own value (runtime::Status), with the
// operation it came from named (operation: "OPEN", "SET", "NEXT", "GET", or what the
// caller named). code 0 is success; context is the file concerned (its full path), or the
// operation's own text ("ERROR IN OPEN") when no file is known; text() the runtime's text
// for the number; extended() the extended error of a failed seek, read or write;
// message() "FILE: REASON (TEXT): OPEN reports error N" or "... OPEN ends the program
// with error N".
using CatalogError = runtime::Status;

class CatalogAccess {
 public:
  enum class Repairs {
    // OPEN clears a stale lock and rewrites a header whose attribute bit 7 differs from the
    // declaration, as the selector's start does.
    kMake,
    // OPEN leaves the file as it is and notes those repairs (withheld_repairs()).
    kWithhold,
  };

  // declaration.name is taken from directory (relative names; empty: the current
  // directory). Opens nothing yet. Key values are built with tables (the defaults unless
  // given). The catalog has an env of its own (storage/file_env.h), its files opened under
  // files (by default the file context current here): every handle opened for it, on any
  // thread, meets that context's injected failures and hard-error handler.
  CatalogAccess(FileDeclaration declaration, std::string directory, Repairs repairs = Repairs::kWithhold,
                runtime::TextTables tables = {}, platform::FileContext* files = platform::current_file_context());
  ~CatalogAccess();  // closes the catalog when open
  // OPEN opens the files for reading alone (DataStore::set_reading_only), for a reader that
  // never writes: no other reader can refuse it. OPEN then gives FILE OPENED READ-ONLY with
  // the catalog open. Before open().
  void open_for_reading_only();
  CatalogAccess(const CatalogAccess&) = delete;
  CatalogAccess& operator=(const CatalogAccess&) = delete;

  // OPEN: the data file, its memo file and its key files, every check of the selector's
  // open made. Fails with what OPEN reports (fatal false) or ends the selector with (fatal
  // true), or with 67 "FILE OPENED READ-ONLY" when the catalog could only be opened for
  // reading: it is open then (the selector stops on it; a reader may go on).
  CatalogError open();
  bool is_open() const;
  // The repairs the selector's open would have made and this one left undone (kWithhold).
  const std::vector<std::string>& withheld_repairs() const;

  // The operations below need an open catalog: on a closed one they fail with 37
  // "FILE NOT OPEN" and read nothing (the selector's implicit open is not made).

  // SET(file): record-number order from record 1.
  CatalogError set();
  // NEXT: the next live record into record() and its memo into memo_text(). Fails with 33
  // when there is none; a damaged record or memo chain fails fatal.
  CatalogError next();
  // EOF and POINTER.
  bool eof() const;
  uint32_t pointer() const;
  // GET(file, n): record n with its memo; the sequence is left as it stands. 35 for a
  // number out of range or a deleted record.
  CatalogError get(int64_t n);
  // CLOSE.
  CatalogError close();

  // The record buffer (the record image, declaration.record_length bytes), valid until the
  // next read.
  std::span<const uint8_t> record() const;
  // The memo of the record last read (memo length bytes, blank padded), valid until the
  // next read. Its chain was checked when the record was read; the text is copied on the
  // first call, which can fail only with a DOS failure (fatal, text empty then). With memo
  // checks off the chain is walked here, and a damaged one fails fatal here, naming the
  // memo file.
  CatalogError memo_text(std::string_view& text);

  // Memo checks (on by default): NEXT, GET and load() walk each record's memo chain as
  // they read it, as the selector does. Off, they read the data file only and memo_text()
  // walks the chain of the one record it is asked about: a scan over every record that
  // needs the memos of a few reads a fraction of the bytes, and a damaged memo of a record
  // whose memo is never asked for goes unnoticed.
  void set_memo_checks(bool on_read);
  // For GETs spread over the file: the files are read a page at a time instead of in large
  // read-ahead windows (DataFile::set_scattered_reads).
  void set_scattered_reads(bool scattered);

  // The selector's load: SET, then NEXT until EOF, on_record called with the record
  // number and image of each live record in record-number order (memo_text() gives its
  // memo from inside the call). As at the selector's start, a last live record stated
  // beyond the true last one ends the loop with the records read (not an error); anything
  // else stops it with its error. Returns the first error.
  CatalogError load(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record);

  // load() read faster, for a reader that wants only each record's image: the records come
  // straight out of the data file's read-ahead window (the image valid during the call
  // only), the same records in the same order with the same errors. Within the call
  // memo_text() is not the record's memo.
  CatalogError scan(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record);

  // scan() split into record ranges that threads read at once, without memo checks. The
  // highest record number scan() can hand: the stated last live record when it is live,
  // else the record count; 0 when no record is live. False when the catalog is not open
  // or its data file is not a regular file (then read it with scan()).
  bool scan_extent(uint32_t& last) const;
  // The live records of first to last (1 <= first, last <= scan_extent()) handed to
  // on_record in record-number order, as scan() hands them with memo checks off: the same
  // records, the same error at the same record (the range stops at it). Reads the data file
  // through a handle and a read-ahead window of its own, so that several calls may run at
  // once on threads of their own while nothing else runs on the catalog. A Ctrl-Break is
  // not looked for: the tools that read this way do not catch it.
  // on_record is also given the record's memo link (the first block of its memo), for a
  // MemoReader.
  CatalogError scan_range(
      uint32_t first, uint32_t last,
      const std::function<void(uint32_t record, std::span<const uint8_t> image, uint32_t memo)>& on_record) const;
  // The same, on_record(record, image, memo) called from the loop itself: a call through a
  // std::function for each of a million records costs more than the record's copy.
  template <class OnRecord>
  CatalogError scan_range_each(uint32_t first, uint32_t last, OnRecord&& on_record) const;

  // The memos of records read by scan_range(), by their memo links, through a handle and a
  // read-ahead window of its own on the memo file: one per thread, while nothing else runs
  // on the catalog.
  class MemoReader {
   public:
    explicit MemoReader(const CatalogAccess& access);
    // False when the catalog has no memo file or it cannot be opened again (read the memos
    // with get() and memo_text() then).
    bool open();
    // For GETs spread over the file: the memo file read a page at a time.
    void set_scattered_reads(bool scattered);
    // The memo of a record whose memo link is first, as memo_text() gives it after get() of
    // that record with memo checks off: the same text, the same error (valid until the next
    // read).
    CatalogError read(uint32_t first, std::string_view& text);
    // How much of the text the last read gave holds anything but blanks: the text is blank
    // from here to its end.
    size_t text_length() const { return used_; }

   private:
    const CatalogAccess& access_;
    MemoFile file_;
    std::vector<char> memo_;
    size_t used_ = 0;  // memo_ is blank from here on
  };

  // Runs f, a reader that goes deeper than the operations above (file() below), and gives
  // back the failure it returns (none: success), named as operation in the message
  // ("reading": static text, which the value only views).
  CatalogError guarded(std::string_view operation, const std::function<runtime::Status()>& f);
  // The error of a failure as a value, for operation (static text, only viewed).
  static CatalogError error_of(const runtime::Status& s, std::string_view operation);

  // The file layer's data file, for such deeper reading (the header, the key file, the
  // full path). Its failures are values: inside guarded(), return them.
  DataStore& file();
  const DataStore& file() const;
  const std::string& path() const;  // the data file's full path once open() has run
  // The file context of this catalog's env, for another CatalogAccess on the same catalog.
  platform::FileContext* file_context() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  // The handle, window and record buffer of one scan_range().
  struct RangeReader {
    platform::File data;
    RecordReader reader;
    std::vector<uint8_t> record;
    RecordPrefix prefix;
  };
  CatalogError open_range(RangeReader& r) const;
};

template <class OnRecord>
CatalogError CatalogAccess::scan_range_each(uint32_t first, uint32_t last, OnRecord&& on_record) const {
  RangeReader r;
  if (CatalogError e = open_range(r); e.failed()) return e;
  const size_t image_size = r.record.size();
  for (uint64_t n = first; n <= last;) {
    uint32_t skipped = 0;
    if (const uint8_t* held = r.reader.live_in_window(n, last, skipped)) {
      on_record(static_cast<uint32_t>(n), std::span<const uint8_t>(held + kRecordPrefix, image_size),
                load_u32(held + 1));
      ++n;
      continue;
    }
    if (n > last) break;
    // A window that did not hold the record whole: read() reads a new one from it.
    const RecordReader::Result got = r.reader.read(static_cast<uint32_t>(n), r.prefix, r.record);
    if (got == RecordReader::Result::kFailed) return error_of(r.reader.fault(), "NEXT");
    if (got == RecordReader::Result::kLive)
      on_record(static_cast<uint32_t>(n), std::span<const uint8_t>(r.record), r.prefix.link);
    ++n;
  }
  return {};
}

}  // namespace kx::storage
