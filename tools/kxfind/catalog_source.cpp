#include "tools/kxfind/catalog_source.h"

#include <algorithm>

#include "runtime/runtime.h"
#include "storage/catalog_access.h"

namespace kx::kxfind {

namespace err = runtime::err;

struct CatalogSource::Impl {
  Impl(bool ac, const std::string& dir)
      : access(ac ? app::ac_declaration() : app::dc_declaration(), dir, storage::CatalogAccess::Repairs::kWithhold) {}
  storage::CatalogAccess access;
};

CatalogSource::CatalogSource(bool ac) : ac_(ac) {}
CatalogSource::~CatalogSource() = default;

namespace {

// Fills e with a record read.
template <class Entry>
void take(uint32_t recno, std::span<const uint8_t> image, Entry& e) {
  e.recno = static_cast<int32_t>(recno);
  std::copy_n(image.begin(), std::min(image.size(), e.image.size()), e.image.begin());
  std::copy_n(image.begin(), app::kModelLength, e.model.begin());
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
  // The catalog's reading runs with the catalog's own runtime current; the search over a
  // chunk runs with the caller's (its letter and collating tables).
  runtime::Runtime* caller = runtime::has_runtime() ? &runtime::rt() : nullptr;
  storage::CatalogError e = impl_->access.load([&](uint32_t recno, std::span<const uint8_t> image) {
    take(recno, image, chunk[used]);
    if (++used == chunk.size()) {
      if (caller) {
        runtime::RuntimeInUse in_use(*caller);
        on_chunk(chunk);
      } else {
        on_chunk(chunk);
      }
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
  return ac_ ? scan_chunks<app::AcEntry>(ac_chunk, problem) : scan_chunks<app::DcEntry>(dc_chunk, problem);
}

template <class Entry>
int64_t CatalogSource::keep_in(std::vector<Entry>& kept, std::span<const Entry> chunk, size_t i) {
  kept.push_back(chunk[i]);
  return static_cast<int64_t>(kept.size());
}
int64_t CatalogSource::keep(std::span<const app::AcEntry> chunk, size_t i) { return keep_in(ac_kept_, chunk, i); }
int64_t CatalogSource::keep(std::span<const app::DcEntry> chunk, size_t i) { return keep_in(dc_kept_, chunk, i); }

bool CatalogSource::read_memos(std::vector<int32_t> recnos, std::unordered_map<int32_t, std::string>& memos,
                               std::string& problem) {
  std::sort(recnos.begin(), recnos.end());
  recnos.erase(std::unique(recnos.begin(), recnos.end()), recnos.end());
  memos.reserve(memos.size() + recnos.size());
  for (int32_t recno : recnos) {
    storage::CatalogError e = impl_->access.get(recno);
    std::string_view m;
    if (e.ok()) e = impl_->access.memo_text(m);
    if (e.failed()) {
      problem = e.message();
      return false;
    }
    memos.emplace(recno, std::string(trimmed(m)));
  }
  return true;
}

}  // namespace kx::kxfind
