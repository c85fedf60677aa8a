#include "tools/kxfind/catalog_source.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "tools/kxcat/selector_open.h"

namespace kx::kxfind {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
size_t rounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* bulk_allocate(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  void* p = ::mmap(nullptr, rounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  (void)::madvise(p, rounded(bytes), MADV_HUGEPAGE);
#endif
  return p;
}

void bulk_free(void* p, size_t bytes) {
  if (bytes < kHugePage)
    ::operator delete(p);
  else
    (void)::munmap(p, rounded(bytes));
}

struct CatalogSource::Impl {
  explicit Impl(bool ac) : catalog(ac ? kxcat::ac_catalog() : kxcat::dc_catalog()) {}
  kxcat::SelectorCatalog catalog;
};

CatalogSource::CatalogSource(bool ac) : ac_(ac), impl_(std::make_unique<Impl>(ac)) {}
CatalogSource::~CatalogSource() = default;

namespace {

template <class Entry, class Add>
void load_entries(storage::DataFile& file, Add&& add) {
  file.set();
  while (!file.eof()) {
    if (!file.next().ok()) break;
    Entry e;
    e.recno = static_cast<int32_t>(file.pointer());
    const auto record = file.record();
    std::copy_n(record.begin(), e.image.size(), e.image.begin());
    std::copy_n(record.begin(), app::kModelLength, e.model.begin());
    add(std::move(e));
  }
}

}  // namespace

bool CatalogSource::load(const std::string& dir, bool sorted, std::string& problem) {
  const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + file_name();
  if (!impl_->catalog.open(path, true, problem)) return false;
  sorted_ = sorted;
  storage::DataFile& file = impl_->catalog.file();
  const size_t expect = std::min<uint64_t>(file.header().live_count(), uint64_t{1} << 24);
  try {
    if (ac_ && sorted) {
      ac_table_.reserve(expect);
      load_entries<app::AcEntry>(file, [&](app::AcEntry&& e) { ac_table_.add(std::move(e)); });
      (void)ac_table_.view();
    } else if (sorted) {
      dc_table_.reserve(expect);
      load_entries<app::DcEntry>(file, [&](app::DcEntry&& e) { dc_table_.add(std::move(e)); });
      (void)dc_table_.view();
    } else if (ac_) {
      ac_records_.reserve(expect);
      load_entries<app::AcEntry>(file, [&](app::AcEntry&& e) { ac_records_.push_back(std::move(e)); });
    } else {
      dc_records_.reserve(expect);
      load_entries<app::DcEntry>(file, [&](app::DcEntry&& e) { dc_records_.push_back(std::move(e)); });
    }
  } catch (const runtime::ProgramEnd& end) {
    problem = impl_->catalog.describe_fatal(end, "reading");
    return false;
  }
  return true;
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
