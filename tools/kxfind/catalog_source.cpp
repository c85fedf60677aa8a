#include "tools/kxfind/catalog_source.h"

#include <algorithm>
#include <utility>

#include "runtime/errors.h"
#include "storage/catalog_access.h"

namespace kx::kxfind {

namespace err = runtime::err;

struct CatalogSource::Impl {
  Impl(const storage::FileDeclaration& declaration, const std::string& dir)
      : access(declaration, dir, storage::CatalogAccess::Repairs::kWithhold) {}
  storage::CatalogAccess access;
};

CatalogSource::CatalogSource(app::CatalogKind kind, runtime::TextTables tables)
    : kind_(kind), tables_(std::move(tables)), stores_(Store<app::AcEntry>(tables_), Store<app::DcEntry>(tables_)) {}
CatalogSource::~CatalogSource() = default;

bool CatalogSource::open(const std::string& dir, std::string& problem) {
  const storage::FileDeclaration& declaration =
      app::with_kind(kind_, [](auto kind) -> const storage::FileDeclaration& { return kind.declaration(); });
  impl_ = std::make_unique<Impl>(declaration, dir.empty() ? std::string(".") : dir);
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

bool CatalogSource::load(const std::string& dir, std::string& problem) {
  if (!open(dir, problem)) return false;
  sorted_ = true;
  const storage::CatalogError e = app::with_kind(kind_, [&](auto kind) {
    auto& table = this->table<decltype(kind)>();
    table.reserve(app::entries_to_reserve(impl_->access.file().header().live_count()));
    storage::CatalogError failed = impl_->access.load(
        [&](uint32_t recno, std::span<const uint8_t> image) { table.emplace(static_cast<int32_t>(recno), image); });
    // Sorted into place now, as the selector's load does.
    (void)table.view();
    return failed;
  });
  if (e.failed()) {
    problem = e.message();
    return false;
  }
  return true;
}

template <class Kind>
bool CatalogSource::scan(const std::string& dir,
                         const std::function<void(std::span<const typename Kind::Entry>)>& on_chunk,
                         std::string& problem) {
  if (!open(dir, problem)) return false;
  sorted_ = false;
  // Only the memos of the models listed are read (read_memos), and their chains are
  // checked then: the scan reads the data file alone.
  impl_->access.set_memo_checks(false);
  std::vector<typename Kind::Entry> chunk(kChunk);
  size_t used = 0;
  storage::CatalogError e = impl_->access.scan([&](uint32_t recno, std::span<const uint8_t> image) {
    chunk[used].take(static_cast<int32_t>(recno), image);
    if (++used == chunk.size()) {
      on_chunk(chunk);
      used = 0;
    }
  });
  if (e.ok() && used) on_chunk(std::span<const typename Kind::Entry>(chunk.data(), used));
  if (e.failed()) {
    problem = e.message();
    return false;
  }
  return true;
}
template bool CatalogSource::scan<app::AcKind>(const std::string&,
                                               const std::function<void(std::span<const app::AcEntry>)>&,
                                               std::string&);
template bool CatalogSource::scan<app::DcKind>(const std::string&,
                                               const std::function<void(std::span<const app::DcEntry>)>&,
                                               std::string&);

std::span<const uint8_t> CatalogSource::image(int64_t entry) {
  return app::with_kind(kind_, [&](auto kind) -> std::span<const uint8_t> {
    return entries<decltype(kind)>()[static_cast<size_t>(entry - 1)].image;
  });
}

int32_t CatalogSource::recno(int64_t entry) {
  return app::with_kind(kind_,
                        [&](auto kind) { return entries<decltype(kind)>()[static_cast<size_t>(entry - 1)].recno; });
}

std::string_view CatalogSource::model(int64_t entry) {
  return app::with_kind(kind_,
                        [&](auto kind) { return entries<decltype(kind)>()[static_cast<size_t>(entry - 1)].key(); });
}

int64_t CatalogSource::count() {
  return app::with_kind(kind_, [&](auto kind) { return static_cast<int64_t>(entries<decltype(kind)>().size()); });
}

namespace {

std::string_view trimmed(std::string_view m) {
  const size_t end = m.find_last_not_of(' ');
  return m.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

}  // namespace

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
