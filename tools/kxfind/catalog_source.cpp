#include "tools/kxfind/catalog_source.h"

#include <algorithm>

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

bool CatalogSource::load(const std::string& dir, std::string& problem) {
  if (!open(dir, problem)) return false;
  sorted_ = true;
  const size_t expect = std::min<uint64_t>(impl_->access.file().header().live_count(), uint64_t{1} << 24);
  storage::CatalogError e;
  if (ac_) {
    ac_table_.reserve(expect);
    app::AcEntry entry;
    e = impl_->access.load([&](uint32_t recno, std::span<const uint8_t> image) {
      take(recno, image, entry);
      ac_table_.add(entry);
    });
    (void)ac_table_.view();
  } else {
    dc_table_.reserve(expect);
    app::DcEntry entry;
    e = impl_->access.load([&](uint32_t recno, std::span<const uint8_t> image) {
      take(recno, image, entry);
      dc_table_.add(entry);
    });
    (void)dc_table_.view();
  }
  if (e.failed()) {
    problem = e.message();
    return false;
  }
  return true;
}

namespace {

template <class Entry>
storage::CatalogError scan_chunks(storage::CatalogAccess& access,
                                  const std::function<void(std::span<const Entry>)>& on_chunk) {
  std::vector<Entry> chunk(CatalogSource::kChunk);
  size_t used = 0;
  storage::CatalogError e = access.load([&](uint32_t recno, std::span<const uint8_t> image) {
    take(recno, image, chunk[used]);
    if (++used == chunk.size()) {
      on_chunk(chunk);
      used = 0;
    }
  });
  if (e.ok() && used) on_chunk(std::span<const Entry>(chunk.data(), used));
  return e;
}

}  // namespace

bool CatalogSource::scan(const std::string& dir, const std::function<void(std::span<const app::AcEntry>)>& ac_chunk,
                         const std::function<void(std::span<const app::DcEntry>)>& dc_chunk, std::string& problem) {
  if (!open(dir, problem)) return false;
  sorted_ = false;
  const storage::CatalogError e = ac_ ? scan_chunks<app::AcEntry>(impl_->access, ac_chunk)
                                      : scan_chunks<app::DcEntry>(impl_->access, dc_chunk);
  if (e.failed()) {
    problem = e.message();
    return false;
  }
  return true;
}

int64_t CatalogSource::keep(const app::AcEntry& e) {
  ac_kept_.push_back(e);
  return static_cast<int64_t>(ac_kept_.size());
}
int64_t CatalogSource::keep(const app::DcEntry& e) {
  dc_kept_.push_back(e);
  return static_cast<int64_t>(dc_kept_.size());
}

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
    const size_t end = m.find_last_not_of(' ');
    memos.emplace(recno, std::string(m.substr(0, end == std::string_view::npos ? 0 : end + 1)));
  }
  return true;
}

}  // namespace kx::kxfind
