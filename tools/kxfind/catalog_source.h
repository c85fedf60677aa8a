// One catalog as kxfind reads it: AC.DAT or DC.DAT in a directory, opened for reading
// only, and the memos of records read when they are asked for. Every failure is a value:
// the problem in plain words, naming the file.
//
// Two ways to read it: load() puts every live record into the selector's table (ascending
// model number, equal numbers in record-number order), for look-ups by number; scan()
// hands the live records to a callback in record-number order, a chunk at a time, so that
// a search over a million models touches a few megabytes of memory instead of a hundred;
// what the search wants to keep it copies with keep(). entries() are then the table, or
// the kept entries.
//
// The letter and collating tables the catalog is read with come with it as a value (those
// of the OPTIONS.CTL beside the catalog, as the selector started there would use): the
// table is ordered and searched with them, and the searches compare with them. No runtime
// is needed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog.h"
#include "runtime/text.h"

namespace kx::kxfind {

// Memos read, by record number: their texts one after another in one buffer.
class MemoTexts {
 public:
  // The memo of the record numbered, empty when it was not read.
  std::string_view find(int32_t recno) const;

 private:
  friend class CatalogSource;
  std::vector<int32_t> recnos_;   // ascending
  std::vector<size_t> ends_;      // memo k is text_[ends_[k - 1], ends_[k]) (from 0 for k = 0)
  std::string text_;
};

class CatalogSource {
 public:
  // ac: AC.DAT (AC/DC models), else DC.DAT; read with tables.
  explicit CatalogSource(bool ac, runtime::TextTables tables = {});
  ~CatalogSource();
  CatalogSource(const CatalogSource&) = delete;
  CatalogSource& operator=(const CatalogSource&) = delete;

  bool ac() const { return ac_; }
  // The letter and collating tables of the catalog's directory.
  const runtime::TextTables& tables() const { return tables_; }
  // "AC.DAT" or "DC.DAT".
  const char* file_name() const { return ac_ ? "AC.DAT" : "DC.DAT"; }

  // Opens DIR's catalog and loads every live record into the table. False with the
  // problem ("DIR/AC.DAT: is missing ...").
  bool load(const std::string& dir, std::string& problem);
  // After a failed load() or scan(): whether it failed because the data file is not there
  // at all (the directory holds no such catalog), rather than being unreadable or damaged.
  bool absent() const { return absent_; }

  // Opens DIR's catalog and calls on_chunk with its live records in record-number order,
  // in chunks (only the callback of the catalog's type is called).
  static constexpr size_t kChunk = 16384;
  bool scan(const std::string& dir, const std::function<void(std::span<const app::AcEntry>)>& ac_chunk,
            const std::function<void(std::span<const app::DcEntry>)>& dc_chunk, std::string& problem);
  // Copies entry i of the chunk being handed out into entries(); returns its entry number
  // there (from 1).
  int64_t keep(std::span<const app::AcEntry> chunk, size_t i);
  int64_t keep(std::span<const app::DcEntry> chunk, size_t i);

  // Whether the entries are the selector's table (load) or the kept ones (scan).
  bool sorted() const { return sorted_; }
  // Entry n is at index n - 1; only those of this catalog's type are filled.
  std::span<const app::AcEntry> ac_entries() { return sorted_ ? ac_table_.view() : std::span<const app::AcEntry>(ac_kept_); }
  std::span<const app::DcEntry> dc_entries() { return sorted_ ? dc_table_.view() : std::span<const app::DcEntry>(dc_kept_); }
  // The selector's tables (after load), for look-ups by model number.
  app::AcTable& ac_table() { return ac_table_; }
  app::DcTable& dc_table() { return dc_table_; }

  // The memos COMMENTS (code page 437, trailing blanks cut) of the records numbered, read
  // in record-number order. False with the problem when a record or its memo cannot be read.
  bool read_memos(std::vector<int32_t> recnos, MemoTexts& memos, std::string& problem);

 private:
  struct Impl;
  bool open(const std::string& dir, std::string& problem);

  template <class Entry>
  int64_t keep_in(std::vector<Entry>& kept, std::span<const Entry> chunk, size_t i);
  template <class Entry>
  bool scan_chunks(const std::function<void(std::span<const Entry>)>& on_chunk, std::string& problem);

  bool ac_;
  runtime::TextTables tables_;  // before the tables that are ordered with it
  bool sorted_ = false;
  bool absent_ = false;
  std::unique_ptr<Impl> impl_;
  std::vector<app::AcEntry> ac_kept_;
  std::vector<app::DcEntry> dc_kept_;
  app::AcTable ac_table_;
  app::DcTable dc_table_;
};

}  // namespace kx::kxfind
