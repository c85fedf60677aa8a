// OPEN, SET, NEXT, EOF, POINTER, GET and CLOSE as the program uses them.
#include "storage/data_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "platform/break_flag.h"
#include "platform/keys.h"
#include "runtime/errors.h"
#include "tests/storage/storage_fixture.h"

namespace kx::storage::testing {
namespace {

namespace err = runtime::err;

class FileOps : public StorageTest {
 protected:
  // SET, then NEXT until EOF: the record numbers read, checked against POINTER and the
  // record buffer.
  std::vector<uint32_t> load_all(DataFile& f) {
    std::vector<uint32_t> got;
    f.set();
    while (!f.eof() && got.size() < 100) {
      runtime::Status s = f.next();
      if (!s.ok()) break;
      got.push_back(f.pointer());
      EXPECT_EQ(model_of(f.record()), "M" + std::to_string(f.pointer()));
    }
    return got;
  }
  void set_last_live(uint32_t n) { put_u32(files.data, at::kLastLive, n); }
};

TEST_F(FileOps, SetAndNextReadEveryLiveRecordAndEofTurnsOnTheLast) {
  DataFile& f = open_catalog(numbered_records(5, {3}));
  EXPECT_TRUE(f.eof());  // right after OPEN, before any SET
  f.set();
  EXPECT_FALSE(f.eof());
  std::vector<uint32_t> got;
  while (!f.eof()) {
    ASSERT_TRUE(f.next().ok());
    got.push_back(f.pointer());
    EXPECT_EQ(f.memo_text().substr(0, 7), "memo " + std::to_string(f.pointer()) + " ");
    EXPECT_EQ(f.eof(), f.pointer() == 5);
  }
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 4, 5}));
}

TEST_F(FileOps, LastLiveRecordDecidesWhereTheLoopEnds) {
  const struct {
    const char* name;
    std::vector<TestRecord> recs;
    std::optional<uint32_t> last_live;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"records 3 and 5 deleted", numbered_records(5, {3, 5}), std::nullopt, {1, 2, 4}},
      {"stated lower", numbered_records(5), 2, {1, 2}},
      {"stated higher", numbered_records(5), 9, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(c.recs);
    if (c.last_live) set_last_live(*c.last_live);
    write();
    DataFile f(decl);
    ASSERT_TRUE(f.open().ok());
    EXPECT_EQ(load_all(f), c.expected);
  }
}

TEST_F(FileOps, LastLiveHigherThanTheTrueOneEndsWith33KeepingTheBuffer) {
  build(numbered_records(5));
  set_last_live(9);
  write();
  DataFile f(decl);
  ASSERT_TRUE(f.open().ok());
  f.set();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(f.next().ok());
  EXPECT_FALSE(f.eof());
  EXPECT_EQ(f.next().code, err::kRecordNotAvailable);
  EXPECT_EQ(runtime::last_error_text(), "RECORD NOT AVAILABLE");
  EXPECT_TRUE(f.eof());
  EXPECT_EQ(f.pointer(), 0u);
  EXPECT_EQ(model_of(f.record()), "M5");
  EXPECT_EQ(f.next().code, err::kRecordNotAvailable);  // and stays there
}

TEST_F(FileOps, EmptyCatalogsAreAtTheirEndAtOnce) {
  for (auto recs : {std::vector<TestRecord>{}, numbered_records(3, {1, 2, 3})}) {
    SCOPED_TRACE(recs.size());
    build(recs);
    write();
    DataFile f(decl);
    ASSERT_TRUE(f.open().ok());
    f.set();
    EXPECT_TRUE(f.eof());
    EXPECT_EQ(f.next().code, err::kRecordNotAvailable);
    EXPECT_EQ(f.get(1).code, err::kRecordNotFound);
  }
}

TEST_F(FileOps, NextWithoutSetOrOnAClosedFileReports33) {
  DataFile& f = open_catalog(numbered_records(2));
  EXPECT_EQ(f.next().code, err::kRecordNotAvailable);
  ASSERT_TRUE(f.close().ok());
  runtime::Status s = f.next();
  EXPECT_EQ(s.code, err::kRecordNotAvailable);
  EXPECT_EQ(s.context, "ERROR IN NEXT");
  EXPECT_TRUE(f.eof());
  EXPECT_EQ(f.pointer(), 0u);
}

TEST_F(FileOps, SetFromARecordNumber) {
  const struct {
    int64_t n;
    uint32_t first;
    bool eof_before;
  } cases[] = {{3, 4, false}, {2, 2, false}, {0, 1, false}, {-4, 1, false}, {99, 5, true}};
  DataFile& f = open_catalog(numbered_records(5, {3}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    f.set(c.n);
    EXPECT_EQ(f.eof(), c.eof_before);
    ASSERT_TRUE(f.next().ok());
    EXPECT_EQ(f.pointer(), c.first);
  }
}

TEST_F(FileOps, GetOutOfRangeOrDeletedReports35AndKeepsTheBuffer) {
  DataFile& f = open_catalog(numbered_records(5, {3}));
  ASSERT_TRUE(f.get(2).ok());
  EXPECT_EQ(f.pointer(), 2u);
  for (int64_t n : {0, 6, 3, -1}) {
    SCOPED_TRACE(n);
    runtime::Status s = f.get(n);
    EXPECT_EQ(s.code, err::kRecordNotFound);
    EXPECT_EQ(runtime::last_error_text(), "RECORD NOT FOUND");
    EXPECT_EQ(f.pointer(), 0u);
    EXPECT_EQ(model_of(f.record()), "M2");
    EXPECT_EQ(f.memo_text().substr(0, 6), "memo 2");
  }
  // The next operation clears the last error; EOF and POINTER do not.
  f.eof();
  f.pointer();
  EXPECT_EQ(runtime::rt().last_error, err::kRecordNotFound);
  ASSERT_TRUE(f.get(4).ok());
  EXPECT_EQ(runtime::rt().last_error, 0);
}

TEST_F(FileOps, GetBetweenTwoNextsLeavesTheSequence) {
  DataFile& f = open_catalog(numbered_records(5));
  f.set();
  ASSERT_TRUE(f.next().ok());
  ASSERT_TRUE(f.next().ok());
  ASSERT_TRUE(f.get(5).ok());
  EXPECT_EQ(f.pointer(), 5u);
  EXPECT_FALSE(f.eof());
  ASSERT_TRUE(f.next().ok());
  EXPECT_EQ(f.pointer(), 3u);
}

// NEXT in record order takes records straight from the data file's read-ahead window: a
// catalog of many windows, with deletions dense enough that deleted and live records meet
// every window edge, reads the same records, memos included, as record by record.
TEST_F(FileOps, NextAcrossReadAheadWindows) {
  constexpr int kCount = 5000;  // about 3.3 windows of 87-byte records
  const struct {
    const char* name;
    std::function<bool(int)> deleted;
  } cases[] = {
      {"none deleted", [](int) { return false; }},
      {"every third deleted", [](int n) { return n % 3 == 0; }},
      {"runs of 40 deleted", [](int n) { return n % 700 < 40; }},
      {"only every 500th live", [](int n) { return n % 500 != 1; }},
      {"the last 1600 deleted", [](int n) { return n > kCount - 1600; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TestRecord> recs = numbered_records(kCount);
    std::vector<uint32_t> expected;
    for (int n = 1; n <= kCount; ++n) {
      recs[n - 1].deleted = c.deleted(n);
      if (n % 2) recs[n - 1].memo.clear();  // memos and blanks alternate
      if (!recs[n - 1].deleted) expected.push_back(static_cast<uint32_t>(n));
    }
    file.reset();
    DataFile& f = open_catalog(recs);
    f.set();
    std::vector<uint32_t> got;
    while (!f.eof()) {
      ASSERT_TRUE(f.next().ok());
      const uint32_t n = f.pointer();
      got.push_back(n);
      ASSERT_EQ(model_of(f.record()), "M" + std::to_string(n));
      const std::string memo = n % 2 ? "" : "memo " + std::to_string(n);
      ASSERT_EQ(f.memo_text(), memo + std::string(decl.memo_length - memo.size(), ' ')) << n;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(f.next().code, err::kRecordNotAvailable);
    EXPECT_EQ(f.pointer(), 0u);
  }
}

// A GET elsewhere in the file between two NEXTs moves the window away; the sequence goes on
// where it was, and the record and memo are those of the record the NEXT names.
TEST_F(FileOps, GetFarAwayBetweenNextsAcrossWindows) {
  DataFile& f = open_catalog(numbered_records(5000, {1001, 1002}));
  f.set(1000);
  ASSERT_TRUE(f.next().ok());
  EXPECT_EQ(f.pointer(), 1000u);
  for (int far : {4999, 1, 1003, 2500}) {
    ASSERT_TRUE(f.get(far).ok());
    EXPECT_EQ(model_of(f.record()), "M" + std::to_string(far));
    EXPECT_EQ(f.pointer(), static_cast<uint32_t>(far));
  }
  std::vector<uint32_t> got;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(f.next().ok());
    got.push_back(f.pointer());
    EXPECT_EQ(model_of(f.record()), "M" + std::to_string(f.pointer()));
    EXPECT_EQ(f.memo_text().substr(0, 10), "memo " + std::to_string(f.pointer()) + " ");
  }
  EXPECT_EQ(got, (std::vector<uint32_t>{1003, 1004, 1005}));
}

// A data file that ends inside a record, well into a later window: the records before it
// load, and the NEXT of that very record is fatal 36; a deleted record whose prefix alone
// is there is skipped, as it needs nothing else.
TEST_F(FileOps, AFileEndingInsideAWindowIsFatalAtTheRecordCutShort) {
  const struct {
    const char* name;
    size_t keep;  // bytes of record 4000 left in the file
    bool deleted;
    int fatal_at;  // 0: none
  } cases[] = {
      {"live record cut inside its image", 40, false, 4000},
      {"live record cut inside its prefix", 3, false, 4000},
      {"deleted record with its prefix whole", 5, true, 0},
      {"deleted record cut inside its prefix", 2, true, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TestRecord> recs = numbered_records(4000);
    recs.back().deleted = c.deleted;
    file.reset();
    build(recs);
    truncate_to(files.data, files.data_offset + 3999 * 87 + c.keep);
    set_last_live(4000);  // so that the loop goes on to record 4000, deleted or not
    write();
    file = std::make_unique<DataFile>(decl);
    DataFile& f = *file;
    ASSERT_TRUE(f.open().ok());
    f.set();
    uint32_t last = 0;
    auto load = [&] {
      while (!f.eof() && f.next().ok()) last = f.pointer();
    };
    if (c.fatal_at) {
      const runtime::ProgramEnd end = fatal_of(load);
      EXPECT_EQ(end.error, err::kInvalidDataFile);
      EXPECT_EQ(last, static_cast<uint32_t>(c.fatal_at - 1));
    } else {
      load();
      EXPECT_EQ(last, 3999u);
    }
  }
}

TEST_F(FileOps, KeyOrderNext) {
  auto recs = numbered_records(5, {2});
  put_text(recs[0].image, 0, "Z1");  // record 1 sorts last
  DataFile& f = open_catalog(recs);
  f.set_key(0);
  std::vector<uint32_t> got;
  while (!f.eof() && got.size() < 10) {
    ASSERT_TRUE(f.next().ok());
    got.push_back(f.pointer());
  }
  EXPECT_EQ(got, (std::vector<uint32_t>{3, 4, 5, 1}));
  EXPECT_EQ(f.next().code, err::kRecordNotAvailable);

  const std::string m4 = "M4             ";
  std::copy(m4.begin(), m4.end(), f.record().begin());
  f.set_key_value(0);
  ASSERT_TRUE(f.next().ok());
  EXPECT_EQ(f.pointer(), 4u);
  EXPECT_EQ(f.key_pointer(0), 2u);
  f.set_key_entry(0, 3);
  ASSERT_TRUE(f.next().ok());
  EXPECT_EQ(f.pointer(), 5u);
}

TEST_F(FileOps, OpenTwiceOrTheSamePathUnderAnotherDeclarationReports51) {
  DataFile& f = open_catalog(numbered_records(2));
  EXPECT_EQ(f.open().code, err::kFileAlreadyOpen);
  EXPECT_EQ(runtime::last_error_text(), "FILE ALREADY OPEN");
  for (const char* other_name : {"ac.dat", ".\\AC", "C:AC.DAT"}) {
    SCOPED_TRACE(other_name);
    FileDeclaration other = decl;
    other.name = other_name;
    DataFile g(other);
    EXPECT_EQ(g.open().code, err::kFileAlreadyOpen);
    EXPECT_FALSE(g.is_open());
  }
  EXPECT_TRUE(f.is_open());
  ASSERT_TRUE(f.get(2).ok());
}

TEST_F(FileOps, DeclaredNames) {
  build(numbered_records(1));
  write_bytes("ac.dat", files.data);  // found without regard to letter case
  write_bytes("AC.MEM", files.memo);
  write_bytes("AC.K01", files.keys[0]);
  decl.name = "AC";
  DataFile f(decl);
  ASSERT_TRUE(f.open().ok());
  EXPECT_TRUE(ends_with(f.path(), "/AC.DAT"));

  for (const char* name : {"AC.K0A", "AC.K00", "AC.D"}) {
    FileDeclaration d = decl;
    d.name = name;
    DataFile g(d);
    EXPECT_EQ(g.open().code, err::kFileNotFound) << name;  // past the extension check
    EXPECT_EQ(runtime::rt().last_dos_error, platform::kDosFileNotFound);
  }
  for (const char* name : {"AC.K01", "AC.mem", "AC.I19", "AC.LOG"}) {
    FileDeclaration d = decl;
    d.name = name;
    DataFile g(d);
    runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(g.open()); });
    EXPECT_EQ(end.error, err::kInvalidFileExtension) << name;
    EXPECT_EQ(end.context, "ERROR IN OPEN");
  }
  FileDeclaration bad = decl;
  bad.name = "TOOLONGNAME.DAT";
  DataFile g(bad);
  EXPECT_EQ(g.open().code, err::kInvalidFilename);
  EXPECT_EQ(runtime::last_error_text(), "INVALID FILENAME");
}

TEST_F(FileOps, ImplicitOpensMakeEveryErrorFatal) {
  build(numbered_records(2));
  write();
  {
    FileDeclaration bad = decl;
    bad.name = "A*";
    DataFile f(bad);
    EXPECT_EQ(fatal_of([&] { f.set(); }).context, "ERROR IN SET");
    runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(f.get(1)); });
    EXPECT_EQ(end.error, err::kInvalidFilename);
    EXPECT_EQ(end.context, "ERROR FROM GET");
  }
  {
    FileDeclaration missing = decl;
    missing.name = "NONE";
    DataFile f(missing);
    runtime::ProgramEnd end = fatal_of([&] { f.set(); });
    EXPECT_EQ(end.error, err::kFileNotFound);
    EXPECT_TRUE(ends_with(end.context, "/NONE.DAT"));
  }
  {
    platform::inject_failure(platform::FileOp::kOpen, 1, EACCES);
    DataFile f(decl);
    runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(f.get(1)); });
    EXPECT_EQ(end.error, err::kFileOpenedReadOnly);
  }
  DataFile f(decl);  // a closed file opens on SET and GET
  ASSERT_TRUE(f.get(2).ok());
  EXPECT_TRUE(f.is_open());
}

TEST_F(FileOps, ACatalogThatOpensOnlyForReadingGives67AndLoads) {
  build(numbered_records(3));
  write();
  platform::inject_failure(platform::FileOp::kOpen, 1, EACCES);  // the read-write attempt
  DataFile f(decl);
  runtime::Status s = f.open();
  EXPECT_EQ(s.code, err::kFileOpenedReadOnly);
  EXPECT_EQ(runtime::last_error_text(), "FILE OPENED READ-ONLY");
  ASSERT_TRUE(f.is_open());
  EXPECT_TRUE(f.read_only());
  const auto& files_open = runtime::rt().open_files;
  ASSERT_EQ(files_open.size(), 3u);
  EXPECT_EQ(std::string(files_open[0].state, 3), "O R");
  EXPECT_EQ(load_all(f), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(FileOps, OpenFilesAreListedAndCloseRemovesThem) {
  DataFile& f = open_catalog(numbered_records(1));
  const auto& list = runtime::rt().open_files;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, "FILE");
  EXPECT_EQ(std::string(list[0].state, 3), "O  ");
  EXPECT_TRUE(ends_with(list[0].name, "/AC.DAT"));
  EXPECT_EQ(list[1].kind, "MEMO");
  EXPECT_TRUE(ends_with(list[1].name, "/AC.MEM"));
  EXPECT_EQ(list[2].kind, "KEY");
  EXPECT_TRUE(ends_with(list[2].name, "/AC.K01"));
  EXPECT_GE(list[2].handle, 0);
  ASSERT_TRUE(f.close().ok());
  EXPECT_TRUE(list.empty());
  runtime::Status s = f.close();
  EXPECT_EQ(s.code, err::kFileNotOpen);
  EXPECT_EQ(s.context, "ERROR IN CLOSE");
}

TEST_F(FileOps, CloseFailureIsFatal) {
  DataFile& f = open_catalog(numbered_records(1));
  platform::inject_failure(platform::FileOp::kClose, 1, EIO);
  runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(f.close()); });
  EXPECT_EQ(end.context, "ERROR IN CLOSE");
  EXPECT_FALSE(f.is_open());
  EXPECT_TRUE(runtime::rt().open_files.empty());
}

TEST_F(FileOps, CloseAllClosesEveryOpenFile) {
  build(numbered_records(2));
  write("AC");
  write("DC");
  DataFile ac(decl);
  FileDeclaration dc_decl = decl;
  dc_decl.name = "DC.DAT";
  DataFile dc(dc_decl);
  ASSERT_TRUE(ac.open().ok());
  ASSERT_TRUE(dc.open().ok());
  EXPECT_EQ(runtime::rt().open_files.size(), 6u);
  close_all();
  EXPECT_FALSE(ac.is_open());
  EXPECT_FALSE(dc.is_open());
  EXPECT_TRUE(runtime::rt().open_files.empty());
}

// Whether another open file description can take a write lock on part of path.
bool writer_can_lock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 100;
  fl.l_len = 10;
  bool ok = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  ::close(fd);
  return ok;
}

TEST_F(FileOps, WhileOpenOthersMayReadButNotWrite) {
  DataFile& f = open_catalog(numbered_records(3));
  for (const char* name : {"AC.DAT", "AC.MEM", "AC.K01"}) {
    EXPECT_FALSE(writer_can_lock(name)) << name;
    platform::File reader;
    EXPECT_TRUE(reader.open(name, platform::Access::kRead, platform::Share::kDenyWrite).ok()) << name;
  }
  ASSERT_TRUE(f.close().ok());
  EXPECT_TRUE(writer_can_lock("AC.DAT"));
}

TEST_F(FileOps, AWriteLockedCatalogGivesASharingViolation) {
  build(numbered_records(3));
  write();
  platform::File writer;
  ASSERT_TRUE(writer.open("AC.DAT", platform::Access::kReadWrite, platform::Share::kExclusive).ok());
  DataFile f(decl);
  runtime::Status s = f.open();
  EXPECT_EQ(s.code, err::kAccessDenied);
  EXPECT_EQ(runtime::rt().last_dos_error, 5);
  EXPECT_EQ(runtime::rt().last_ext_error, 32);
  EXPECT_FALSE(f.is_open());
  EXPECT_TRUE(writer.close().ok());
  EXPECT_TRUE(f.open().ok());
}

class Locks : public FileOps {
 protected:
  void write_locked(uint16_t attributes = kAttrHasMemo | kAttrReuseDeleted | kAttrLocked, uint32_t busy = 0) {
    build(numbered_records(3));
    put_u16(files.data, at::kAttributes, attributes);
    put_u32(files.data, at::kBusy, busy);
    put_u16(files.data, at::kChecksum, 0x1234);
    write();
  }
};

TEST_F(Locks, OpenTakesALockAsStaleAndClearsTheBitInTheFile) {
  write_locked();
  DataFile f(decl);
  ASSERT_TRUE(f.open().ok());
  ByteVec now = read_bytes("AC.DAT");
  EXPECT_EQ(load_u16(now.data() + at::kAttributes), 0x0028);
  EXPECT_EQ(load_u16(now.data() + at::kChecksum), 0);
  EXPECT_EQ(backend.sleeps, 0);
  EXPECT_EQ(load_all(f), (std::vector<uint32_t>{1, 2, 3}));
}

// A busy marker left by a program that died is cleared with the lock bit: the file is free
// afterwards, so a later OPEN leaves the header alone and an implicit open does not wait.
TEST_F(Locks, TheStaleLockRepairClearsABusyMarkerToo) {
  for (uint16_t attributes : {uint16_t(kAttrHasMemo | kAttrReuseDeleted), uint16_t(0x0028 | kAttrLocked)}) {
    SCOPED_TRACE(attributes);
    write_locked(attributes, 77);
    {
      DataFile f(decl);
      ASSERT_TRUE(f.open().ok());
      ASSERT_TRUE(f.close().ok());
    }
    const ByteVec repaired = read_bytes("AC.DAT");
    EXPECT_EQ(load_u32(repaired.data() + at::kBusy), 0u);
    EXPECT_EQ(load_u16(repaired.data() + at::kAttributes), 0x0028);
    EXPECT_EQ(load_u16(repaired.data() + at::kChecksum), 0);
    EXPECT_EQ(load_u32(repaired.data() + at::kStampA), load_u32(files.data.data() + at::kStampA));  // the rest kept
    EXPECT_EQ(ByteVec(repaired.begin() + 85, repaired.end()), ByteVec(files.data.begin() + 85, files.data.end()));
    // Nothing more to repair, and nothing to wait for: the implicit open of SET gets in at once
    // (a second lock would wait for ever, so the hook gives up after one wait).
    backend.on_sleep = [](int) { throw std::runtime_error("waited for a lock"); };
    DataFile g(decl);
    g.set();
    EXPECT_EQ(backend.sleeps, 0);
    ASSERT_TRUE(g.next().ok());
    ASSERT_TRUE(g.close().ok());
    EXPECT_EQ(read_bytes("AC.DAT"), repaired);
    backend.on_sleep = nullptr;
  }
}

TEST_F(Locks, ALogBesideTheFileIsLeftAlone) {
  write_locked();
  write_bytes("AC.LOG", ByteVec(100, 0x5A));
  DataFile f(decl);
  ASSERT_TRUE(f.open().ok());
  EXPECT_EQ(read_bytes("AC.LOG"), ByteVec(100, 0x5A));
  EXPECT_EQ(load_u16(read_bytes("AC.DAT").data() + at::kAttributes), 0x0028);
}

TEST_F(Locks, ALogInUseIsWaitedForASecondAtATimeWithTheBreakCheckFirst) {
  write_locked();
  write_bytes("AC.LOG", ByteVec(10, 1));
  auto holder = std::make_unique<platform::File>();
  ASSERT_TRUE(holder->open("AC.LOG", platform::Access::kReadWrite, platform::Share::kExclusive).ok());
  platform::set_break();
  backend.type(platform::key::kEnter);  // continues on the stop screen
  backend.on_sleep = [&](int n) {
    EXPECT_FALSE(platform::break_pending());  // answered before the wait
    if (n == 2) holder.reset();
  };
  const uint64_t before = backend.now_ms();
  DataFile f(decl);
  ASSERT_TRUE(f.open().ok());
  EXPECT_EQ(backend.sleeps, 2);
  EXPECT_EQ(backend.now_ms() - before, 2000u);
}

TEST_F(Locks, AnImplicitOpenWaitsUntilTheLockIsGone) {
  write_locked();
  backend.on_sleep = [&](int n) {
    if (n == 3) {
      ByteVec d = read_bytes("AC.DAT");
      put_u16(d, at::kAttributes, 0x0028);
      write_bytes("AC.DAT", d);
    }
  };
  DataFile f(decl);
  f.set();
  EXPECT_EQ(backend.sleeps, 3);
  ASSERT_TRUE(f.next().ok());
  EXPECT_EQ(f.pointer(), 1u);
}

TEST_F(Locks, ALockOnAReadOnlyCatalogCannotBeClearedAndIsFatal) {
  write_locked();
  platform::inject_failure(platform::FileOp::kOpen, 1, EACCES);
  DataFile f(decl);
  runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(f.open()); });
  EXPECT_EQ(end.error, err::kAccessDenied);
  EXPECT_TRUE(ends_with(end.context, "/AC.DAT :5")) << end.context;
}

// Outside a scripted run (a tool on the headless backend) the waits for a held ".LOG" are
// real seconds: the open gets in once the holder lets go, having slept, not spun.
TEST(RealWaits, AHeldLogIsWaitedForInRealTime) {
  using namespace std::chrono_literals;
  platform::HeadlessBackend backend(platform::HeadlessBackend::Waits::kReal);
  runtime::RuntimeScope scope(backend);
  TempDir dir;
  FileDeclaration decl = catalog_declaration("AC");
  CatalogFiles files = build_catalog(decl, numbered_records(3));
  put_u16(files.data, at::kAttributes, kAttrHasMemo | kAttrReuseDeleted | kAttrLocked);
  write_catalog("AC", decl, files);
  write_bytes("AC.LOG", ByteVec(10, 1));
  platform::File holder;
  ASSERT_TRUE(holder.open("AC.LOG", platform::Access::kReadWrite, platform::Share::kExclusive).ok());
  std::thread release([&] {
    std::this_thread::sleep_for(1300ms);
    EXPECT_TRUE(holder.close().ok());
  });
  const auto wall = std::chrono::steady_clock::now();
  const std::clock_t cpu = std::clock();
  DataFile f(decl);
  const runtime::Status s = f.open();
  const auto took = std::chrono::steady_clock::now() - wall;
  const double cpu_seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  release.join();
  EXPECT_TRUE(s.ok()) << s.code;
  EXPECT_GE(took, 1000ms);
  EXPECT_EQ(backend.now_ms() % 1000, 0u);  // whole seconds of waiting
  EXPECT_GE(backend.now_ms(), 1000u);
  EXPECT_LT(cpu_seconds, 0.5);
}

TEST_F(FileOps, Bit7IsRewrittenFromTheDeclaration) {
  decl.attributes |= kAttrBit7;
  build(numbered_records(2));
  put_u16(files.data, at::kAttributes, kAttrHasMemo | kAttrReuseDeleted);
  put_u32(files.data, at::kBusy, 0);
  put_u32(files.data, at::kStampA, 0xA1B2C3D4);
  write();
  DataFile f(decl);
  ASSERT_TRUE(f.open().ok());
  ByteVec now = read_bytes("AC.DAT");
  EXPECT_EQ(load_u16(now.data() + at::kAttributes), 0x00A8);
  EXPECT_EQ(load_u32(now.data() + at::kStampA), 0xA1B2C3D4);  // the rest of the header kept
  EXPECT_EQ(load_u32(now.data() + at::kRecordCount), 2u);
  EXPECT_EQ(ByteVec(now.begin() + 85, now.end()), ByteVec(files.data.begin() + 85, files.data.end()));

  ASSERT_TRUE(f.close().ok());
  decl.attributes &= static_cast<uint16_t>(~kAttrBit7);
  DataFile g(decl);
  platform::inject_failure(platform::FileOp::kOpen, 1, EACCES);
  runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(g.open()); });  // read-only: the rewrite fails
  EXPECT_EQ(end.error, err::kAccessDenied);
  EXPECT_TRUE(ends_with(end.context, "/AC.DAT :5"));
}

}  // namespace
}  // namespace kx::storage::testing

namespace kx::storage::testing {
namespace {

// The memo's text is copied into the field when it is first asked for; whatever happens to
// the file between the read and that moment, the field shows the memo of the record last
// read: after records were skipped unread, after a NEXT that found nothing more, after a
// GET that found no record, and after CLOSE.
TEST_F(FileOps, TheMemoFieldShowsTheMemoOfTheRecordLastRead) {
  DataFile& f = open_catalog(numbered_records(5, {4}));
  auto memo_of = [](int n) {
    std::string m = "memo " + std::to_string(n);
    return m + std::string(539 - m.size(), ' ');
  };
  f.set();
  ASSERT_TRUE(f.next().ok());
  ASSERT_TRUE(f.next().ok());  // record 1's memo never asked for
  EXPECT_EQ(f.memo_text(), memo_of(2));
  ASSERT_TRUE(f.next().ok());
  ASSERT_TRUE(f.next().ok());  // record 5
  EXPECT_EQ(f.get(4).code, runtime::err::kRecordNotFound);
  EXPECT_EQ(f.memo_text(), memo_of(5));
  ASSERT_TRUE(f.get(1).ok());
  EXPECT_EQ(f.next().code, runtime::err::kRecordNotAvailable);  // the sequence is at its end
  EXPECT_EQ(f.memo_text(), memo_of(1));
  ASSERT_TRUE(f.get(3).ok());
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(f.memo_text(), memo_of(3));
}

}  // namespace
}  // namespace kx::storage::testing

namespace kx::storage::testing {
namespace {

// A scan that meets an unrecoverable error with no run current (the data file used off
// its run's thread) gives the fatal value back to its caller: nothing ends the program,
// and nothing may drop it. The same scan in the run ends the program with it.
TEST_F(FileOps, AFatalScanErrorWithNoRunCurrentReachesTheCaller) {
  std::vector<TestRecord> recs = numbered_records(4000);
  build(recs);
  truncate_to(files.data, files.data_offset + 3999 * 87 + 40);  // record 4000 cut short
  set_last_live(4000);
  write();
  DataFile f(decl);
  ASSERT_TRUE(f.open().ok());
  uint32_t last = 0;
  runtime::Status s;
  std::thread off_run([&] {
    ASSERT_FALSE(runtime::has_runtime());
    s = f.scan_each([&](uint32_t record, std::span<const uint8_t>) { last = record; });
  });
  off_run.join();
  EXPECT_TRUE(s.failed());
  EXPECT_TRUE(s.fatal);
  EXPECT_EQ(s.code, err::kInvalidDataFile);
  EXPECT_EQ(s.file(), f.path());
  EXPECT_EQ(last, 3999u);
  const runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(f.scan([](uint32_t, std::span<const uint8_t>) {})); });
  EXPECT_EQ(end.error, err::kInvalidDataFile);
}

// Each run has an env of its own: a data file of one run does not stand in the way of the
// same catalog's open in another, and the end of one run's files (close_all) leaves the
// other run's open and listed.
TEST_F(FileOps, TwoRunsShareNoDataFiles) {
  build(numbered_records(3));
  write("AC");
  DataFile outer(decl);
  ASSERT_TRUE(outer.open().ok());
  {
    WaitingBackend other_backend;
    runtime::RuntimeScope other(other_backend);
    other.runtime().halt_paging = false;
    DataFile inner(decl);
    const runtime::Status s = inner.open();
    // Held by the outer run with writers locked out: read-only here, but not "already open".
    EXPECT_NE(s.code, err::kFileAlreadyOpen);
    EXPECT_TRUE(inner.is_open());
    close_all();
    EXPECT_FALSE(inner.is_open());
    EXPECT_TRUE(other.runtime().open_files.empty());
  }
  EXPECT_TRUE(outer.is_open());
  EXPECT_EQ(runtime::rt().open_files.size(), 3u);
  outer.set();
  EXPECT_TRUE(outer.next().ok());
}

}  // namespace
}  // namespace kx::storage::testing
