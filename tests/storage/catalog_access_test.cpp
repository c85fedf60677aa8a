// A catalog read outside the selector: from another directory, with its errors as values,
// the caller's runtime, current directory and files left alone.
#include "storage/catalog_access.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "runtime/runtime.h"
#include "storage/data_file_writer.h"
#include "storage/data_format.h"
#include "storage/key_writer.h"
#include "tests/storage/test_files.h"

namespace kx::storage {
namespace {

namespace fs = std::filesystem;
namespace err = runtime::err;

FileDeclaration declaration() { return testing::short_catalog_declaration(); }
using testing::slurp;
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

class CatalogAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kx_access_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::create_directory(dir_ / "cwd");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_ / "cwd");
    // Models M1 to M4, record 3 deleted; memos "memo of Mn".
    DataFileWriter w;
    ASSERT_TRUE(w.create(decl_, {}, (dir_ / "AC.DAT").string(), (dir_ / "AC.MEM").string()).ok());
    KeyFileBuilder key(decl_.keys[0]);
    for (uint32_t n = 1; n <= 4; ++n) {
      std::string image = "M" + std::to_string(n);
      image.resize(decl_.record_length, ' ');
      const Bytes bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size());
      if (n == 3) {
        ASSERT_TRUE(w.add_deleted(bytes).ok());
        continue;
      }
      ASSERT_TRUE(w.add(bytes, "memo of M" + std::to_string(n)).ok());
      key.add_record(bytes, n);
    }
    ASSERT_TRUE(w.finish().ok());
    ASSERT_TRUE(key.write((dir_ / "AC.K01").string()).ok());
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  void set_byte(const char* name, size_t at, uint8_t v) {
    std::string f = slurp(dir_ / name);
    f[at] = static_cast<char>(v);
    spit(dir_ / name, f);
  }

  FileDeclaration decl_ = declaration();
  fs::path dir_, old_cwd_;
};

std::string model(std::span<const uint8_t> image) {
  std::string s(image.begin(), image.begin() + 15);
  return s.substr(0, s.find(' '));
}

std::string memo(CatalogAccess& c) {
  std::string_view text;
  EXPECT_TRUE(c.memo_text(text).ok());
  std::string s(text);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST_F(CatalogAccessTest, ReadsAsTheSelectorDoesFromItsOwnDirectory) {
  CatalogAccess c(decl_, dir_.string());
  ASSERT_TRUE(c.open().ok());
  EXPECT_EQ(c.path(), (dir_ / "AC.DAT").string());
  EXPECT_EQ(fs::current_path(), dir_ / "cwd");
  std::vector<std::string> loaded;
  ASSERT_TRUE(c.load([&](uint32_t n, std::span<const uint8_t> image) {
                 loaded.push_back(std::to_string(n) + " " + model(image) + " " + memo(c));
               }).ok());
  EXPECT_EQ(loaded, (std::vector<std::string>{"1 M1 memo of M1", "2 M2 memo of M2", "4 M4 memo of M4"}));
  ASSERT_TRUE(c.get(2).ok());
  EXPECT_EQ(model(c.record()), "M2");
  EXPECT_EQ(memo(c), "memo of M2");
  EXPECT_EQ(c.pointer(), 2u);

  // GET's reported errors, with their reasons.
  CatalogError e = c.get(3);
  EXPECT_EQ(e.code, err::kRecordNotFound);
  EXPECT_FALSE(e.fatal);
  EXPECT_EQ(e.message(), (dir_ / "AC.DAT").string() + ": record 3 is deleted (RECORD NOT FOUND): GET reports error 35");
  EXPECT_EQ(c.get(5).reason, "record 5 is not among records 1 to 4");

  // SET and NEXT one at a time, as the selector's loop makes them.
  ASSERT_TRUE(c.set().ok());
  std::vector<uint32_t> numbers;
  while (!c.eof()) {
    ASSERT_TRUE(c.next().ok());
    numbers.push_back(c.pointer());
  }
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(c.next().code, err::kRecordNotAvailable);
  EXPECT_TRUE(c.close().ok());
  EXPECT_EQ(c.close().code, err::kFileNotOpen);
}

// No runtime is made or needed: the catalog is read with none current, and its keys'
// values are built with the tables it was given.
TEST_F(CatalogAccessTest, ReadsWithNoRuntimeAndTheTablesGiven) {
  runtime::Localisation reversed;
  reversed.collate = true;
  for (int i = 0; i < 256; ++i) reversed.collating[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  CatalogAccess c(decl_, dir_.string(), CatalogAccess::Repairs::kWithhold, runtime::TextTables(reversed));
  ASSERT_FALSE(runtime::has_runtime());
  ASSERT_TRUE(c.open().ok());
  int seen = 0;
  ASSERT_TRUE(c.load([&](uint32_t, std::span<const uint8_t>) {
                 EXPECT_FALSE(runtime::has_runtime());
                 ++seen;
               }).ok());
  EXPECT_EQ(seen, 3);
  ASSERT_TRUE(c.get(2).ok());
  const Bytes value = c.file().key(0).current_value();
  ASSERT_GE(value.size(), 2u);
  EXPECT_EQ(value[0], 255 - 'M');
  EXPECT_EQ(value[1], 255 - '2');
}

// A fatal error of the file layer is a value: no halt box on the caller's screen, no dump
// file anywhere, the caller's last error untouched, and the next open works again.
TEST_F(CatalogAccessTest, FatalErrorsComeBackAsValues) {
  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope(backend);
  scope.runtime().last_error = 12;
  const std::vector<std::string> screen_before = platform::screen_text(scope.runtime().screen);
  set_byte("AC.DAT", 19, 20);  // the record length without its prefix

  CatalogAccess c(decl_, dir_.string());
  CatalogError e = c.open();
  EXPECT_EQ(e.code, err::kInvalidRecordDeclaration);
  EXPECT_TRUE(e.fatal);
  EXPECT_EQ(e.context, (dir_ / "AC.DAT").string());
  EXPECT_EQ(e.text(), "INVALID RECORD DECLARATION");
  EXPECT_EQ(e.reason, "record length 20 in the header, 25 declared");
  EXPECT_EQ(e.message(), (dir_ / "AC.DAT").string() +
                             ": record length 20 in the header, 25 declared (INVALID RECORD DECLARATION): OPEN ends "
                             "the program with error 47");
  EXPECT_FALSE(c.is_open());
  EXPECT_EQ(c.set().code, err::kFileNotOpen);
  EXPECT_EQ(c.get(1).code, err::kFileNotOpen);

  EXPECT_FALSE(fs::exists(dir_ / "TAVORIN.DMP"));
  EXPECT_FALSE(fs::exists(dir_ / "cwd" / "TAVORIN.DMP"));
  EXPECT_EQ(&runtime::rt(), &scope.runtime());
  EXPECT_EQ(scope.runtime().last_error, 12);
  EXPECT_EQ(platform::screen_text(scope.runtime().screen), screen_before);

  set_byte("AC.DAT", 19, 25);
  EXPECT_TRUE(c.open().ok());
}

TEST_F(CatalogAccessTest, ReportedAndFatalErrorsOfOpenCarryTheirFileAndReason) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    int number;
    bool fatal;
    std::string file, reason;
  };
  const std::string dat = (dir_ / "AC.DAT").string(), mem = (dir_ / "AC.MEM").string(),
                    key = (dir_ / "AC.K01").string();
  const std::vector<Case> cases = {
      {"key file missing", [&] { fs::remove(key); }, err::kKeyFileMustBeRebuilt, false, key, "is missing"},
      {"memo signature", [&] { set_byte("AC.MEM", 0, 'X'); }, err::kInvalidMemoFile, false, mem,
       "signature 0x3358, not 0x334D: not a memo file"},
      {"data signature", [&] { set_byte("AC.DAT", 1, 0); }, err::kInvalidDataFile, true, dat,
       "signature 0x0046, not 0x3346: not a data file"},
      {"key attributes", [&] { set_byte("AC.K01", 28, 0); }, err::kInvalidKeyDeclaration, true, key,
       "key attributes 0x00 in the header, 0x20 declared (bits 4-6 must agree)"},
      {"key count", [&] { set_byte("AC.DAT", 4, 2); }, err::kInvalidRecordDeclaration, true, dat,
       "key count 2 in the header, 1 declared"},
  };
  const std::string dat0 = slurp(dat), mem0 = slurp(mem), key0 = slurp(key);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spit(dat, dat0);
    spit(mem, mem0);
    spit(key, key0);
    c.damage();
    CatalogAccess access(decl_, dir_.string());
    CatalogError e = access.open();
    EXPECT_EQ(e.code, c.number);
    EXPECT_EQ(e.fatal, c.fatal);
    EXPECT_EQ(e.context, c.file);
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(e.operation, "OPEN");
  }
}

// A stale lock: withheld, the file is left byte for byte; made, the lock bit is cleared as
// the selector's open clears it.
TEST_F(CatalogAccessTest, RepairsAreWithheldOrMadeAsAsked) {
  set_byte("AC.DAT", 2, 0x29);
  const std::string locked = slurp(dir_ / "AC.DAT");
  {
    CatalogAccess c(decl_, dir_.string());
    ASSERT_TRUE(c.open().ok());
    ASSERT_EQ(c.withheld_repairs().size(), 1u);
    EXPECT_NE(c.withheld_repairs()[0].find("is marked locked"), std::string::npos);
    EXPECT_TRUE(c.load([](uint32_t, std::span<const uint8_t>) {}).ok());
  }
  EXPECT_EQ(slurp(dir_ / "AC.DAT"), locked);
  {
    CatalogAccess c(decl_, dir_.string(), CatalogAccess::Repairs::kMake);
    ASSERT_TRUE(c.open().ok());
    EXPECT_TRUE(c.withheld_repairs().empty());
  }
  EXPECT_EQ(static_cast<uint8_t>(slurp(dir_ / "AC.DAT")[2]), 0x28);
}

// A memo chain damaged after the open: the load stops with a fatal error naming the memo
// file, after the records before it.
TEST_F(CatalogAccessTest, ALoadStopsAtTheFirstFatalError) {
  std::string m = slurp(dir_ / "AC.MEM");
  m.resize(6 + 256);  // the memo of record 2 lies past the end now
  spit(dir_ / "AC.MEM", m);
  CatalogAccess c(decl_, dir_.string());
  ASSERT_TRUE(c.open().ok());
  std::vector<uint32_t> numbers;
  CatalogError e = c.load([&](uint32_t n, std::span<const uint8_t>) { numbers.push_back(n); });
  EXPECT_EQ(numbers, std::vector<uint32_t>{1});
  EXPECT_EQ(e.code, err::kInvalidMemoFile);
  EXPECT_TRUE(e.fatal);
  EXPECT_EQ(e.context, (dir_ / "AC.MEM").string());
  EXPECT_EQ(e.operation, "NEXT");
  EXPECT_EQ(e.reason, "memo block 2 lies past the end of the file");
}


// What a pass over the catalog gave: the records handed, the error it ended with, and
// where it left the file.
struct Pass {
  std::vector<std::pair<uint32_t, std::string>> records;
  CatalogError error;
  uint32_t pointer = 0;
  bool eof = false;
  std::string buffer;
};

Pass pass(CatalogAccess& c, bool scan) {
  Pass p;
  auto take = [&](uint32_t n, std::span<const uint8_t> image) { p.records.emplace_back(n, std::string(image.begin(), image.end())); };
  p.error = scan ? c.scan(take) : c.load(take);
  p.pointer = c.pointer();
  p.eof = c.eof();
  p.buffer.assign(c.record().begin(), c.record().end());
  return p;
}

void expect_same_pass(const Pass& load, const Pass& scan) {
  EXPECT_EQ(scan.records, load.records);
  EXPECT_EQ(scan.error.code, load.error.code);
  EXPECT_EQ(scan.error.fatal, load.error.fatal);
  EXPECT_EQ(scan.error.context, load.error.context);
  EXPECT_EQ(scan.error.reason, load.error.reason);
  EXPECT_EQ(scan.error.operation, load.error.operation);
  if (load.error.ok()) {
    EXPECT_EQ(scan.pointer, load.pointer);
    EXPECT_EQ(scan.eof, load.eof);
    EXPECT_EQ(scan.buffer, load.buffer);
  }
}

struct ScanCase {
  std::string name;
  std::function<void(const fs::path& dir)> damage;
  std::vector<uint32_t> records;  // what both passes hand
  int error;
};

void rewrite_header(const fs::path& dat, const std::function<void(DataHeader&)>& change) {
  std::string f = slurp(dat);
  DataHeader h;
  ASSERT_TRUE(decode_header(Bytes(reinterpret_cast<const uint8_t*>(f.data()), f.size()), h));
  change(h);
  encode_header(h, reinterpret_cast<uint8_t*>(f.data()));
  spit(dat, f);
}

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class CatalogScanTest : public CatalogAccessTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(CatalogScanTest, HandsWhatTheLoadHandsWithTheSameErrors) {
  GetParam().damage(dir_);
  CatalogAccess by_load(decl_, dir_.string());
  ASSERT_TRUE(by_load.open().ok());
  const Pass load = pass(by_load, false);
  ASSERT_TRUE(by_load.close().ok() || load.error.failed());
  CatalogAccess by_scan(decl_, dir_.string());
  ASSERT_TRUE(by_scan.open().ok());
  const Pass scan = pass(by_scan, true);
  std::vector<uint32_t> numbers;
  for (const auto& r : scan.records) numbers.push_back(r.first);
  EXPECT_EQ(numbers, GetParam().records);
  EXPECT_EQ(scan.error.code, GetParam().error) << scan.error.message();
  expect_same_pass(load, scan);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogScanTest,
    ::testing::Values(
        ScanCase{"Intact", [](const fs::path&) {}, {1, 2, 4}, 0},
        // The memo of record 2 lies past the end: the chain is walked as the record is read.
        ScanCase{"MemoCut", [](const fs::path& d) { spit(d / "AC.MEM", slurp(d / "AC.MEM").substr(0, 6 + 256)); },
                 {1}, err::kInvalidMemoFile},
        ScanCase{"LastRecordCut", [](const fs::path& d) { std::string f = slurp(d / "AC.DAT"); spit(d / "AC.DAT", f.substr(0, f.size() - 10)); },
                 {1, 2}, err::kInvalidDataFile},
        // A last live record stated beyond the true last one: the file's end ends the pass.
        ScanCase{"LastLiveBeyond", [](const fs::path& d) { rewrite_header(d / "AC.DAT", [](DataHeader& h) { h.last_live = 9; }); },
                 {1, 2, 4}, 0},
        // Stated before the true last one: the pass ends there, as NEXT reaches EOF there.
        ScanCase{"LastLiveEarly", [](const fs::path& d) { rewrite_header(d / "AC.DAT", [](DataHeader& h) { h.last_live = 2; }); },
                 {1, 2}, 0}),
    [](const auto& info) { return info.param.name; });

// Records and memos that straddle the read-ahead windows and pages: a scan hands what a
// load hands, and GETs spread over the file read the same records and memos a page at a
// time as through the large windows.
TEST_F(CatalogAccessTest, ManyRecordsScannedAndReadScattered) {
  const fs::path big = dir_ / "big";
  fs::create_directory(big);
  DataFileWriter w;
  ASSERT_TRUE(w.create(decl_, {}, (big / "AC.DAT").string(), (big / "AC.MEM").string()).ok());
  KeyFileBuilder key(decl_.keys[0]);
  constexpr uint32_t kRecords = 30000;  // 750 KB of records, more than one window
  uint32_t live = 0;
  for (uint32_t n = 1; n <= kRecords; ++n) {
    std::string image = "M" + std::to_string(n);
    image.resize(decl_.record_length, static_cast<char>('a' + n % 26));
    const Bytes bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    if (n % 7 == 3) {
      ASSERT_TRUE(w.add_deleted(bytes).ok());
      continue;
    }
    ++live;
    ASSERT_TRUE(w.add(bytes, n % 5 ? std::string(n % 539, static_cast<char>('A' + n % 26)) : std::string()).ok());
    key.add_record(bytes, n);
  }
  ASSERT_TRUE(w.finish().ok());
  ASSERT_TRUE(key.write((big / "AC.K01").string()).ok());

  // Each way in turn (a catalog is open once at a time): the pass, then GETs spread over it.
  struct Got {
    int number;
    std::string record, memo;
    bool operator==(const Got&) const = default;
  };
  auto read_all = [&](bool scattered, Pass& p, std::vector<Got>& got) {
    CatalogAccess c(decl_, big.string());
    ASSERT_TRUE(c.open().ok());
    p = pass(c, scattered);
    c.set_scattered_reads(scattered);
    for (uint32_t n = 1; n <= kRecords; n += 97) {
      const CatalogError e = c.get(n);
      got.push_back({e.code, std::string(c.record().begin(), c.record().end()), e.ok() ? memo(c) : ""});
    }
  };
  Pass load, scan;
  std::vector<Got> windows, pages;
  read_all(false, load, windows);
  read_all(true, scan, pages);
  EXPECT_EQ(load.records.size(), live);
  expect_same_pass(load, scan);
  EXPECT_TRUE(windows == pages);
  EXPECT_EQ(windows.size(), pages.size());
}

// With memo checks off a record is read without its memo chain; the chain is walked, with
// the same error, when the memo is asked for, and a CLOSE does not read a memo nobody asked for.
TEST_F(CatalogAccessTest, MemoChecksOffLeaveTheChainToTheMemo) {
  spit(dir_ / "AC.MEM", slurp(dir_ / "AC.MEM").substr(0, 6 + 256));  // only the memo of M1 is whole
  CatalogAccess c(decl_, dir_.string());
  ASSERT_TRUE(c.open().ok());
  c.set_memo_checks(false);
  std::vector<uint32_t> numbers;
  EXPECT_TRUE(c.scan([&](uint32_t n, std::span<const uint8_t>) { numbers.push_back(n); }).ok());
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 4}));
  ASSERT_TRUE(c.set().ok());
  for (uint32_t n : {1u, 2u, 4u}) {
    ASSERT_TRUE(c.next().ok()) << n;
    EXPECT_EQ(c.pointer(), n);
  }
  ASSERT_TRUE(c.get(1).ok());
  EXPECT_EQ(memo(c), "memo of M1");
  ASSERT_TRUE(c.get(2).ok());
  std::string_view text;
  const CatalogError e = c.memo_text(text);
  EXPECT_EQ(e.code, err::kInvalidMemoFile);
  EXPECT_TRUE(e.fatal);
  EXPECT_EQ(e.context, (dir_ / "AC.MEM").string());
  EXPECT_EQ(e.reason, "memo block 2 lies past the end of the file");
  ASSERT_TRUE(c.get(4).ok());
  EXPECT_TRUE(c.close().ok());
}

}  // namespace
}  // namespace kx::storage
