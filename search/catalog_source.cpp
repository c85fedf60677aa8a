#include "search/catalog_source.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/file.h"
#include "platform/memory.h"
#include "runtime/errors.h"
#include "storage/catalog_access.h"
#include "storage/catalog_edition.h"

namespace kx::search {

namespace err = runtime::err;

struct CatalogSource::Impl {
  Impl(const storage::FileDeclaration& declaration, const std::string& dir, platform::FileContext* files)
      : declaration(declaration), dir(dir),
        access(declaration, dir, storage::CatalogAccess::Repairs::kWithhold, {}, files) {}
  const storage::FileDeclaration& declaration;
  std::string dir;
  storage::CatalogAccess access;
};

namespace {

// Threads kept for the parts of one run_parts() after another: starting a thread costs
// about half a millisecond here, and a query runs several rounds of parts (the scan, the
// ordering, the memos, the batches of output). Started as a round first needs them; told
// to end and joined when the program ends.
class Workers {
 public:
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Runs work(p) for p from 1 to parts - 1 on the kept threads while the caller runs
  // part(0), and returns once all have ended. False, having run nothing, when a round is
  // under way already (work that runs parts from within a part).
  bool run(size_t parts, const std::function<void(size_t)>& work, const std::function<void()>& part0) {
    {
      std::lock_guard lock(mutex_);
      if (busy_) return false;
      busy_ = true;
      try {
        while (threads_.size() + 1 < parts) threads_.emplace_back([this] { serve(); });
      } catch (...) {
        busy_ = false;
        throw;
      }
      work_ = &work;
      next_ = 1;
      parts_ = parts;
      pending_ = parts - 1;
    }
    wake_.notify_all();
    part0();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    work_ = nullptr;
    busy_ = false;
    return true;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || (work_ && next_ < parts_); });
      if (stop_) return;
      const size_t p = next_++;
      const std::function<void(size_t)>& work = *work_;
      lock.unlock();
      work(p);
      lock.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(size_t)>* work_ = nullptr;  // the round's, while one runs
  size_t next_ = 0, parts_ = 0, pending_ = 0;
  bool busy_ = false, stop_ = false;
};

Workers& workers() {
  static Workers kept;
  return kept;
}

}  // namespace

void run_parts(size_t parts, const std::function<void(size_t part)>& work) {
  std::vector<std::exception_ptr> thrown(parts);
  // No file context is handed over: the catalog's files, and those opened again for a
  // part, are opened under the catalog's own env (storage/file_env.h).
  const std::function<void(size_t)> guarded = [&](size_t p) {
    try {
      work(p);
    } catch (...) {
      thrown[p] = std::current_exception();
    }
  };
  if (parts > 1 && !workers().run(parts, guarded, [&] { guarded(0); })) {
    std::vector<std::thread> threads;
    threads.reserve(parts);
    for (size_t p = 1; p < parts; ++p) threads.emplace_back(guarded, p);
    guarded(0);
    for (std::thread& t : threads) t.join();
  } else if (parts == 1) {
    guarded(0);
  }
  for (const std::exception_ptr& e : thrown)
    if (e) std::rethrow_exception(e);
}

CatalogSource::Split CatalogSource::default_split() {
  return {std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4), 65536};
}

namespace {

size_t parts_of(size_t n, size_t per, const CatalogSource::Split& split) {
  return std::clamp<size_t>(n / std::max<size_t>(per, 1), 1, std::max<size_t>(split.threads, 1));
}

}  // namespace

size_t CatalogSource::parts_for(size_t n) const { return parts_of(n, split_.part_records, split_); }
size_t CatalogSource::parts_for_rows(size_t n) const { return parts_of(n, split_.part_records / 8, split_); }
size_t CatalogSource::parts_for_memos(size_t n) const { return parts_of(n, split_.part_records / 64, split_); }

CatalogSource::CatalogSource(app::CatalogKind kind, runtime::TextTables tables, Split split,
                             platform::FileContext* files)
    : kind_(kind), tables_(std::move(tables)), split_(split), files_(files),
      stores_(Stores::make(tables_)) {}
CatalogSource::~CatalogSource() = default;

runtime::Status CatalogSource::open(const std::string& dir) {
  const storage::FileDeclaration& declaration =
      app::with_kind(kind_, [](auto kind) -> const storage::FileDeclaration& { return kind.declaration(); });
  impl_ = std::make_unique<Impl>(declaration, dir.empty() ? std::string(".") : dir, files_);
  impl_->access.open_for_reading_only();
  const storage::CatalogError e = impl_->access.open();
  // A catalog that can be opened for reading only is read all the same: kxfind only reads.
  if (e.failed() && !(e.code == err::kFileOpenedReadOnly && impl_->access.is_open())) {
    // FILE NOT FOUND is the data file's own: a missing memo or key file has an error of
    // its own. A data file missing beside a build's journal is not a catalog the folder
    // lacks: the reason says what it is (a build interrupted, or one under way).
    const bool building = e.code == err::kFileNotFound && e.context == impl_->access.path() &&
                          storage::CatalogEdition::of_data_file(e.context).journal_stands();
    absent_ = e.code == err::kFileNotFound && !building;
    if (!building) return e;
    // Told by its reason alone.
    runtime::Status told = e;
    told.operation = {};
    return told;
  }
  return {};
}

runtime::Status CatalogSource::load(const std::string& dir) {
  if (runtime::Status s = open(dir); s.failed()) return s;
  sorted_ = true;
  const storage::CatalogError e = app::with_kind(kind_, [&](auto kind) {
    auto& table = store<typename decltype(kind)::Entry>().table;
    table.reserve(app::entries_to_reserve(impl_->access.file().header().live_count()));
    storage::CatalogError failed = impl_->access.load(
        [&](uint32_t recno, std::span<const uint8_t> image) { table.emplace(static_cast<int32_t>(recno), image); });
    // Sorted into place now, as the selector's load does: the readers' views are const.
    table.settle();
    return failed;
  });
  return e;
}

runtime::Status CatalogSource::open_for_lookup(const std::string& dir) {
  sorted_ = false;
  return open(dir);
}

bool CatalogSource::key_lookup_usable() const {
  if (!impl_ || !impl_->access.is_open()) return false;
  storage::DataStore& file = impl_->access.file();
  if (file.declaration().keys.empty() || !file.key(0).is_open()) return false;
  const runtime::TextTables& defaults = runtime::default_tables();
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<uint8_t>(c);
    if (tables_.collate(b) != b || tables_.upper(b) != defaults.upper(b)) return false;
  }
  return true;
}

runtime::Status CatalogSource::find_by_key(const std::string& key, const std::string& typed_key,
                                           std::optional<int64_t>& entry) {
  entry.reset();
  storage::DataStore& file = impl_->access.file();
  storage::KeyFile& index = file.key(0);
  const storage::KeyDeclaration& decl = file.declaration().keys[0];
  // The key value of a record holding the number: the key's component is the model field.
  std::vector<uint8_t> image(file.declaration().record_length, ' ');
  const storage::KeyComponent& field = decl.components.at(0);
  for (size_t i = 0; i < field.length && i < key.size() && field.offset + i < image.size(); ++i)
    image[field.offset + i] = static_cast<uint8_t>(key[i]);
  std::vector<uint8_t> value, found;
  index.value_of(image, value);
  // The key folds letter case: every record whose number equals key or typed_key has this
  // value, in record-number order.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> run;
  storage::KeyPosition pos = index.search(value);
  while (!index.failed() && pos.status != storage::KeyPosition::Status::kPastEnd) {
    const storage::CatalogError e = impl_->access.get(pos.record);
    if (e.failed()) return e;
    const std::span<const uint8_t> record = impl_->access.record();
    index.value_of(record, found);
    if (found != value) break;
    run.emplace_back(pos.record, std::vector<uint8_t>(record.begin(), record.end()));
    if (!index.next(pos)) break;
  }
  if (index.failed()) return storage::CatalogAccess::error_of(index.fault(), "GET");
  for (const std::string* wanted : {&key, &typed_key}) {
    for (const auto& found_record : run) {
      // Named, not bound: a lambda below uses them.
      const uint32_t recno = found_record.first;
      const std::vector<uint8_t>& record = found_record.second;
      const std::string_view model(reinterpret_cast<const char*>(record.data()) + field.offset, field.length);
      if (!runtime::text_equal(model, *wanted, tables_)) continue;
      entry = app::with_kind(kind_, [&](auto kind) {
        typename decltype(kind)::Entry e;
        e.take(static_cast<int32_t>(recno), record);
        auto& s = store<typename decltype(kind)::Entry>();
        s.kept.push_back(e);
        s.kept_links.push_back(kNoLink);
        return static_cast<int64_t>(s.kept.size());
      });
      return {};
    }
  }
  return {};
}

template <class Kind>
runtime::Status CatalogSource::scan_parts(const std::string& dir,
                                          const std::function<void(size_t parts, size_t records)>& begin,
                                          const ChunkFn<typename Kind::Entry>& on_chunk) {
  if (runtime::Status s = open(dir); s.failed()) return s;
  sorted_ = false;
  // Only the memos of the models listed are read (read_memos), and their chains are
  // checked then: the scan reads the data file alone.
  impl_->access.set_memo_checks(false);
  uint32_t last = 0;
  const size_t parts = impl_->access.scan_extent(last) ? parts_for(last) : 1;
  begin(parts, parts > 1 ? last : impl_->access.file().header().live_count());
  if (parts == 1) {
    std::vector<typename Kind::Entry> chunk(kChunk);
    size_t used = 0;
    const storage::CatalogError e = impl_->access.scan([&](uint32_t recno, std::span<const uint8_t> image) {
      chunk[used].take_unheld(static_cast<int32_t>(recno), image);
      if (++used == chunk.size()) {
        on_chunk(0, chunk, {});
        used = 0;
      }
    });
    if (e.ok() && used) on_chunk(0, std::span<const typename Kind::Entry>(chunk.data(), used), {});
    return e;
  }
  // Smaller chunks than a single scan's: one per thread stays in its processor's cache.
  constexpr size_t kPartChunk = 4096;
  std::vector<storage::CatalogError> failed(parts);
  run_parts(parts, [&](size_t p) {
    const auto first = static_cast<uint32_t>(uint64_t{last} * p / parts + 1);
    const auto end = static_cast<uint32_t>(uint64_t{last} * (p + 1) / parts);
    std::vector<typename Kind::Entry> chunk(kPartChunk);
    std::vector<uint32_t> links(kPartChunk);
    size_t used = 0;
    failed[p] = impl_->access.scan_range_each(first, end, [&](uint32_t recno, std::span<const uint8_t> image, uint32_t memo) {
      chunk[used].take_unheld(static_cast<int32_t>(recno), image);
      links[used] = memo;
      if (++used == chunk.size()) {
        on_chunk(p, chunk, links);
        used = 0;
      }
    });
    if (failed[p].ok() && used)
      on_chunk(p, std::span<const typename Kind::Entry>(chunk.data(), used), std::span<const uint32_t>(links.data(), used));
  });
  for (storage::CatalogError& e : failed)
    if (e.failed()) return std::move(e);
  return {};
}
// scan_parts made for each kind of the registry's list (the search calls it through
// app::with_kind, from other files): a function of its own that names them all has them
// compiled here.
template <class... Kind>
auto scans_of(app::KindList<Kind...>) {
  return std::tuple{&CatalogSource::scan_parts<Kind>...};
}
auto scans_of_the_kinds() { return scans_of(app::Kinds{}); }

std::span<const uint8_t> CatalogSource::image(int64_t entry) const {
  return app::with_kind(kind_, [&](auto kind) -> std::span<const uint8_t> {
    return entries<decltype(kind)>()[static_cast<size_t>(entry - 1)].image;
  });
}

int32_t CatalogSource::recno(int64_t entry) const {
  return app::with_kind(kind_,
                        [&](auto kind) { return entries<decltype(kind)>()[static_cast<size_t>(entry - 1)].recno; });
}

std::string_view CatalogSource::model(int64_t entry) const {
  return app::with_kind(kind_,
                        [&](auto kind) { return entries<decltype(kind)>()[static_cast<size_t>(entry - 1)].key(); });
}

int64_t CatalogSource::count() const {
  return app::with_kind(kind_, [&](auto kind) { return static_cast<int64_t>(entries<decltype(kind)>().size()); });
}

namespace {

// A memo text without its trailing blanks, taken eight at a time where there are many.
std::string_view trimmed(std::string_view m) {
  constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  size_t end = m.size();
  for (uint64_t w; end >= 8; end -= 8) {
    std::memcpy(&w, m.data() + end - 8, 8);
    if (w != kBlanks) break;
  }
  while (end > 0 && m[end - 1] == ' ') --end;
  return m.substr(0, end);
}

}  // namespace

std::string_view MemoTexts::find(int32_t recno) const {
  const auto it = std::lower_bound(recnos_.begin(), recnos_.end(), recno);
  if (it == recnos_.end() || *it != recno) return {};
  return at(static_cast<size_t>(it - recnos_.begin()));
}

std::string_view MemoTexts::at(size_t at) const {
  const auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                      [](size_t a, const Piece& p) { return a < p.first; }) - 1;
  const size_t k = at - piece->first;
  const size_t begin = k == 0 ? 0 : piece->ends[k - 1];
  return std::string_view(piece->text).substr(begin, piece->ends[k] - begin);
}

void MemoTexts::fetch(size_t at) const {
  if (pieces_.empty() || at < pieces_.front().first) return;
  const auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                      [](size_t a, const Piece& p) { return a < p.first; }) - 1;
  const size_t k = at - piece->first;
  if (k < piece->ends.size()) __builtin_prefetch(piece->ends.data() + k);
}

runtime::Status CatalogSource::read_memos(std::vector<int32_t> recnos, MemoTexts& memos, std::vector<uint32_t> links,
                                          const std::function<void()>& alongside) {
  // The links serve when there is one for each record, the records ascending.
  if (links.size() != recnos.size() || std::find(links.begin(), links.end(), kNoLink) != links.end() ||
      std::adjacent_find(recnos.begin(), recnos.end(), std::greater_equal<>()) != recnos.end())
    links.clear();
  if (!std::is_sorted(recnos.begin(), recnos.end())) std::sort(recnos.begin(), recnos.end());
  recnos.erase(std::unique(recnos.begin(), recnos.end()), recnos.end());
  memos = MemoTexts();
  // A few records out of many, far apart: a page read for each rather than a large window.
  // Many of them (most of a small catalog) are read in windows as the scan read them.
  const bool scattered = recnos.size() < impl_->access.file().header().live_count() / 64;
  const bool checks = impl_->access.file().memo_checks();
  impl_->access.set_scattered_reads(scattered);
  // The memos are read in pieces, piece c those of recnos [from(c), from(c + 1)), each into
  // texts of its own; the threads take the pieces in turn, each through a catalog or a memo
  // file handle of its own (the calling thread through this catalog), so that a thread
  // that also runs alongside, or runs slower, reads fewer of them.
  const size_t parts = parts_for_memos(recnos.size());
  const size_t pieces = parts > 1 ? parts * 8 : 1;
  auto from = [&](size_t c) { return recnos.size() * c / pieces; };
  std::vector<MemoTexts::Piece> read(pieces);
  std::vector<storage::CatalogError> failed(pieces);
  // Whether a thread read the piece: one whose thread could not open a catalog of its own
  // is read afterwards through this one.
  std::vector<uint8_t> done(pieces, 0);
  std::atomic<size_t> next{0};
  auto take_pieces = [&](const auto& read_piece) {
    for (size_t c; (c = next.fetch_add(1)) < pieces;) {
      read_piece(c);
      done[c] = 1;
    }
  };
  const size_t memo_length = impl_->access.file().declaration().memo_length;
  auto read_part = [&](size_t c, storage::CatalogAccess& access) {
    // Read into a piece of the thread's own, moved into place at the end: pieces side by
    // side would share cache lines between the threads.
    MemoTexts::Piece m;
    m.first = from(c);
    m.ends.reserve(from(c + 1) - from(c));
    for (size_t k = from(c); k < from(c + 1); ++k) {
      storage::CatalogError e = access.get(recnos[k]);
      std::string_view text;
      if (e.ok()) e = access.memo_text(text);
      if (e.failed()) {
        failed[c] = std::move(e);
        break;
      }
      m.text += trimmed(text);
      m.ends.push_back(m.text.size());
    }
    read[c] = std::move(m);
  };
  // With the memo links the scan found, through a memo file handle of the thread's own: the
  // data file is not read again.
  auto read_linked = [&](size_t c, storage::CatalogAccess::MemoReader& reader) {
    // A page read for each memo where that reads fewer bytes than windows over the blocks
    // the piece's memos lie between would (most of them when the memos are spread thin).
    size_t linked = 0;
    uint32_t low = UINT32_MAX, high = 0;
    for (size_t k = from(c); k < from(c + 1); ++k) {
      if (links[k] == 0) continue;
      ++linked;
      low = std::min(low, links[k]);
      high = std::max(high, links[k]);
    }
    reader.set_scattered_reads(scattered ||
                               (linked && uint64_t{linked} * 4096 < uint64_t{high - low + 1} * storage::kMemoBlockSize));
    MemoTexts::Piece m;
    m.first = from(c);
    m.ends.reserve(from(c + 1) - from(c));
    // Room for the longest memos: only the pages the texts fill are ever touched, and the
    // text is never copied as it grows.
    m.text.reserve((from(c + 1) - from(c)) * memo_length);
    for (size_t k = from(c); k < from(c + 1); ++k) {
      std::string_view text;
      if (storage::CatalogError e = reader.read(links[k], text); e.failed()) {
        failed[c] = std::move(e);
        break;
      }
      // Trimmed from where the blanks begin: the rest of a long memo field is not looked at.
      m.text += trimmed(text.substr(0, reader.text_length()));
      m.ends.push_back(m.text.size());
    }
    read[c] = std::move(m);
  };
  run_parts(parts, [&](size_t p) {
    if (p == 0 && alongside) alongside();
    if (!links.empty()) {
      storage::CatalogAccess::MemoReader reader(impl_->access);
      if (reader.open()) return take_pieces([&](size_t c) { read_linked(c, reader); });
    }
    if (p == 0) return take_pieces([&](size_t c) { read_part(c, impl_->access); });
    storage::CatalogAccess access(impl_->declaration, impl_->dir, storage::CatalogAccess::Repairs::kWithhold, {},
                                  impl_->access.file_context());
    access.open_for_reading_only();
    const storage::CatalogError e = access.open();
    if (e.failed() && !(e.code == err::kFileOpenedReadOnly && access.is_open())) return;
    // Opened by name again: a build may have put another edition in place since. Its
    // records are not this catalog's: the pieces are read through this one instead.
    if (!access.file().same_files_as(impl_->access.file())) return;
    access.set_memo_checks(checks);
    access.set_scattered_reads(scattered);
    take_pieces([&](size_t c) { read_part(c, access); });
  });
  for (size_t c = 0; c < pieces; ++c) {
    if (!done[c]) read_part(c, impl_->access);
    if (failed[c].failed()) return std::move(failed[c]);
  }
  memos.pieces_ = std::move(read);
  memos.recnos_ = std::move(recnos);
  return {};
}

void CatalogSource::index_memos(MemoTexts& memos) {
  memos.by_entry_.clear();
  if (sorted_) return;
  app::with_kind(kind_, [&](auto kind) {
    const auto entries = this->entries<decltype(kind)>();
    memos.by_entry_.assign(entries.size(), MemoTexts::kNone);
    const std::vector<int32_t>& recnos = memos.recnos_;
    // The kept entries are mostly in record order: a walk along both, a search where one
    // goes back.
    size_t k = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
      const int32_t recno = entries[e].recno;
      if (k == recnos.size() || (k > 0 && recnos[k - 1] >= recno))
        k = static_cast<size_t>(std::lower_bound(recnos.begin(), recnos.end(), recno) - recnos.begin());
      while (k < recnos.size() && recnos[k] < recno) ++k;
      if (k < recnos.size() && recnos[k] == recno) memos.by_entry_[e] = static_cast<uint32_t>(k++);
    }
  });
}

}  // namespace kx::search
