#include "storage/data_file.h"

#include <stdexcept>

#include "runtime/stop.h"

namespace kx::storage {

namespace {

// One run as the file layer's env: made on the first data file of the run (one of the
// run's slots), gone with the run.
class RuntimeEnv : public FileEnv {
 public:
  RuntimeEnv() : run_(runtime::rt()) {}
  void wait_ms(int ms) override { run_.backend.sleep_ms(ms); }
  bool break_requested() override {
    // The stop screen answers a Ctrl-Break here: Enter goes on, the others end the program.
    // Off the run's thread (no run current) a pending break stops the operation.
    if (!runtime::has_runtime()) return FileEnv::break_requested();
    runtime::check_break();
    return false;
  }
  const runtime::TextTables& tables() const override { return run_.text; }
  std::vector<runtime::OpenFileInfo>* open_files() override { return &run_.open_files; }
  platform::FileContext* file_context() const override { return &run_.files; }

 private:
  runtime::Runtime& run_;
};

void clear_last_error() {
  if (runtime::has_runtime()) runtime::rt().last_error = 0;
}

// The runtime's meaning of a result: the DOS error becomes the last DOS error; a fatal
// error ends the program; a reported one stays as the last error. With no run current
// nothing is settled: the caller has the value, a fatal one among them.
void settle_result(const runtime::Status& s) {
  if (!runtime::has_runtime()) return;
  runtime::Runtime& r = runtime::rt();
  if (s.dos_code != 0) {
    r.last_dos_error = s.dos_code;
    r.last_ext_error = s.dos_extended;
  } else if (s.noted_dos_code != 0) {
    r.last_dos_error = s.noted_dos_code;
    r.last_ext_error = s.noted_dos_extended;
  }
  if (s.fatal) runtime::raise_error(s);
  r.last_error = s.code;
}

// A statement: the last error cleared, then the result settled.
template <class Op>
runtime::Status statement(Op op) {
  clear_last_error();
  runtime::Status s = op();
  settle_result(s);
  return s;
}

}  // namespace

void DataFile::settle(const runtime::Status& s) { settle_result(s); }

FileEnv& runtime_env() {
  if (!runtime::has_runtime()) throw std::logic_error("a data file made with no run current");
  return runtime::rt().slots.slot<RuntimeEnv>();
}

runtime::Status DataFile::open() {
  return statement([&] { return store_.open(); });
}

void DataFile::set() {
  static_cast<void>(statement([&] { return store_.set(); }));
}

void DataFile::set(int64_t n) {
  static_cast<void>(statement([&] { return store_.set(n); }));
}

void DataFile::set_key(size_t key) {
  static_cast<void>(statement([&] { return store_.set_key(key); }));
}

void DataFile::set_key_value(size_t key, std::optional<uint32_t> record) {
  static_cast<void>(statement([&] { return store_.set_key_value(key, record); }));
}

void DataFile::set_key_entry(size_t key, uint64_t n) {
  static_cast<void>(statement([&] { return store_.set_key_entry(key, n); }));
}

runtime::Status DataFile::scan(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record) {
  return scan_each(on_record);
}

uint64_t DataFile::key_pointer(size_t key) {
  uint64_t ordinal = 0;
  if (runtime::Status s = store_.key_pointer(key, ordinal); s.failed()) settle_result(s);
  return ordinal;
}

runtime::Status DataFile::get(int64_t n) {
  return statement([&] { return store_.get(n); });
}

runtime::Status DataFile::close() {
  return statement([&] { return store_.close(); });
}

void close_all() {
  std::vector<DataStore*> files = runtime_env().data_files();
  for (DataStore* f : files)
    if (f->is_open()) static_cast<void>(f->close());
}

}  // namespace kx::storage
