// kxfind reading a catalog on several threads (the scan, the memos, the CSV rows, each cut
// into parts) writes what it writes on one thread, byte for byte, for every command and
// form, on catalogs with deleted records, a stated last live record and damage.
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <thread>

#include "storage/data_format.h"
#include "tests/tools/kxfind_fixture.h"
#include "tools/kxcat/commands.h"
#include "search/catalog_source.h"

namespace kx::search::testing {
namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spill(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// One thread; and four threads given parts of 64 records (8 rows, 1 memo) each.
constexpr CatalogSource::Split kOneThread{1, 1u << 30};
constexpr CatalogSource::Split kFourThreads{4, 64};

Result run_with(CatalogSource::Split s, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Result r;
  r.status = run(args, out, err, s);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The header of a data file and the offset of record n's first byte (its status byte).
struct DataLayout {
  storage::DataHeader header;
  size_t record_at(uint32_t n) const { return header.data_offset + size_t{n - 1} * header.record_length; }
};
DataLayout layout_of(const std::string& bytes) {
  DataLayout l;
  EXPECT_TRUE(
      storage::decode_header(storage::Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), l.header));
  return l;
}

void put_u32(std::string& bytes, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

constexpr size_t kDeletedCountAt = 9;  // in the data file header
constexpr size_t kLastLiveAt = 25;

// Synthetic catalogs of 2,000 models each, some records deleted.
class KxfindParallelTest : public CatalogSuite<KxfindParallelTest> {
 public:
  static void write_catalogs(const fs::path& dir) {
    std::ostringstream said;
    std::streambuf* was = std::cout.rdbuf(said.rdbuf());
    const int ac = kxcat::gen_command(kxcat::ac_catalog(), 2000, dir.string());
    const int dc = kxcat::gen_command(kxcat::dc_catalog(), 2000, dir.string());
    std::cout.rdbuf(was);
    ASSERT_EQ(ac, 0);
    ASSERT_EQ(dc, 0);
    for (const char* name : {"AC.DAT", "DC.DAT"}) {
      std::string bytes = slurp(dir / name);
      const DataLayout l = layout_of(bytes);
      uint32_t deleted = 0;
      for (uint32_t n = 3; n <= l.header.record_count; n += 97, ++deleted)
        bytes[l.record_at(n)] = static_cast<char>(bytes[l.record_at(n)] | storage::kRecordDeleted);
      put_u32(bytes, kDeletedCountAt, deleted);
      spill(dir / name, bytes);
    }
  }
};

// The models of the synthetic catalogs are numbered GA-/GD- and 8 hexadecimal digits.
const std::vector<std::vector<std::string>> kQueries = {
    {"ac", "--tech", "S", "--out", "+5", "--out", "+12"},
    {"ac", "--tech", "S", "--out", "+5", "--out", "+12", "--out", "-12", "--near-misses"},
    {"ac", "--tech", "L", "--out", "+5", "--why-not", "GA-C623A9B0", "--all-outputs"},
    {"ac", "--tech", "S", "--out", "+12", "--limit", "5", "--sort", "model"},
    {"ac", "--tech", "S", "--out", "+5@1A", "--watts", "20-", "--sort", "current"},
    {"dc", "--input", "24", "--out", "±12", "--near-misses", "--why-not", "GD-46896FE8"},
    {"dc", "--input", "12", "--out", "+5", "--sort", "efficiency"},
    // Outputs no model has (the outputs the models have gathered from every part), and
    // rare ones that some part's models serve.
    {"ac", "--tech", "S", "--out", "+5", "--out", "+7"},
    {"dc", "--input", "24", "--out", "+5", "--out", "-9", "--out", "-9"},
    {"ac", "--tech", "L", "--out", "+48", "--out", "-48", "--out", "+28", "--out", "-28", "--out", "+5"},
    {"model", "GA-00000000"},
    {"model", "GD-46896FE8", "--near-misses"},
    {"model", "GA-00000001"},
    {"compare", "GA-00000000", "GA-C623A9B0"},
    // Numbers in neither catalog: the suggestions (ties of distance across the parts, in
    // the table's order) and the numbers near where each would sort, in the middle, before
    // every number and after every one.
    {"model", "GA-C623A9B"},
    {"model", "GA-0000000", "--type", "ac"},
    {"model", "GD-46896FE"},
    {"model", "0"},
    {"model", "ZZ"},
};

TEST_F(KxfindParallelTest, FourThreadsWriteWhatOneWrites) {
  for (const auto& query : kQueries) {
    for (const char* format : {"table", "csv", "json"}) {
      std::vector<std::string> args = {"-C", dir_->str()};
      args.insert(args.end(), query.begin(), query.end());
      args.insert(args.end(), {"--format", format});
      const Result one = run_with(kOneThread, args);
      const Result four = run_with(kFourThreads, args);
      SCOPED_TRACE(::testing::PrintToString(args));
      EXPECT_EQ(four.status, one.status);
      EXPECT_EQ(four.out, one.out);
      EXPECT_EQ(four.err, one.err);
      EXPECT_LT(one.status, kCatalogProblem) << one.err;
    }
  }
}

TEST_F(KxfindParallelTest, TheCsvListsAreLong) {
  // Enough rows for the rows to be cut into parts (of 8).
  const Result r = run_with(kFourThreads, {"-C", dir_->str(), "ac", "--tech", "S", "--out", "+5", "--format", "csv"});
  ASSERT_EQ(r.status, kListed) << r.err;
  EXPECT_GT(csv_records(r.out).size(), 100u);
}

// A copy of the suite's catalogs, damaged by damage(bytes of AC.DAT, its layout).
class DamagedCopy {
 public:
  DamagedCopy(const fs::path& from, const std::function<void(std::string&, const DataLayout&)>& damage) {
    for (const auto& f : fs::directory_iterator(from)) fs::copy(f.path(), dir_.path() / f.path().filename());
    std::string bytes = slurp(dir_.path() / "AC.DAT");
    damage(bytes, layout_of(bytes));
    spill(dir_.path() / "AC.DAT", bytes);
  }
  std::string str() const { return dir_.str(); }

 private:
  TempDir dir_;
};

struct ParallelDamage {
  std::string name;
  std::function<void(std::string&, const DataLayout&)> damage;
  std::string expect;  // in the message of both ("": no problem)
  bool memos = false;  // only a form that writes the memos meets the damage
};
void PrintTo(const ParallelDamage& d, std::ostream* os) { *os << d.name; }

class KxfindParallelDamageTest : public KxfindParallelTest, public ::testing::WithParamInterface<ParallelDamage> {};

// From record 300 on, every seventh live record's memo chain leads past the end of the
// memo file, each to a block of its own: every part of the memos meets some, and the
// first in record order is the one told.
void damage_memos(std::string& b, const DataLayout& l) {
  for (uint32_t n = 300; n <= l.header.record_count; n += 7)
    if ((b[l.record_at(n)] & storage::kRecordDeleted) == 0) put_u32(b, l.record_at(n) + 1, 0x100000 + n);
}

TEST_P(KxfindParallelDamageTest, FourThreadsTellWhatOneTells) {
  const DamagedCopy copy(dir_->path(), GetParam().damage);
  for (const std::vector<std::string>& query :
       {std::vector<std::string>{"ac", "--tech", "S", "--out", "+5", "--format", "csv"},
        std::vector<std::string>{"ac", "--tech", "L", "--out", "+12", "--format", "json", "--near-misses"},
        std::vector<std::string>{"ac", "--tech", "S", "--out", "+5", "--out", "+12"},
        std::vector<std::string>{"model", "GA-C623A9B"}}) {
    std::vector<std::string> args = {"-C", copy.str()};
    args.insert(args.end(), query.begin(), query.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result one = run_with(kOneThread, args);
    const Result four = run_with(kFourThreads, args);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(four.err, one.err);
    const bool writes_memos = std::find(query.begin(), query.end(), "--format") != query.end();
    if (!GetParam().expect.empty() && (writes_memos || !GetParam().memos)) {
      EXPECT_EQ(one.status, kCatalogProblem);
      EXPECT_NE(one.err.find(GetParam().expect), std::string::npos) << one.err;
    }
  }
}

// Record 1,990 a copy of record 10 but for its technology letter: --why-not tells of
// record 10, in the first part, not of the copy in the last.
TEST_F(KxfindParallelTest, WhyNotTellsOfTheFirstOfEqualNumbers) {
  std::string model;
  char tech = 0;
  const DamagedCopy copy(dir_->path(), [&](std::string& b, const DataLayout& l) {
    const size_t from = l.record_at(10) + storage::kRecordPrefix, to = l.record_at(1990) + storage::kRecordPrefix;
    const size_t length = l.header.record_length - storage::kRecordPrefix;
    b.replace(to, length, b, from, length);
    tech = b[from + app::AcRecord::kTech];
    b[to + app::AcRecord::kTech] = tech == 'S' ? 'L' : 'S';
    model = b.substr(from, app::kModelLength);
    model.erase(model.find_last_not_of(' ') + 1);
  });
  for (const char* out : {"+5", "+12", "-12", "+24"}) {
    const std::vector<std::string> args = {"-C",    copy.str(), "ac",        "--tech", std::string(1, tech),
                                           "--out", out,        "--why-not", model};
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result one = run_with(kOneThread, args);
    const Result four = run_with(kFourThreads, args);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(one.out.find("technology "), std::string::npos) << one.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KxfindParallelDamageTest,
    ::testing::Values(
        // The file ends inside record 1,200: the parts after it read nothing, and the
        // error is the record's.
        ParallelDamage{"RecordCut", [](std::string& b, const DataLayout& l) { b.resize(l.record_at(1200) + 20); },
                       "record 1200 is cut short"},
        // The stated last live record: the records after it are not read.
        ParallelDamage{"StatedLastLive",
                       [](std::string& b, const DataLayout&) { put_u32(b, kLastLiveAt, 1234); }, ""},
        // The stated last live record deleted: the scan goes on to the last record.
        ParallelDamage{"StatedLastLiveDeleted",
                       [](std::string& b, const DataLayout& l) {
                         put_u32(b, kLastLiveAt, 1234);
                         b[l.record_at(1234)] = static_cast<char>(b[l.record_at(1234)] | storage::kRecordDeleted);
                       },
                       ""},
        ParallelDamage{"Memos", damage_memos, "lies past the end of the file", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
// The threads are kept from one round of parts to the next: every part of every round runs
// once and only once, a round waits for all of its parts, a part that throws has its
// exception come back once the others have ended, and a part may run parts of its own.
TEST(RunParts, EachRoundRunsEveryPartOnceAndGivesBackWhatOneThrows) {
  for (size_t parts : {1, 2, 4, 3, 6, 4}) {
    std::vector<std::atomic<int>> ran(parts);
    run_parts(parts, [&](size_t p) { ran[p]++; });
    for (size_t p = 0; p < parts; ++p) EXPECT_EQ(ran[p], 1) << parts << " parts, part " << p;
  }
  std::atomic<int> ended{0};
  EXPECT_THROW(run_parts(4,
                         [&](size_t p) {
                           if (p == 2) throw std::runtime_error("part 2");
                           std::this_thread::sleep_for(std::chrono::milliseconds(20));
                           ended++;
                         }),
               std::runtime_error);
  EXPECT_EQ(ended, 3);
  std::vector<std::atomic<int>> inner(16);
  run_parts(4, [&](size_t p) { run_parts(4, [&](size_t q) { inner[p * 4 + q]++; }); });
  for (size_t i = 0; i < inner.size(); ++i) EXPECT_EQ(inner[i], 1) << "inner part " << i;
  std::atomic<int> after{0};
  run_parts(4, [&](size_t) { after++; });
  EXPECT_EQ(after, 4);
}

}  // namespace kx::search::testing
