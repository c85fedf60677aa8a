// The fixture of the storage tests: a runtime on a headless backend, a temporary current
// directory, and a catalog built from records and written there.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/headless.h"
#include "runtime/runtime.h"
#include "storage/data_file.h"
#include "tests/storage/test_files.h"

namespace kx::storage::testing {

// A headless backend whose waits can run a hook (to let a lock go away meanwhile).
class WaitingBackend : public platform::HeadlessBackend {
 public:
  void sleep_ms(int ms) override {
    ++sleeps;
    HeadlessBackend::sleep_ms(ms);
    if (on_sleep) on_sleep(sleeps);
  }
  int sleeps = 0;
  std::function<void(int)> on_sleep;
};

// The error an operation ends the program with (a default ProgramEnd, and a test failure,
// when it ends normally).
template <class F>
runtime::ProgramEnd fatal_of(F&& f) {
  try {
    f();
  } catch (const runtime::ProgramEnd& end) {
    return end;
  }
  ADD_FAILURE() << "no fatal error";
  return {};
}

inline bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Record images of the catalog declaration: "M<n>" as the model, the memo "memo <n>".
inline std::vector<TestRecord> numbered_records(int n, std::initializer_list<int> deleted = {}) {
  std::vector<TestRecord> out;
  for (int i = 1; i <= n; ++i) {
    TestRecord r;
    r.image = image_of(82, {{0, "M" + std::to_string(i)}, {77, std::to_string(i * 10 % 100000)}});  // WATTS has 5 places
    r.memo = "memo " + std::to_string(i);
    r.deleted = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
    out.push_back(r);
  }
  return out;
}

inline std::string model_of(std::span<const uint8_t> record) {
  std::string s(record.begin(), record.begin() + 15);
  return s.substr(0, s.find(' '));
}

class StorageTest : public ::testing::Test {
 protected:
  // Fatal errors show their report in the halt box; many reports in one test would wait
  // for a key on every 8th line.
  StorageTest() { scope.runtime().halt_paging = false; }
  void write(const std::string& base = "AC") { write_catalog(base, decl, files); }
  void build(std::vector<TestRecord> recs, BuildOptions opt = {}) {
    records = std::move(recs);
    files = build_catalog(decl, records, opt);
  }
  // Builds and writes, then opens a DataFile over it and checks that the open succeeds.
  DataFile& open_catalog(std::vector<TestRecord> recs) {
    build(std::move(recs));
    write();
    file = std::make_unique<DataFile>(decl);
    runtime::Status s = file->open();
    EXPECT_TRUE(s.ok()) << s.code << " " << s.context;
    return *file;
  }

  WaitingBackend backend;
  runtime::RuntimeScope scope{backend};
  TempDir dir;
  FileDeclaration decl = catalog_declaration("AC");
  std::vector<TestRecord> records;
  CatalogFiles files;
  std::unique_ptr<DataFile> file;
};

}  // namespace kx::storage::testing
