/*
 * Gives readers a catalog's records and memos, turning the file layer's statuses into errors that
 * name the operation. Calls such as set(), next() and get() share the one DataStore in State, with
 * its position and record buffer, and refuse a closed catalog before touching it. Range scans and
 * MemoReader instead open the files again by name, check that they are the same files, and read
 * through buffers of their own. Such a scan takes its upper bound from scan_extent(), then hands
 * out memo links that MemoReader::read() follows.
 */
#include "storage/catalog_access.h"

#include <utility>
#include <vector>

#include "platform/file.h"
#include "storage/data_format.h"
#include "storage/dos_name.h"
#include "storage/io.h"

#include "runtime/error_report.h"

namespace kx::storage {

namespace err = runtime::err;

// env must stay declared before file: the store is constructed with it, and members are destroyed
// in reverse order, so env outlives the store.
struct CatalogAccess::State {
  State(FileDeclaration declaration, std::string directory, Repairs repairs, runtime::TextTables tables,
        platform::FileContext* files)
      : env(std::move(tables), files), file(std::move(declaration), env) {
    file.set_directory(std::move(directory));
    file.set_repairs(repairs == Repairs::kMake);
  }

  FileEnv env;
  DataStore file;
};

// A success comes back as a plain default value without the operation's name; a failure is copied
// and only its operation replaced.
CatalogError CatalogAccess::error_of(const runtime::Status& s, std::string_view operation) {
  if (s.ok()) return {};
  CatalogError e = s;
  e.operation = operation;
  return e;
}

namespace {

CatalogError not_open(const DataStore& file, std::string_view operation) {
  // Before the path is known, the declared name is what identifies the file in the message.
  CatalogError e = reported(err::kFileNotOpen, file.path().empty() ? file.declaration().name : file.path(),
                            "the catalog is not open");
  e.operation = operation;
  return e;
}

}  // namespace

CatalogAccess::CatalogAccess(FileDeclaration declaration, std::string directory, Repairs repairs,
                             runtime::TextTables tables, platform::FileContext* files)
    : state_(std::make_unique<State>(std::move(declaration), std::move(directory), repairs, std::move(tables),
                                     files)) {}

platform::FileContext* CatalogAccess::file_context() const { return state_->env.file_context(); }

// A close that fails loses nothing of a catalog that was only read.
CatalogAccess::~CatalogAccess() {
  if (state_->file.is_open()) static_cast<void>(state_->file.close());
}

CatalogError CatalogAccess::guarded(std::string_view operation, const std::function<runtime::Status()>& f) {
  // No open check is made here, unlike in get(): f runs on a closed catalog too.
  return error_of(f(), operation);
}

void CatalogAccess::open_for_reading_only() { state_->file.set_reading_only(true); }

CatalogError CatalogAccess::open() { return error_of(state_->file.open(), "OPEN"); }

bool CatalogAccess::is_open() const { return state_->file.is_open(); }

const std::vector<std::string>& CatalogAccess::withheld_repairs() const { return state_->file.withheld_repairs(); }

CatalogError CatalogAccess::set() {
  if (!is_open()) return not_open(state_->file, "SET");
  return error_of(state_->file.set(), "SET");
}

CatalogError CatalogAccess::next() {
  if (!is_open()) return not_open(state_->file, "NEXT");
  return error_of(state_->file.next(), "NEXT");
}

bool CatalogAccess::eof() const { return state_->file.eof(); }

uint32_t CatalogAccess::pointer() const { return state_->file.pointer(); }

CatalogError CatalogAccess::get(int64_t n) {
  if (!is_open()) return not_open(state_->file, "GET");
  return error_of(state_->file.get(n), "GET");
}

CatalogError CatalogAccess::close() { return error_of(state_->file.close(), "CLOSE"); }

// Constness does not pass through state_, so as_const is what selects the store's const record().
std::span<const uint8_t> CatalogAccess::record() const { return std::as_const(state_->file).record(); }

void CatalogAccess::set_memo_checks(bool on_read) { state_->file.set_memo_checks(on_read); }
void CatalogAccess::set_scattered_reads(bool scattered) { state_->file.set_scattered_reads(scattered); }

CatalogError CatalogAccess::memo_text(std::string_view& text) {
  text = {};
  const runtime::Status s = state_->file.memo_text(text);
  // Cleared again because the failed call was given text to write to; the caller gets no part of a
  // memo.
  if (s.failed()) text = {};
  return error_of(s, "reading the memo");
}

CatalogError CatalogAccess::load(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record) {
  if (!is_open()) return not_open(state_->file, "SET");
  DataStore& f = state_->file;
  if (runtime::Status s = f.set(); s.failed()) return error_of(s, "SET");
  while (!f.eof()) {
    const runtime::Status s = f.next();
    // A last live record stated beyond the true last one: the loop ends at the file's end.
    if (s.code == err::kRecordNotAvailable && !s.fatal) return {};
    if (s.failed()) return error_of(s, "NEXT");
    // The number and image are the store's current ones, so a set() made inside on_record would
    // also move this loop.
    on_record(f.pointer(), std::as_const(f).record());
  }
  return {};
}

CatalogError CatalogAccess::scan(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record) {
  if (!is_open()) return not_open(state_->file, "SET");
  return error_of(state_->file.scan(on_record), "NEXT");
}

bool CatalogAccess::scan_extent(uint32_t& last) const {
  last = 0;
  const DataStore& f = state_->file;
  if (!f.is_open()) return false;
  const DataHeader& h = f.header();
  platform::File data;
  const platform::FileContextScope files(file_context());
  // Opened afresh by name, so the path may now lead to another file; that, like a failed open,
  // gives false with last still 0.
  if (data.open(f.path(), platform::Access::kRead, platform::Share::kCompat).failed() || !data.regular() ||
      !f.same_data_file(data.handle()))
    return false;
  // No live records is a valid answer: true with last at 0, not a failure.
  if (h.live_count() == 0) return true;
  // With 100 records and a stated last live record of 90, last becomes 90 if record 90 is live and
  // stays 100 otherwise. A stated value of 0, or of 100 and above, is not looked up.
  last = h.record_count;
  // The scan ends at the stated last live record when it meets it live.
  if (h.last_live >= 1 && h.last_live < h.record_count) {
    RecordReader reader;
    // One record is read here, so the window need hold no more than that.
    reader.set_window(h.record_length);
    reader.attach(&data, f.path(), h.data_offset, h.record_length);
    RecordPrefix prefix;
    std::vector<uint8_t> image(h.record_length - kRecordPrefix);
    // A deleted or unreadable record leaves last at the record count, so the range scan goes on
    // past it or meets the read error itself.
    if (reader.read(h.last_live, prefix, image) == RecordReader::Result::kLive) last = h.last_live;
  }
  return true;
}

CatalogError CatalogAccess::open_range(RangeReader& r) const {
  const DataStore& f = state_->file;
  if (!f.is_open()) return not_open(f, "NEXT");
  const DataHeader& h = f.header();
  // Range scans may run on threads of their own; the scope puts the open below under this
  // catalog's file context.
  const platform::FileContextScope files(file_context());
  if (const platform::DosError e = r.data.open(f.path(), platform::Access::kRead, platform::Share::kCompat); e.failed())
    return error_of(dos_failure(f.path(), e), "NEXT");
  // Opened by name again: the file must be the one open, not a catalog put in place since.
  if (!f.same_data_file(r.data.handle()))
    return error_of(reported(err::kSharingViolation, f.path(), "was replaced by a build while it was being read"),
                    "NEXT");
  // The reader is given the address of r.data, so r must stay where it is while the scan runs.
  r.reader.attach(&r.data, f.path(), h.data_offset, h.record_length);
  // The stored length includes the prefix. The buffer leaves it out, and scan_range_each() takes
  // its image size from the buffer.
  r.record.assign(h.record_length - kRecordPrefix, 0);
  return {};
}

CatalogError CatalogAccess::scan_range(
    uint32_t first, uint32_t last,
    const std::function<void(uint32_t record, std::span<const uint8_t> image, uint32_t memo)>& on_record) const {
  return scan_range_each(first, last, on_record);
}

CatalogAccess::MemoReader::MemoReader(const CatalogAccess& access) : access_(access) {}

bool CatalogAccess::MemoReader::open() {
  const DataStore& f = access_.file();
  if (!f.is_open() || !(f.declaration().attributes & kAttrHasMemo)) return false;
  // The buffer has its full length from the start, all blanks, which is why used_ can begin at 0.
  memo_.assign(f.declaration().memo_length, ' ');
  used_ = 0;
  // Opened by name again: it must be the memo file open, not one of a catalog put in place
  // since (then the memos are read through the catalog's own handle).
  const platform::FileContextScope files(access_.file_context());
  if (file_.open(replace_extension(f.path(), ".MEM"), platform::Access::kRead).failed()) return false;
  if (f.same_memo_file(file_.handle())) return true;
  // The handle is on some other catalog's memo file; it is closed so that nothing is read through
  // it.
  static_cast<void>(file_.close());
  return false;
}

// Changes this reader's window alone; the catalog's own handle and other MemoReaders keep theirs.
void CatalogAccess::MemoReader::set_scattered_reads(bool scattered) {
  // As the data file's own memo file reads (DataFile::set_scattered_reads).
  file_.set_window(scattered ? 4096 : MemoFile::kWindow);
}

CatalogError CatalogAccess::MemoReader::read(uint32_t first, std::string_view& text) {
  text = {};
  // Should the read fail, memo_ holds part of a memo: none of it is blank.
  size_t used = used_;
  // The old mark goes into the read through used, while used_ claims the whole buffer. With a memo
  // length of 1000 and a mark of 120, a failure leaves 1000, so the next read takes nothing as
  // blank; success with 40 characters sets 40.
  used_ = memo_.size();
  if (!file_.read(first, memo_, used)) return error_of(file_.fault(), "reading the memo");
  used_ = used;
  // The view spans the whole padded buffer, not just the used part; text_length() tells where the
  // blanks begin.
  text = std::string_view(memo_.data(), memo_.size());
  return {};
}

DataStore& CatalogAccess::file() { return state_->file; }
const DataStore& CatalogAccess::file() const { return state_->file; }
const std::string& CatalogAccess::path() const { return state_->file.path(); }

}  // namespace kx::storage
