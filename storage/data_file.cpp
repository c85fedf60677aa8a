#include "storage/data_file.h"

#include "runtime/stop.h"

namespace kx::storage {

namespace {

// The current run as the file layer's env, looked up at each call.
class RuntimeEnv : public FileEnv {
 public:
  void wait_ms(int ms) override { runtime::rt().backend.sleep_ms(ms); }
  bool break_requested() override {
    // The stop screen answers a Ctrl-Break here: Enter goes on, the others end the program.
    runtime::check_break();
    return false;
  }
  const runtime::TextTables& tables() const override { return runtime::text_tables(); }
  std::vector<runtime::OpenFileInfo>* open_files() override {
    return runtime::has_runtime() ? &runtime::rt().open_files : nullptr;
  }
};

void clear_last_error() {
  if (runtime::has_runtime()) runtime::rt().last_error = 0;
}

// The runtime's meaning of a result: the DOS error becomes the last DOS error; a fatal
// error ends the program; a reported one stays as the last error.
void settle_result(const runtime::Status& s) {
  if (!runtime::has_runtime()) return;
  runtime::Runtime& r = runtime::rt();
  if (s.dos_code != 0) {
    r.last_dos_error = s.dos_code;
    r.last_ext_error = s.dos_extended;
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
  // Never destroyed: data files may close after the end of main.
  static RuntimeEnv* const env = new RuntimeEnv;
  return *env;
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

void DataFile::scan(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record) {
  scan_each(on_record);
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
