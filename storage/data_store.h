// A declared data file with its memo and key files: OPEN, SET, NEXT, EOF, POINTER, GET,
// CLOSE over the catalog file formats, every failure returned as a value.
//
// Each operation's result is a Status: 0, a reported error (the operation ends, the file
// stands as the operation left it), or a fatal one (an unrecoverable error: the selector
// ends the program with it; a tool tells its user). Each carries the context the error
// report shows, the reason in plain words where the fault is found, and the failed DOS
// call's error where there is one. Nothing here prints, waits on its own, ends the program
// or looks at a current runtime: what an operation needs comes through the FileEnv given
// at construction (waits and break checks, the tables of the keys, the open files' list).
// The runtime's meaning of the results (the last error, the halt box) is the file
// statements' (storage/data_file.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"
#include "storage/data_format.h"
#include "storage/declaration.h"
#include "storage/file_env.h"
#include "storage/io.h"
#include "storage/key_file.h"
#include "storage/memo_file.h"

namespace kx::storage {

class DataStore {
 public:
  // env must outlive the store.
  DataStore(FileDeclaration declaration, FileEnv& env);
  ~DataStore();  // closes the file if open, ignoring errors
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  // OPEN: opens and checks the data file, its memo file and its key files. Result: 0, a
  // reported or fatal error (the file closed again), or reported 67 when the file could
  // only be opened for reading (it is open then).
  //
  // The files opened are those of one edition (storage/catalog_edition.h): the opens are
  // made under a shared lock on the folder, which a build renaming files holds exclusively
  // (while it does, OPEN waits); and after them each name must still name the file opened,
  // with no build's journal standing unless the folder's lock was had, or the files are
  // closed and opened again, a bounded number of times (edition_attempts(), env waits
  // between). A data file missing while a build's journal stands fails 2 naming
  // an interrupted build (CatalogEdition::interrupted_message); opens that never see one
  // edition fail reported 64.
  Status open();
  // The attempts OPEN makes at one edition (at least 1), and the env wait between two.
  static int edition_attempts();
  static void set_edition_attempts(int attempts);
  static constexpr int kEditionWaitMs = 20;
  // For a writer that holds the build lock itself (a key file rebuild reading the catalog it
  // rebuilds the key of): OPEN does not look at the lock; nothing can be replaced under it.
  void set_build_lock_held(bool held) { build_lock_held_ = held; }
  // Test seam: called after each of OPEN's file opens (the data file, the memo file, each
  // key file) with the path opened.
  void set_after_each_open(std::function<void(const std::string& path)> f) { after_each_open_ = std::move(f); }

  // SET(file) and SET(file, n): record-number order, from record 1 or from record n.
  // A closed file is opened first, every error of that open fatal (67 too, the file open).
  Status set();
  Status set(int64_t n);
  // SET(key): key order from the key's first entry; SET(key, key[, n]) from the first entry
  // not less than the key value of the record buffer (record n as tie-break); set_key_entry
  // from the key's n-th entry. key counts the declaration's keys from 0. A key that is not
  // open is fatal 37.
  Status set_key(size_t key);
  Status set_key_value(size_t key, std::optional<uint32_t> record = std::nullopt);
  Status set_key_entry(size_t key, uint64_t n);

  // NEXT: the next live record of the sequence into the record buffer, with its memo.
  // Reported: 33 when there is none (the buffer keeps what it held).
  Status next();
  // SET, then NEXT until EOF, each live record handed to on_record with its number and its
  // image straight out of the read-ahead window (valid during the call only) instead of
  // through the record buffer and the keys' values: the same records in the same order, the
  // same errors at the same record, each memo chain walked as NEXT walks it (memo_checks()).
  // A last live record stated beyond the true last one ends the scan at the file's end, not
  // as an error. Afterwards the file stands as after that NEXT loop: the last record handed
  // in the record buffer, the sequence at its end.
  Status scan(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record);
  // The same, on_record(record, image) called from the loop itself (a load calls it once for
  // each of a million records).
  template <class OnRecord>
  Status scan_each(OnRecord&& on_record);
  // EOF: 1 when the file is closed, holds no live records, or its sequence reached its end.
  bool eof() const;
  // POINTER: the current record's number, 0 when none.
  uint32_t pointer() const;
  // POINTER(key): the current record's ordinal in the key, 0 when none.
  Status key_pointer(size_t key, uint64_t& ordinal);
  // GET(file, n): record n into the record buffer, with its memo; the sequence is left as
  // it stands. Reported: 35 for a number out of range or a deleted record. A closed file is
  // opened first, every error of that open fatal.
  Status get(int64_t n);
  // CLOSE. Reported: 37 when the file is not open. A DOS failure closing is fatal ("ERROR
  // IN CLOSE"); the file is closed then all the same.
  Status close();

  // The directory that a relative declared name is taken from (before open()); empty for
  // the current directory, as the selector has it.
  void set_directory(std::string directory) { directory_ = std::move(directory); }
  // Whether OPEN makes the selector's repairs (on by default): clearing a stale lock and
  // rewriting a header whose attribute bit 7 differs from the declaration. Off, OPEN
  // changes nothing in the file, does not wait for a held transaction log, and notes each
  // repair it leaves undone in withheld_repairs() (plain words, cleared by every open).
  void set_repairs(bool make) { repairs_ = make; }
  // Whether OPEN opens the files for reading alone, as a reader that never writes does (off
  // by default: the selector's open tries for writing first). On, another reader's sharing
  // lock never refuses the open (a read-write open is refused by any lock another holds, so
  // two readers opening at once could refuse each other the memo or key file), and OPEN's
  // result is that of a catalog opened for reading only: 67 with the files open. For a
  // reader with repairs off.
  void set_reading_only(bool only) { reading_only_ = only; }
  const std::vector<std::string>& withheld_repairs() const { return withheld_; }
  // Whether NEXT and GET walk the memo chain of each record they read (on by default, as
  // the selector has it). Off, a record is read without touching the memo file, and its
  // chain is walked, with the same checks and the same fatal errors, only when memo_text()
  // asks for its text; a memo nobody asked for before CLOSE is not read then (the field is
  // blank after CLOSE). For a reader that scans every record and needs few memos.
  void set_memo_checks(bool on_read) { memo_checks_ = on_read; }
  bool memo_checks() const { return memo_checks_; }
  // Reading scattered records (GETs far apart, each with its memo): the data and memo files
  // are read a page at a time instead of in large read-ahead windows. Off by default.
  void set_scattered_reads(bool scattered);

  const FileDeclaration& declaration() const { return decl_; }
  bool is_open() const { return open_; }
  bool read_only() const { return read_only_; }
  const std::string& path() const { return path_; }  // the full path, once known
  const DataHeader& header() const { return header_; }
  // The live records a scan of the open file can hand at most: the header's live count, but
  // no more than the records the file's size has room for (the counts are only claims).
  uint64_t live_count_held() const;
  std::span<uint8_t> record() { return record_; }
  std::span<const uint8_t> record() const { return record_; }
  // The memo field of the record last read. NEXT and GET check the memo's block chain as they
  // read the record (a damaged chain is fatal there; with memo checks off, here); its text
  // is copied into the field the first time it is asked for, so a load that never looks at
  // memos doesn't copy them. A failure leaves part of the memo in the field.
  Status memo_text(std::string_view& text) {
    text = std::string_view(memo_.data(), memo_.size());
    if (memo_pending_ && !fill_memo()) return failure_;
    return {};
  }
  KeyFile& key(size_t k) { return keys_.at(k); }
  std::string key_path(size_t k) const;
  // Whether fd is open on the very file this store has open as its data (memo) file: a
  // second handle opened by name may meet a newer edition put in place since.
  bool same_data_file(int fd) const;
  bool same_memo_file(int fd) const;
  bool same_key_file(size_t k, int fd) const;
  // Whether other has open the very data and memo files this store has open (one edition).
  bool same_files_as(const DataStore& other) const;
  // Whether this file has path open as its data, memo or a key file (the opened path).
  bool holds_path(const std::string& path) const;

 private:
  enum class Order { kNone, kRecord, kKey };
  Status open_file(bool implicit, std::string_view context);
  // One attempt of open_file() at the files under path_; changed says that they were not
  // all of one edition when opened (nothing is left open then). journal_counts: a build's
  // journal standing makes the attempt one to repeat.
  Status open_edition(bool implicit, bool journal_counts, bool& changed);
  // Whether each file open still is the one its name names.
  bool names_hold() const;
  void opened(const std::string& path) const {
    if (after_each_open_) after_each_open_(path);
  }
  Status open_implicitly(std::string_view context);
  Status read_header(bool implicit, platform::Access access);
  // The field descriptors are skipped (a file too short for them is fatal 47); at is the
  // offset of the first key descriptor.
  Status skip_field_descriptors(uint64_t& at);
  Status check_key_descriptors(uint64_t at);
  Status data_size(uint64_t& size) const;
  Status rewrite_bit7();
  void release();
  void register_files();
  void unlist(int handle);
  Status wait_a_second();
  Status stopped() const;  // fatal 70
  // scan_each() before and after its loop: false in more when no record is to come.
  Status scan_begin(bool& more);
  Status scan_end(uint32_t handed, bool at_last_live);
  // Reads record n with take_record(); kFailed leaves the error in failure_.
  RecordReader::Result read_record(uint32_t n);
  bool take_record();  // the keys' values and the memo check of the record just read
  Status next_by_key();
  Status begin_set(Order order, std::string_view context);
  Status open_key(size_t key, KeyFile*& out) const;
  bool fill_memo();  // false: failure_ holds the error

  FileDeclaration decl_;
  FileEnv& env_;
  Status failure_;  // of the read that failed
  std::vector<uint8_t> record_;
  std::vector<char> memo_;
  size_t memo_used_ = 0;  // memo_ is blank from here on
  uint32_t memo_link_ = 0;     // first block of the memo of the record last read
  bool memo_pending_ = false;  // its text is not in memo_ yet

  std::string directory_;
  bool repairs_ = true;
  bool memo_checks_ = true;
  std::vector<std::string> withheld_;
  bool open_ = false;
  bool read_only_ = false;
  bool reading_only_ = false;
  bool build_lock_held_ = false;
  std::string path_;
  platform::File data_;
  MemoFile memo_file_;
  mutable std::vector<KeyFile> keys_;
  DataHeader header_;
  RecordReader reader_;
  RecordPrefix prefix_;
  std::function<void(const std::string& path)> after_each_open_;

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

template <class OnRecord>
Status DataStore::scan_each(OnRecord&& on_record) {
  bool more = false;
  if (Status s = scan_begin(more); s.failed() || !more) return s;
  const uint64_t last = header_.record_count;
  const bool check_memos = memo_checks_ && memo_file_.is_open();
  uint32_t handed = 0;
  bool at_last_live = false;
  for (uint64_t n = 1; n <= last;) {
    uint32_t skipped = 0;
    const uint8_t* held = reader_.live_in_window(n, last, skipped);
    if (skipped && env_.break_requested()) return stopped();
    std::span<const uint8_t> image;
    uint32_t link = 0;
    if (held) {
      image = std::span<const uint8_t>(held + kRecordPrefix, record_.size());
      link = load_u32(held + 1);
    } else if (n > last) {
      break;
    } else if (const auto got = reader_.read(static_cast<uint32_t>(n), prefix_, record_);
               got == RecordReader::Result::kLive) {
      // A window that did not hold the record whole: read() read a new one from it.
      image = record_;
      link = prefix_.link;
    } else if (got == RecordReader::Result::kFailed) {
      return reader_.fault();
    } else {
      if (env_.break_requested()) return stopped();
      ++n;
      continue;
    }
    if (check_memos && !memo_file_.check(link, memo_.size())) return memo_file_.fault();
    handed = static_cast<uint32_t>(n);
    on_record(handed, image);
    if (n == header_.last_live) {
      at_last_live = true;
      break;
    }
    ++n;
  }
  return scan_end(handed, at_last_live);
}

}  // namespace kx::storage
