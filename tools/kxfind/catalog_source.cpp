#include "tools/kxfind/catalog_source.h"

#include <algorithm>

#include "tools/kxcat/selector_open.h"

namespace kx::kxfind {

struct CatalogSource::Impl {
  explicit Impl(bool ac) : catalog(ac ? kxcat::ac_catalog() : kxcat::dc_catalog()) {}
  kxcat::SelectorCatalog catalog;
};

CatalogSource::CatalogSource(bool ac) : ac_(ac), impl_(std::make_unique<Impl>(ac)) {}
CatalogSource::~CatalogSource() = default;

namespace {

// Fills e with the record in the file's record buffer.
template <class Entry>
void take(storage::DataFile& file, Entry& e) {
  e.recno = static_cast<int32_t>(file.pointer());
  const auto record = file.record();
  std::copy_n(record.begin(), e.image.size(), e.image.begin());
  std::copy_n(record.begin(), app::kModelLength, e.model.begin());
}

// Calls add with each live record, in record-number order.
template <class Entry, class Add>
void read_entries(storage::DataFile& file, Add&& add) {
  file.set();
  Entry e;
  while (!file.eof()) {
    if (!file.next().ok()) break;
    take(file, e);
    add(e);
  }
}

template <class Entry>
void scan_chunks(storage::DataFile& file, const std::function<void(std::span<const Entry>)>& on_chunk) {
  std::vector<Entry> chunk(CatalogSource::kChunk);
  size_t used = 0;
  file.set();
  while (!file.eof()) {
    if (!file.next().ok()) break;
    take(file, chunk[used]);
    if (++used == chunk.size()) {
      on_chunk(chunk);
      used = 0;
    }
  }
  if (used) on_chunk(std::span<const Entry>(chunk.data(), used));
}

}  // namespace

bool CatalogSource::open(const std::string& dir, std::string& problem) {
  const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + file_name();
  return impl_->catalog.open(path, true, problem);
}

bool CatalogSource::load(const std::string& dir, std::string& problem) {
  if (!open(dir, problem)) return false;
  sorted_ = true;
  storage::DataFile& file = impl_->catalog.file();
  const size_t expect = std::min<uint64_t>(file.header().live_count(), uint64_t{1} << 24);
  try {
    if (ac_) {
      ac_table_.reserve(expect);
      read_entries<app::AcEntry>(file, [&](const app::AcEntry& e) { ac_table_.add(e); });
      (void)ac_table_.view();
    } else {
      dc_table_.reserve(expect);
      read_entries<app::DcEntry>(file, [&](const app::DcEntry& e) { dc_table_.add(e); });
      (void)dc_table_.view();
    }
  } catch (const runtime::ProgramEnd& end) {
    problem = impl_->catalog.describe_fatal(end, "reading");
    return false;
  }
  return true;
}

bool CatalogSource::scan(const std::string& dir, const std::function<void(std::span<const app::AcEntry>)>& ac_chunk,
                         const std::function<void(std::span<const app::DcEntry>)>& dc_chunk, std::string& problem) {
  if (!open(dir, problem)) return false;
  sorted_ = false;
  try {
    if (ac_)
      scan_chunks<app::AcEntry>(impl_->catalog.file(), ac_chunk);
    else
      scan_chunks<app::DcEntry>(impl_->catalog.file(), dc_chunk);
  } catch (const runtime::ProgramEnd& end) {
    problem = impl_->catalog.describe_fatal(end, "reading");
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
  storage::DataFile& file = impl_->catalog.file();
  try {
    for (int32_t recno : recnos) {
      if (!file.get(recno).ok()) {
        problem = file.path() + ": record " + std::to_string(recno) + " cannot be read";
        return false;
      }
      std::string_view m = file.memo_text();
      const size_t end = m.find_last_not_of(' ');
      memos.emplace(recno, std::string(m.substr(0, end == std::string_view::npos ? 0 : end + 1)));
    }
  } catch (const runtime::ProgramEnd& end) {
    problem = impl_->catalog.describe_fatal(end, "reading");
    return false;
  }
  return true;
}

}  // namespace kx::kxfind
