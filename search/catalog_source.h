// One catalog as kxfind reads it: AC.DAT or DC.DAT in a directory, opened for reading
// only, and the memos of records read when they are asked for. Every failure is a value,
// a runtime::Status naming the file, whose message() is the problem in plain words.
//
// Three ways to read it: load() puts every live record into the selector's table
// (ascending model number, equal numbers in record-number order), for look-ups by number;
// scan_parts() hands the live records to a callback in record-number order, a chunk at a
// time (a large catalog in parts on threads of their own), so that a search over a million
// models touches a few megabytes of memory instead of a hundred; what the search wants to keep it copies with keep(); open_for_lookup() and
// find_by_key() find a number through the model-number key file, reading a few records,
// and keep the one found. entries<Kind>() are then the table, or the kept entries.
//
// The letter and collating tables the catalog is read with come with it as a value (those
// of the OPTIONS.CTL beside the catalog, as the selector started there would use): the
// table is ordered and searched with them, and the searches compare with them. No runtime
// is needed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/catalog.h"
#include "app/catalog_kind.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "runtime/errors.h"
#include "runtime/memtable.h"
#include "runtime/text.h"

namespace kx::search {

// Memos read, by record number: their texts one after another in a few buffers, one for
// each run of the numbers read on a thread of its own.
class MemoTexts {
 public:
  // The memo of the record numbered, empty when it was not read.
  std::string_view find(int32_t recno) const;
  // Whether CatalogSource::index_memos made of_entry() usable.
  bool indexed() const { return one_each_ || !by_entry_.empty(); }
  // The memo of entry n (from 1) of the source read from, empty when it was not read.
  std::string_view of_entry(int64_t entry) const {
    if (one_each_) return at(static_cast<size_t>(entry - 1));
    const uint32_t k = by_entry_[static_cast<size_t>(entry - 1)];
    return k == kNone ? std::string_view() : at(k);
  }
  // Has the cache fetch where of_entry(entry) will find the memo (its bounds).
  void fetch_entry(int64_t entry) const {
    if (one_each_) return fetch(static_cast<size_t>(entry - 1));
    if (by_entry_.empty()) return;
    const uint32_t k = by_entry_[static_cast<size_t>(entry - 1)];
    if (k != kNone) fetch(k);
  }

 private:
  friend class CatalogSource;
  static constexpr uint32_t kNone = UINT32_MAX;
  void fetch(size_t k) const;
  std::string_view at(size_t k) const;  // memo k of recnos_
  // Memos first to first + ends.size() - 1 (counting in recnos_): memo first + k is
  // text[ends[k - 1], ends[k]) (from 0 for k = 0).
  struct Piece {
    size_t first = 0;
    std::vector<size_t> ends;
    std::string text;
  };
  std::vector<int32_t> recnos_;  // ascending
  std::vector<Piece> pieces_;    // ascending first
  std::vector<uint32_t> by_entry_;  // per entry: its memo in recnos_, kNone; empty: not made
  bool one_each_ = false;           // memo k is entry k + 1's (by_entry_ unused)
};

// Runs work(p) for each part p from 0 to parts - 1, part 0 on the calling thread and the
// others on other threads (kept from one call to the next), and waits for them all; an
// exception thrown by one is thrown again here once all have ended.
void run_parts(size_t parts, const std::function<void(size_t part)>& work);

// For a caller that tells a failure in words: whether s failed, its message() then put in
// problem.
inline bool failed(const runtime::Status& s, std::string& problem) {
  if (s.ok()) return false;
  problem = s.message();
  return true;
}

class CatalogSource {
 public:
  // How the work of a large catalog is shared out: at most `threads` threads, each given at
  // least `part_records` records to scan, an eighth of that in rows to write or a 64th in
  // memos to read. default_split(): the processors, at most 4, and 65536 (tests that use
  // small catalogs give parts of a few records).
  struct Split {
    size_t threads = 1;
    size_t part_records = 65536;
  };
  static Split default_split();

  // The catalog of kind (AC.DAT: AC/DC models, or DC.DAT), read with tables, its work
  // shared out under split. Its files are opened under an env of its own, with the file
  // context files (by default the one current here): every thread that reads it for this
  // catalog meets that context's injected failures and hard-error handler, and no other
  // catalog's. Two catalogs (two folders, or one folder before and after a build) may be
  // open at once and closed in either order.
  explicit CatalogSource(app::CatalogKind kind, runtime::TextTables tables = {}, Split split = default_split(),
                         platform::FileContext* files = platform::current_file_context());
  ~CatalogSource();
  CatalogSource(const CatalogSource&) = delete;
  CatalogSource& operator=(const CatalogSource&) = delete;

  app::CatalogKind kind() const { return kind_; }
  // The letter and collating tables of the catalog's directory.
  const runtime::TextTables& tables() const { return tables_; }
  Split split() const { return split_; }

  // Opens DIR's catalog and loads every live record into the table, settled: from then on
  // the catalog is read through the const views below. Fails with the problem (message():
  // "DIR/AC.DAT: is missing ...").
  runtime::Status load(const std::string& dir);
  // Opens DIR's catalog to read records by number and by the model-number key
  // (find_by_key); entries() are then the kept ones. Fails with the problem.
  runtime::Status open_for_lookup(const std::string& dir);
  // Whether find_by_key can stand in for the table's look-up: the key file is open and the
  // tables are the defaults, so the key file's order agrees with the table's for the
  // numbers equal to a typed one.
  bool key_lookup_usable() const;
  // The first record, in record-number order, whose model number equals key under the
  // tables (as the table compares), else the first that equals typed_key; read through the
  // model-number key file, whose entries for such numbers lie together. Found: the record
  // is kept and entry set to its entry number. Fails with the problem when the key file
  // or a record cannot be read.
  runtime::Status find_by_key(const std::string& key, const std::string& typed_key, std::optional<int64_t>& entry);

  // After a failed load() or scan_parts(): whether it failed because the data file is not there
  // at all (the directory holds no such catalog), rather than being unreadable or damaged.
  bool absent() const { return absent_; }

  // The records handed at a time by a scan on one thread.
  static constexpr size_t kChunk = 16384;
  // Copies entry i of the chunk being handed out into entries(); returns its entry number
  // there (from 1).
  template <class Entry>
  int64_t keep(std::span<const Entry> chunk, size_t i) {
    Store<Entry>& s = store<Entry>();
    s.kept.push_back(chunk[i]);
    s.kept_links.push_back(kNoLink);
    return static_cast<int64_t>(s.kept.size());
  }

  // Opens DIR's catalog, which must be of Kind, and hands its live records in
  // record-number order, the data file alone read (memo chains are checked when listed
  // memos are read). The catalog is cut into parts, consecutive ranges of record numbers,
  // each read on a thread of its own. begin(parts, records) is called first, on the calling
  // thread (records: about how many records the parts cover), then on_chunk(part, chunk,
  // links) from the part's thread with the part's live records in record-number order, in
  // chunks: part p's records all come before part p + 1's. With several parts each chunk
  // comes with its records' memo links (for read_memos), else with none. Fails with the
  // first failure in record-number order. One part (a small catalog, one processor) is
  // read on the calling thread, in chunks of kChunk.
  template <class Entry>
  using ChunkFn = std::function<void(size_t part, std::span<const Entry> chunk, std::span<const uint32_t> links)>;
  template <class Kind>
  runtime::Status scan_parts(const std::string& dir, const std::function<void(size_t parts, size_t records)>& begin,
                             const ChunkFn<typename Kind::Entry>& on_chunk);
  // Appends entries (emptied) to the kept ones, as keep() would one by one, with their memo
  // links (one each, or none); returns how many were kept before.
  template <class Entry>
  int64_t adopt(std::vector<Entry>& entries, std::vector<uint32_t>& links) {
    Store<Entry>& s = store<Entry>();
    const auto before = static_cast<int64_t>(s.kept.size());
    s.kept.insert(s.kept.end(), entries.begin(), entries.end());
    if (links.size() == entries.size())
      s.kept_links.insert(s.kept_links.end(), links.begin(), links.end());
    else
      s.kept_links.resize(s.kept.size(), kNoLink);
    std::vector<Entry>().swap(entries);
    std::vector<uint32_t>().swap(links);
    return before;
  }
  // The memo link of kept entry n (from 1) as a scan in parts found it, else kNoLink.
  static constexpr uint32_t kNoLink = UINT32_MAX;
  uint32_t memo_link(int64_t entry) const {
    return app::with_kind(kind_, [&](auto kind) {
      const std::vector<uint32_t>& links = store<typename decltype(kind)::Entry>().kept_links;
      const auto at = static_cast<size_t>(entry - 1);
      return sorted_ || at >= links.size() ? kNoLink : links[at];
    });
  }
  // Makes room for n kept entries in all.
  template <class Entry>
  void reserve_kept(size_t n) {
    // Filled whole by the merge of a scan's parts: the pages made ready in one go.
    auto& s = store<Entry>();
    const size_t had = s.kept.size(), links_had = s.kept_links.size();
    s.kept.reserve(n);
    s.kept_links.reserve(n);
    if (n > had) platform::prepare_pages(s.kept.data() + had, (n - had) * sizeof(Entry));
    if (n > links_had) platform::prepare_pages(s.kept_links.data() + links_had, (n - links_had) * sizeof(uint32_t));
  }

  // The parts n records to scan are cut into under split(); parts_for_rows() the same for
  // n rows, parts_for_memos() for n memos.
  size_t parts_for(size_t n) const;
  size_t parts_for_rows(size_t n) const;
  size_t parts_for_memos(size_t n) const;

  // Whether the entries are the selector's table (load) or the kept ones (scan).
  bool sorted() const { return sorted_; }
  // Entry n is at index n - 1; only those of this catalog's kind are filled. These views
  // and the entry's fields below read only: any number of threads may use them at once
  // while nothing is kept or loaded.
  template <class Kind>
  std::span<const typename Kind::Entry> entries() const {
    const Store<typename Kind::Entry>& s = store<typename Kind::Entry>();
    return sorted_ ? s.table.view() : std::span<const typename Kind::Entry>(s.kept);
  }
  // The selector's table (after load, settled), for look-ups by model number through its
  // const search (MemTable::first_at_least).
  template <class Kind>
  const typename Kind::Table& table() const {
    return store<typename Kind::Entry>().table;
  }
  // Entry n of this catalog's kind: its record image and its record number.
  std::span<const uint8_t> image(int64_t entry) const;
  int32_t recno(int64_t entry) const;
  // Its model number, as stored (15 characters).
  std::string_view model(int64_t entry) const;
  // How many entries of this catalog's kind there are (entry numbers 1 to count()).
  int64_t count() const;

  // The memos COMMENTS (code page 437, trailing blanks cut) of the records numbered, read
  // in record-number order (many of them on several threads, each reading a consecutive
  // run of the numbers through a handle of its own). Fails with the failure of the first
  // record, in record-number order, whose record or memo cannot be read.
  // links: the memo link of each record (memo_link()), when known for all. alongside, when
  // given, is run once on the calling thread while the other threads read (it must not
  // use this catalog's files).
  runtime::Status read_memos(std::vector<int32_t> recnos, MemoTexts& memos, std::vector<uint32_t> links = {},
                             const std::function<void()>& alongside = {});
  // Makes memos.of_entry() quick for the kept entries (after a scan); leaves it to find()
  // for the table, whose entries are many more than the memos read.
  void index_memos(MemoTexts& memos);
  // After read_memos of the record numbers of the kept entries, in entry order: memo k is
  // entry k + 1's.
  static void memos_one_each(MemoTexts& memos) { memos.one_each_ = true; }

 private:
  struct Impl;
  runtime::Status open(const std::string& dir);

  // The entries of one kind: the table a load fills, the entries a scan keeps.
  template <class Entry>
  struct Store {
    explicit Store(const runtime::TextTables& tables) : table(tables) {}
    runtime::MemTable<Entry> table;
    std::vector<Entry> kept;
    std::vector<uint32_t> kept_links;  // the memo link of each kept entry, or kNoLink
  };
  // One store for each kind of the registry's list (app::Kinds), in its order.
  template <class List>
  struct StoresOf;
  template <class... Kind>
  struct StoresOf<app::KindList<Kind...>> {
    using type = std::tuple<Store<typename Kind::Entry>...>;
    static type make(const runtime::TextTables& tables) { return type(Store<typename Kind::Entry>(tables)...); }
  };
  using Stores = StoresOf<app::Kinds>;
  template <class Entry>
  Store<Entry>& store() {
    return std::get<Store<Entry>>(stores_);
  }
  template <class Entry>
  const Store<Entry>& store() const {
    return std::get<Store<Entry>>(stores_);
  }

  app::CatalogKind kind_;
  runtime::TextTables tables_;  // before the tables that are ordered with it
  Split split_;
  platform::FileContext* files_;
  bool sorted_ = false;
  bool absent_ = false;
  std::unique_ptr<Impl> impl_;
  Stores::type stores_;
};

}  // namespace kx::search
