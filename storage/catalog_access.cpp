#include "storage/catalog_access.h"

#include <cctype>
#include <utility>

#include "platform/headless.h"
#include "runtime/error_report.h"
#include "runtime/runtime.h"

namespace kx::storage {

namespace err = runtime::err;

std::string CatalogError::message() const {
  std::string why = reason;
  if (why.empty()) why = operation == "OPEN" ? "cannot be opened" : "cannot be read";
  std::string out = file + ": " + why + " (" + text;
  if (extended != 0) out += ", extended error " + std::to_string(extended);
  out += "): " + operation + (fatal ? " ends the program with error " : " reports error ") + std::to_string(number);
  return out;
}

struct CatalogAccess::State {
  State(FileDeclaration declaration, std::string directory, Repairs repairs)
      : runtime(backend), file(std::move(declaration)) {
    // The errors come back as values: nothing is drawn, written or waited for.
    runtime.report_errors = false;
    runtime.dump_file.clear();
    runtime.halt_paging = false;
    file.set_directory(std::move(directory));
    file.set_repairs(repairs == Repairs::kMake);
  }

  // No script drives this run: a wait for a file another program holds is a real second.
  platform::HeadlessBackend backend{platform::HeadlessBackend::Waits::kReal};
  runtime::Runtime runtime;
  DataFile file;
};

namespace {

CatalogError reported(const runtime::Status& s, std::string_view operation) {
  CatalogError e;
  e.number = s.code;
  e.file = s.context;
  e.reason = s.reason;
  e.text = runtime::error_text(s.code);
  e.operation = std::string(operation);
  return e;
}

CatalogError ended(const runtime::ProgramEnd& end, std::string_view operation) {
  CatalogError e;
  e.fatal = true;
  e.operation = std::string(operation);
  if (end.error == 0) {
    // A stop (Ctrl-Break, the critical-error window's Abort) rather than an error.
    e.number = end.reason;
    e.text = runtime::error_text(end.reason);
    e.reason = "the run was stopped";
    return e;
  }
  e.number = end.error;
  e.text = runtime::report_error_text(end.error);
  e.reason = end.error_reason;
  e.file = end.context;
  // A DOS failure's context is the path, " :" and the extended error.
  if (const size_t at = e.file.rfind(" :"); at != std::string::npos && at + 2 < e.file.size()) {
    const std::string tail = e.file.substr(at + 2);
    bool digits = true;
    for (char c : tail) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits && tail.size() < 9) {
      e.extended = std::stoi(tail);
      e.file.resize(at);
    }
  }
  return e;
}

CatalogError not_open(const DataFile& file, std::string_view operation) {
  CatalogError e;
  e.number = err::kFileNotOpen;
  e.file = file.path().empty() ? file.declaration().name : file.path();
  e.text = runtime::error_text(err::kFileNotOpen);
  e.reason = "the catalog is not open";
  e.operation = std::string(operation);
  return e;
}

}  // namespace

CatalogAccess::CatalogAccess(FileDeclaration declaration, std::string directory, Repairs repairs)
    : state_(std::make_unique<State>(std::move(declaration), std::move(directory), repairs)) {}

CatalogAccess::~CatalogAccess() {
  runtime::RuntimeInUse use(state_->runtime);
  try {
    if (state_->file.is_open()) static_cast<void>(state_->file.close());
  } catch (const runtime::ProgramEnd&) {
    // A close that fails loses nothing of a catalog that was only read.
  }
}

CatalogError CatalogAccess::guarded(std::string_view operation, const std::function<void()>& f) {
  runtime::RuntimeInUse use(state_->runtime);
  try {
    f();
  } catch (const runtime::ProgramEnd& end) {
    return ended(end, operation);
  }
  return {};
}

CatalogError CatalogAccess::open() {
  runtime::Status s;
  CatalogError e = guarded("OPEN", [&] { s = state_->file.open(); });
  if (e.failed()) return e;
  return s.ok() ? CatalogError{} : reported(s, "OPEN");
}

bool CatalogAccess::is_open() const { return state_->file.is_open(); }

const std::vector<std::string>& CatalogAccess::withheld_repairs() const { return state_->file.withheld_repairs(); }

CatalogError CatalogAccess::set() {
  if (!is_open()) return not_open(state_->file, "SET");
  return guarded("SET", [&] { state_->file.set(); });
}

CatalogError CatalogAccess::next() {
  if (!is_open()) return not_open(state_->file, "NEXT");
  runtime::Status s;
  CatalogError e = guarded("NEXT", [&] { s = state_->file.next(); });
  if (e.failed()) return e;
  return s.ok() ? CatalogError{} : reported(s, "NEXT");
}

bool CatalogAccess::eof() const { return state_->file.eof(); }

uint32_t CatalogAccess::pointer() const { return state_->file.pointer(); }

CatalogError CatalogAccess::get(int64_t n) {
  if (!is_open()) return not_open(state_->file, "GET");
  runtime::Status s;
  CatalogError e = guarded("GET", [&] { s = state_->file.get(n); });
  if (e.failed()) return e;
  return s.ok() ? CatalogError{} : reported(s, "GET");
}

CatalogError CatalogAccess::close() {
  runtime::Status s;
  CatalogError e = guarded("CLOSE", [&] { s = state_->file.close(); });
  if (e.failed()) return e;
  return s.ok() ? CatalogError{} : reported(s, "CLOSE");
}

std::span<const uint8_t> CatalogAccess::record() const { return std::as_const(state_->file).record(); }

void CatalogAccess::set_memo_checks(bool on_read) { state_->file.set_memo_checks(on_read); }
void CatalogAccess::set_scattered_reads(bool scattered) { state_->file.set_scattered_reads(scattered); }

CatalogError CatalogAccess::memo_text(std::string_view& text) {
  text = {};
  return guarded("reading the memo", [&] { text = state_->file.memo_text(); });
}

CatalogError CatalogAccess::load(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record) {
  if (!is_open()) return not_open(state_->file, "SET");
  DataFile& f = state_->file;
  runtime::Status s;
  const char* operation = "SET";
  CatalogError e = guarded("NEXT", [&] {
    f.set();
    operation = "NEXT";
    while (!f.eof()) {
      s = f.next();
      if (s.failed()) return;
      on_record(f.pointer(), std::as_const(f).record());
    }
  });
  if (e.failed()) {
    e.operation = operation;
    return e;
  }
  // A last live record stated beyond the true last one: the loop ends at the file's end.
  if (s.code == err::kRecordNotAvailable) return {};
  return s.ok() ? CatalogError{} : reported(s, "NEXT");
}

CatalogError CatalogAccess::scan(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record) {
  if (!is_open()) return not_open(state_->file, "SET");
  return guarded("NEXT", [&] { state_->file.scan(on_record); });
}

DataFile& CatalogAccess::file() { return state_->file; }
const DataFile& CatalogAccess::file() const { return state_->file; }
const std::string& CatalogAccess::path() const { return state_->file.path(); }

}  // namespace kx::storage
