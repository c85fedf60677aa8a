#include "tools/kxfind/catalog_source.h"

#include <algorithm>
#include <cstring>

#include "runtime/errors.h"
#include "storage/catalog_access.h"

namespace kx::kxfind {

namespace err = runtime::err;

struct CatalogSource::Impl {
  Impl(bool ac, const std::string& dir)
      : access(ac ? app::ac_declaration() : app::dc_declaration(), dir, storage::CatalogAccess::Repairs::kWithhold) {}
  storage::CatalogAccess access;
};

CatalogSource::CatalogSource(bool ac, runtime::TextTables tables)
    : ac_(ac), tables_(std::move(tables)), ac_table_(tables_), dc_table_(tables_) {}
CatalogSource::~CatalogSource() = default;

namespace {

// Fills e with a record read.
template <class Entry>
void take(uint32_t recno, std::span<const uint8_t> image, Entry& e) {
  e.recno = static_cast<int32_t>(recno);
  if (image.size() >= e.image.size()) {
    std::memcpy(e.image.data(), image.data(), e.image.size());
  } else {
    std::memcpy(e.image.data(), image.data(), image.size());
  }
  std::memcpy(e.model.data(), e.image.data(), app::kModelLength);
}

std::string_view trimmed(std::string_view m) {
  const size_t end = m.find_last_not_of(' ');
  return m.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

}  // namespace

bool CatalogSource::open(const std::string& dir, std::string& problem) {
  impl_ = std::make_unique<Impl>(ac_, dir.empty() ? std::string(".") : dir);
  const storage::CatalogError e = impl_->access.open();
  // A catalog that can be opened for reading only is read all the same: kxfind only reads.
  if (e.failed() && !(e.number == err::kFileOpenedReadOnly && impl_->access.is_open())) {
    // FILE NOT FOUND is the data file's own: a missing memo or key file has an error of
    // its own.
    absent_ = e.number == err::kFileNotFound;
    problem = e.message();
    return false;
  }
  return true;
}

namespace {

template <class Table>
storage::CatalogError load_table(storage::CatalogAccess& access, Table& table) {
  table.reserve(std::min<uint64_t>(access.file().header().live_count(), uint64_t{1} << 24));
  std::remove_cvref_t<decltype(table.view()[0])> entry;
  storage::CatalogError e = access.load([&](uint32_t recno, std::span<const uint8_t> image) {
    take(recno, image, entry);
    table.add(entry);
  });
  (void)table.view();
  return e;
}

}  // namespace

bool CatalogSource::load(const std::string& dir, std::string& problem) {
  if (!open(dir, problem)) return false;
  sorted_ = true;
  const storage::CatalogError e = ac_ ? load_table(impl_->access, ac_table_) : load_table(impl_->access, dc_table_);
  if (e.failed()) {
    problem = e.message();
    return false;
  }
  return true;
}

template <class Entry>
bool CatalogSource::scan_chunks(const std::function<void(std::span<const Entry>)>& on_chunk, std::string& problem) {
  std::vector<Entry> chunk(kChunk);
  size_t used = 0;
  storage::CatalogError e = impl_->access.scan([&](uint32_t recno, std::span<const uint8_t> image) {
    take(recno, image, chunk[used]);
    if (++used == chunk.size()) {
      on_chunk(chunk);
      used = 0;
    }
  });
  if (e.ok() && used) on_chunk(std::span<const Entry>(chunk.data(), used));
  if (e.failed()) {
    problem = e.message();
    return false;
  }
  return true;
}

bool CatalogSource::scan(const std::string& dir, const std::function<void(std::span<const app::AcEntry>)>& ac_chunk,
                         const std::function<void(std::span<const app::DcEntry>)>& dc_chunk, std::string& problem) {
  if (!open(dir, problem)) return false;
  sorted_ = false;
  // Only the memos of the models listed are read (read_memos), and their chains are
  // checked then: the scan reads the data file alone.
  impl_->access.set_memo_checks(false);
  return ac_ ? scan_chunks<app::AcEntry>(ac_chunk, problem) : scan_chunks<app::DcEntry>(dc_chunk, problem);
}

template <class Entry>
int64_t CatalogSource::keep_in(std::vector<Entry>& kept, std::span<const Entry> chunk, size_t i) {
  kept.push_back(chunk[i]);
  return static_cast<int64_t>(kept.size());
}
int64_t CatalogSource::keep(std::span<const app::AcEntry> chunk, size_t i) { return keep_in(ac_kept_, chunk, i); }
int64_t CatalogSource::keep(std::span<const app::DcEntry> chunk, size_t i) { return keep_in(dc_kept_, chunk, i); }

std::string_view MemoTexts::find(int32_t recno) const {
  const auto it = std::lower_bound(recnos_.begin(), recnos_.end(), recno);
  if (it == recnos_.end() || *it != recno) return {};
  const size_t k = static_cast<size_t>(it - recnos_.begin());
  const size_t begin = k == 0 ? 0 : ends_[k - 1];
  return std::string_view(text_).substr(begin, ends_[k] - begin);
}

bool CatalogSource::read_memos(std::vector<int32_t> recnos, MemoTexts& memos, std::string& problem) {
  std::sort(recnos.begin(), recnos.end());
  recnos.erase(std::unique(recnos.begin(), recnos.end()), recnos.end());
  memos = MemoTexts();
  memos.ends_.reserve(recnos.size());
  // A few records out of many, far apart: a page read for each rather than a large window.
  // Many of them (most of a small catalog) are read in windows as the scan read them.
  impl_->access.set_scattered_reads(recnos.size() < impl_->access.file().header().live_count() / 64);
  for (int32_t recno : recnos) {
    storage::CatalogError e = impl_->access.get(recno);
    std::string_view m;
    if (e.ok()) e = impl_->access.memo_text(m);
    if (e.failed()) {
      problem = e.message();
      return false;
    }
    memos.text_ += trimmed(m);
    memos.ends_.push_back(memos.text_.size());
  }
  memos.recnos_ = std::move(recnos);
  return true;
}

}  // namespace kx::kxfind
