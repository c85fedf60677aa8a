// The file operations on a declared data file: OPEN, SET, NEXT, EOF, POINTER, GET, CLOSE.
//
// Reported errors end the operation and stay as the last error (rt().last_error); every
// operation except eof() and pointer() first clears it. Fatal errors end the program
// through runtime::raise_error. Both carry a reason in plain words where the fault is
// found. A RuntimeScope must be alive (storage/catalog_access.h opens and reads a catalog
// outside the selector, with the errors as values).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"
#include "runtime/errors.h"
#include "storage/data_format.h"
#include "storage/declaration.h"
#include "storage/key_file.h"
#include "storage/memo_file.h"

namespace kx::storage {

class DataFile {
 public:
  explicit DataFile(FileDeclaration declaration);
  ~DataFile();  // closes the file if open, ignoring errors
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // OPEN: opens and checks the data file, its memo file and its key files. Result: 0, a
  // reported code, or 67 when the file could only be opened for reading (it is open then).
  runtime::Status open();

  // SET(file) and SET(file, n): record-number order, from record 1 or from record n.
  // A closed file is opened first, every error of that open fatal.
  void set();
  void set(int64_t n);
  // SET(key): key order from the key's first entry; SET(key, key[, n]) from the first entry
  // not less than the key value of the record buffer (record n as tie-break); set_key_entry
  // from the key's n-th entry. key counts the declaration's keys from 0.
  void set_key(size_t key);
  void set_key_value(size_t key, std::optional<uint32_t> record = std::nullopt);
  void set_key_entry(size_t key, uint64_t n);

  // NEXT: the next live record of the sequence into the record buffer, with its memo.
  // Reported: 33 when there is none (the buffer keeps what it held).
  runtime::Status next();
  // EOF: 1 when the file is closed, holds no live records, or its sequence reached its end.
  bool eof() const;
  // POINTER: the current record's number, 0 when none.
  uint32_t pointer() const;
  // POINTER(key): the current record's ordinal in the key, 0 when none.
  uint64_t key_pointer(size_t key);
  // GET(file, n): record n into the record buffer, with its memo; the sequence is left as
  // it stands. Reported: 35 for a number out of range or a deleted record. A closed file is
  // opened first, every error of that open fatal.
  runtime::Status get(int64_t n);
  // CLOSE. Reported: 37 when the file is not open.
  runtime::Status close();

  // The directory that a relative declared name is taken from (before open()); empty for
  // the current directory, as the selector has it.
  void set_directory(std::string directory) { directory_ = std::move(directory); }
  // Whether OPEN makes the selector's repairs (on by default): clearing a stale lock and
  // rewriting a header whose attribute bit 7 differs from the declaration. Off, OPEN
  // changes nothing in the file, does not wait for a held transaction log, and notes each
  // repair it leaves undone in withheld_repairs() (plain words, cleared by every open).
  void set_repairs(bool make) { repairs_ = make; }
  const std::vector<std::string>& withheld_repairs() const { return withheld_; }

  const FileDeclaration& declaration() const { return decl_; }
  bool is_open() const { return open_; }
  bool read_only() const { return read_only_; }
  const std::string& path() const { return path_; }  // the full path, once known
  const DataHeader& header() const { return header_; }
  std::span<uint8_t> record() { return record_; }
  std::span<const uint8_t> record() const { return record_; }
  // The memo field of the record last read. NEXT and GET check the memo's block chain as they
  // read the record (a damaged chain is fatal there); its text is copied into the field the
  // first time it is asked for, so a load that never looks at memos doesn't copy them.
  std::string_view memo_text();
  KeyFile& key(size_t k) { return keys_.at(k); }
  std::string key_path(size_t k) const;
  // Whether this file has path open as its data, memo or a key file (the opened path).
  bool holds_path(const std::string& path) const;

 private:
  enum class Order { kNone, kRecord, kKey };
  runtime::Status open_file(bool implicit, std::string_view context);
  void open_implicitly(std::string_view context);
  void read_header(bool implicit, platform::Access access);
  // The field descriptors are skipped (a file too short for them is fatal 47); returns the
  // offset of the first key descriptor.
  uint64_t skip_field_descriptors();
  void check_key_descriptors(uint64_t at);
  uint64_t data_size() const;
  void rewrite_bit7();
  void release();
  void register_files();
  bool read_record(uint32_t n);
  void take_record();  // the keys' values and the memo of the record just read
  runtime::Status next_by_key();
  void begin_set(Order order, std::string_view context);
  KeyFile& open_key(size_t key) const;

  FileDeclaration decl_;
  std::vector<uint8_t> record_;
  std::vector<char> memo_;
  size_t memo_used_ = 0;  // memo_ is blank from here on
  uint32_t memo_link_ = 0;     // first block of the memo of the record last read
  bool memo_pending_ = false;  // its text is not in memo_ yet
  void fill_memo();

  std::string directory_;
  bool repairs_ = true;
  std::vector<std::string> withheld_;
  bool open_ = false;
  bool read_only_ = false;
  std::string path_;
  platform::File data_;
  MemoFile memo_file_;
  mutable std::vector<KeyFile> keys_;
  DataHeader header_;
  RecordReader reader_;
  RecordPrefix prefix_;

  Order order_ = Order::kNone;
  size_t order_key_ = 0;
  uint32_t position_ = 0;
  KeyPosition key_position_;
  bool start_pending_ = false;
  bool end_ = true;
  bool beginning_ = true;
  bool has_current_ = false;
  uint32_t current_ = 0;
};

// Closes every data file still open (the end of the program), ignoring close errors.
void close_all();

}  // namespace kx::storage
