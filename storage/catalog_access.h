// A catalog read outside the selector: the same file layer, the same OPEN, SET/NEXT in
// record order and GET by record number, but every error the selector would meet comes
// back as a value (CatalogError) instead of a stop or an error report. Nothing is shown,
// no dump file is written, the current directory is never changed, and nothing else of the
// program's runtime is touched: the catalog keeps a runtime of its own on a headless
// backend and makes it current only while one of its operations runs.
//
// For the tools (kxcat, kxfind). The selector itself opens its catalogs with DataFile.
//
//   storage::CatalogAccess ac(app::ac_declaration(), "/data/catalog");
//   if (storage::CatalogError e = ac.open(); e.failed()) { std::cerr << e.message() << "\n"; ... }
//   storage::CatalogError e = ac.load([&](uint32_t recno, std::span<const uint8_t> image) { ... });
//
// Not thread-safe; one catalog's operations run one at a time (as the runtime's do).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "storage/declaration.h"
#include "storage/data_file.h"

namespace kx::storage {

// An error of a catalog operation, as a value. number 0 is success.
struct [[nodiscard]] CatalogError {
  int number = 0;
  // The file concerned (its full path), or the operation's own text ("ERROR IN OPEN")
  // when no file is known.
  std::string file;
  std::string text;    // the runtime's error text for the number ("KEY FILE MUST BE REBUILT")
  std::string reason;  // plain words, from where the fault was found (may be empty)
  int extended = 0;    // for a DOS failure of a seek, read or write: the extended error
  // Whether the selector would end with the error report (an unrecoverable error);
  // otherwise its operation reports the error and goes on.
  bool fatal = false;
  std::string operation;  // "OPEN", "SET", "NEXT", "GET", or what the caller named

  bool ok() const { return number == 0; }
  bool failed() const { return number != 0; }
  // "FILE: REASON (TEXT): OPEN reports error N" or "... OPEN ends the program with error N".
  std::string message() const;
};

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
  // directory). Opens nothing yet.
  CatalogAccess(FileDeclaration declaration, std::string directory, Repairs repairs = Repairs::kWithhold);
  ~CatalogAccess();  // closes the catalog when open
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
  // first call, which can fail only with a DOS failure (fatal, text empty then).
  CatalogError memo_text(std::string_view& text);

  // The selector's load: SET, then NEXT until EOF, on_record called with the record
  // number and image of each live record in record-number order (memo_text() gives its
  // memo from inside the call, which runs with this catalog's runtime current). As at the selector's start, a last live record stated
  // beyond the true last one ends the loop with the records read (not an error); anything
  // else stops it with its error. Returns the first error.
  CatalogError load(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record);

  // Runs f with this catalog's runtime current and its fatal errors taken as a value, for
  // a reader that goes deeper than the operations above (file() below). operation names
  // what it does in the message ("reading").
  CatalogError guarded(std::string_view operation, const std::function<void()>& f);

  // The file layer's data file, for such deeper reading (the header, the key file, the
  // full path). Its operations may end with a fatal error: call them inside guarded().
  DataFile& file();
  const DataFile& file() const;
  const std::string& path() const;  // the data file's full path once open() has run

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kx::storage
