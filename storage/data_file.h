// The runtime's file statements on a declared data file: OPEN, SET, NEXT, EOF, POINTER,
// GET, CLOSE as the selector's procedures use them, over the data file code
// (storage/data_store.h), which gives every failure back as a value.
//
// Here the results take on the runtime's meaning: every statement except eof() and
// pointer() first clears the last error (rt().last_error); a reported error stays as the
// last error and is returned; a fatal one ends the program through runtime::raise_error
// (the halt box, the error report and the dump file, which lists the files open when the
// fault was found). The DOS error of a failed DOS call becomes the last DOS error. The
// file works with the current run's waits, break check, tables and open-files list. This
// is the only part of the storage layer that knows the current runtime; a RuntimeScope
// must be alive while a statement runs (storage/catalog_access.h reads a catalog with no
// runtime at all).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "storage/data_store.h"

namespace kx::storage {

// The env of the current run, its own (no other run shares it): its backend's waits, the
// Ctrl-Break check of its safe points (which may end the program through the stop
// screen), its letter and collating tables, its open-files list, its file context. A data
// file takes the env of the run current when it is made, and must not outlive that run.
// With no run current: std::logic_error (a bug of the caller).
FileEnv& runtime_env();

class DataFile {
 public:
  explicit DataFile(FileDeclaration declaration) : store_(std::move(declaration), runtime_env()) {}

  // OPEN. Result: 0, a reported code, or 67 when the file could only be opened for
  // reading (it is open then). Its fatal errors end the program.
  runtime::Status open();
  // SET(file), SET(file, n), SET(key...) as DataStore has them; a closed file is opened
  // first, every error of that open fatal.
  void set();
  void set(int64_t n);
  void set_key(size_t key);
  void set_key_value(size_t key, std::optional<uint32_t> record = std::nullopt);
  void set_key_entry(size_t key, uint64_t n);
  // NEXT. Reported: 33 when there is none.
  runtime::Status next() {
    // Inline: the selector's load makes one for every record.
    if (runtime::has_runtime()) runtime::rt().last_error = 0;
    runtime::Status s = store_.next();
    if (s.failed()) settle(s);
    return s;
  }
  // DataStore::scan, its errors fatal. The result, for a caller with no run current (which
  // nothing ends): a fatal one is given back, never dropped.
  runtime::Status scan(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record);
  // The same through DataStore::scan_each.
  template <class OnRecord>
  runtime::Status scan_each(OnRecord&& on_record) {
    if (runtime::has_runtime()) runtime::rt().last_error = 0;
    runtime::Status s = store_.scan_each(on_record);
    settle(s);
    return s;
  }
  bool eof() const { return store_.eof(); }
  uint32_t pointer() const { return store_.pointer(); }
  uint64_t key_pointer(size_t key);
  // GET(file, n). Reported: 35 for a number out of range or a deleted record.
  runtime::Status get(int64_t n);
  // CLOSE. Reported: 37 when the file is not open.
  runtime::Status close();

  void set_directory(std::string directory) { store_.set_directory(std::move(directory)); }
  void set_repairs(bool make) { store_.set_repairs(make); }
  const std::vector<std::string>& withheld_repairs() const { return store_.withheld_repairs(); }
  void set_memo_checks(bool on_read) { store_.set_memo_checks(on_read); }
  bool memo_checks() const { return store_.memo_checks(); }
  void set_scattered_reads(bool scattered) { store_.set_scattered_reads(scattered); }

  const FileDeclaration& declaration() const { return store_.declaration(); }
  bool is_open() const { return store_.is_open(); }
  bool read_only() const { return store_.read_only(); }
  const std::string& path() const { return store_.path(); }
  const DataHeader& header() const { return store_.header(); }
  uint64_t live_count_held() const { return store_.live_count_held(); }
  std::span<uint8_t> record() { return store_.record(); }
  std::span<const uint8_t> record() const { return std::as_const(store_).record(); }
  // The memo field of the record last read (DataStore::memo_text); a failure is fatal.
  std::string_view memo_text() {
    std::string_view text;
    if (runtime::Status s = store_.memo_text(text); s.failed()) settle(s);
    return text;
  }
  KeyFile& key(size_t k) { return store_.key(k); }
  std::string key_path(size_t k) const { return store_.key_path(k); }
  bool holds_path(const std::string& path) const { return store_.holds_path(path); }

  DataStore& store() { return store_; }

 private:
  // A result's runtime meaning: the last DOS error, the end of the program for a fatal
  // error, the last error for a reported one.
  static void settle(const runtime::Status& s);
  DataStore store_;
};

// Closes every data file of the current run's env still open (the end of the program),
// ignoring close errors.
void close_all();

}  // namespace kx::storage
