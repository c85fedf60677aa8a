/*
 * Checks the report of an unrecoverable error, both its text and the dump file it is appended to.
 * The first tests call the compose functions with a fixed clock and made-up facts and compare the
 * result line by line. The later ones mostly raise an error inside run_program, with a late key
 * queued to acknowledge the halt text, and then read the dump file or dump_outcome. The exit
 * status there is 255 whether or not the file could be written, so a failed dump shows only in
 * dump_outcome and on the disk.
 */
#include "runtime/error_report.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "errors_fixture.h"
#include "platform/sysinfo.h"
#include "runtime/dump.h"
#include "runtime/errors.h"
#include "runtime/program.h"

namespace kx::runtime {
namespace {

using ErrorReportTest = testing::RuntimeTest;

// Splits at each CR LF and drops it. start ends just past the last CR LF, so it equals the size
// only when the text ends with one: "A\r\nB\r\n" gives two lines and start 6. An empty text gives
// no lines.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// The two blanks before 9:05 are the separator and the padding of a one-digit hour. The last line
// keeps the blank after its number even with no text to follow.
TEST_F(ErrorReportTest, ReportTextWithAFixedClock) {
  backend.set_start({2026, 12, 22, 9, 5});
  rt().last_dos_error = 2;
  rt().last_ext_error = 2;
  EXPECT_EQ(compose_error_report("/data/AC.DAT", err::kFileNotFound),
            "TAVORIN Version 2.1 Release 2108 12/22/26  9:05 AM\r\n"
            "/data/AC.DAT\r\n"
            "ERROR CODE:2 FILE NOT FOUND\r\n"
            "DOS ERROR :0 \r\n");
}

// The code is the third line, index 2, since an empty name still takes up a line of its own. 28
// and 0 show no text, 999 shows the supplied message, and 74, 1005 and -2 count as internal
// errors.
TEST_F(ErrorReportTest, ErrorCodeLine) {
  rt().supplied_message = "NO MODELS IN CATALOG";
  const struct {
    int number;
    const char* line;
  } cases[] = {
      {2, "ERROR CODE:2 FILE NOT FOUND"},
      {28, "ERROR CODE:28 "},
      {0, "ERROR CODE:0 "},
      {73, "ERROR CODE:73 MEMO FILE NOT FOUND"},
      {74, "ERROR CODE:74 ** INTERNAL ERROR **"},
      {1005, "ERROR CODE:1005 ** INTERNAL ERROR **"},
      {-2, "ERROR CODE:-2 ** INTERNAL ERROR **"},
      {999, "ERROR CODE:999 NO MODELS IN CATALOG"},
  };
  for (const auto& c : cases) EXPECT_EQ(crlf_lines(compose_error_report("", c.number))[2], c.line) << c.number;
}

// DOS error 5 with extended error 32 shows as 32 even when the error number is 5 too. Otherwise a
// DOS error equal to the error number shows as 0, and a different one shows with its text or as
// unknown.
TEST_F(ErrorReportTest, DosLine) {
  const struct {
    int number, dos, extended;
    const char* line;
  } cases[] = {
      {2, 2, 2, "DOS ERROR :0 "},                    // the DOS error is the error itself
      {36, 5, 32, "DOS ERROR :32 SHARING VIOLATION"},  // another program's lock
      {5, 5, 32, "DOS ERROR :32 SHARING VIOLATION"},   // the lock rule comes first
      {36, 5, 5, "DOS ERROR :5 ACCESS DENIED"},
      {36, 83, 83, "DOS ERROR :83 UNKNOWN DOS ERROR"},
      {36, 19, 19, "DOS ERROR :19 UNKNOWN DOS ERROR"},
      {36, 18, 18, "DOS ERROR :18 NO MORE FILES"},
      {36, 0, 0, "DOS ERROR :0 "},
      {83, 83, 83, "DOS ERROR :0 "},
  };
  for (const auto& c : cases) {
    rt().last_dos_error = c.dos;
    rt().last_ext_error = c.extended;
    EXPECT_EQ(crlf_lines(compose_error_report("", c.number))[3], c.line) << c.number << " " << c.dos;
  }
}

// Midnight stays hour 0 while noon is 12, and from 13 on 12 is taken off: 13:07 becomes 1:07 PM.
// The hour is padded with a blank to keep the width at eight.
TEST_F(ErrorReportTest, TimeOnATwelveHourClock) {
  const struct {
    int hour, minute;
    const char* text;
  } cases[] = {
      {0, 5, " 0:05 AM"}, {9, 0, " 9:00 AM"},  {11, 59, "11:59 AM"},
      {12, 30, "12:30 PM"}, {13, 7, " 1:07 PM"}, {23, 59, "11:59 PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_time({2026, 1, 1, c.hour, c.minute}), c.text) << c.hour;
}

// The month is padded with a blank, the day and the year with a zero, so 2000 becomes 00.
TEST_F(ErrorReportTest, DateWithATwoDigitYear) {
  EXPECT_EQ(report_date({2026, 1, 5, 0, 0}), " 1/05/26");
  EXPECT_EQ(report_date({1999, 12, 31, 0, 0}), "12/31/99");
  EXPECT_EQ(report_date({2000, 10, 1, 0, 0}), "10/01/00");
}

// ALL takes the largest of the three largest blocks, 9999, but the sum of the totals: 5678 + 1 +
// 12345678901 = 12345684580. A number wider than its seven places is written in full. Handles are
// in hex, 0x1A as 1A, and a name of 90 characters is cut to 78.
TEST_F(ErrorReportTest, SystemReportLines) {
  SystemFacts facts;
  facts.os_major = 6;
  facts.os_minor = 8;
  facts.conv_largest = 1234;
  facts.conv_total = 5678;
  facts.ram_vm_largest = 9999;
  facts.ram_vm_total = 1;
  facts.disk_vm_total = 12345678901ULL;  // wider than seven places
  std::vector<OpenFileInfo> files;
  files.push_back({3, "FILE", {'O', 'L', 'R'}, "/data/AC.DAT"});
  files.push_back({4, "KEY", {' ', ' ', ' '}, "/data/AC.K01"});
  files.push_back({0x1A, "MEMO", {' ', ' ', ' '}, ""});  // trailing blanks go
  files.push_back({5, "DOS", {' ', ' ', ' '}, std::string(90, 'N')});
  const std::vector<std::string> expected = {
      "COMPUTER  :IBM comp(?) 80386 8087",
      "OPER. SYS.:6.8",
      "CONV MEM  :   1234    5678",
      "RAM VM    :   9999       1",
      "DISK VM   :      0 12345678901",
      "ALL       :   9999 12345684580",
      "OPEN FILES:",
      "  1| 03 FILE OLR /data/AC.DAT",
      "  2| 04  KEY     /data/AC.K01",
      "  3| 1A MEMO",
      "  4| 05  DOS     " + std::string(78, 'N'),
      "-------------------",
  };
  EXPECT_EQ(crlf_lines(compose_system_report(facts, files)), expected);
}

// Without open files their heading goes too: six lines of facts and the dashes make seven. The
// computer line keeps its trailing blanks when there is no coprocessor.
TEST_F(ErrorReportTest, SystemReportWithoutOpenFilesAndWithoutCoprocessor) {
  SystemFacts facts;
  facts.coprocessor = false;
  facts.machine = "PC-AT";
  facts.processor = 286;
  const std::vector<std::string> lines = crlf_lines(compose_system_report(facts, {}));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "COMPUTER  :PC-AT 80286  ");
  EXPECT_EQ(lines[5], "ALL       :      0       0");
  EXPECT_EQ(lines[6], "-------------------");
}

// The memory size differs between machines, so only its relations are checked; the kernel version
// is compared with a second query.
TEST_F(ErrorReportTest, ThisMachineIsA386WithCoprocessorAndTheKernelVersion) {
  const SystemFacts facts = system_facts();
  const platform::KernelVersion v = platform::kernel_version();
  const std::vector<std::string> lines = crlf_lines(compose_system_report(facts, {}));
  EXPECT_EQ(lines[0], "COMPUTER  :IBM comp(?) 80386 8087");
  EXPECT_EQ(lines[1], "OPER. SYS.:" + std::to_string(v.major) + "." + std::to_string(v.minor));
  EXPECT_GT(facts.conv_total, 0u);
  EXPECT_EQ(facts.conv_largest, facts.conv_total);
  EXPECT_EQ(lines[3], "RAM VM    :      0       0");
  EXPECT_EQ(lines[4], "DISK VM   :      0       0");
}

// A runtime without a dump file name still shows the report but writes no file.
TEST_F(ErrorReportTest, NoDumpFileWhenItsNameIsEmpty) {
  // No key is queued: with halt_paging off the error ends without waiting for one. Outside
  // run_program the ProgramEnd reaches the test itself.
  rt().dump_file.clear();
  rt().halt_paging = false;
  EXPECT_THROW(raise_error("/data/AC.DAT", err::kInvalidDataFile), ProgramEnd);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "TAVORIN.DMP"));
  EXPECT_TRUE(rt().halt_pending);
}

// The report of each run's unrecoverable error is appended, then the system report.
TEST_F(ErrorReportTest, DumpFileIsAppendedOnEveryError) {
  rt().open_files.push_back({7, "FILE", {'O', ' ', ' '}, "/data/DC.DAT   "});
  backend.set_start({2026, 3, 4, 13, 7});
  backend.ahead('z');  // typed before the report: discarded
  type_late('x');      // acknowledges the halt text at the end
  EXPECT_EQ(run_program([] { raise_error("/data/DC.DAT", err::kInvalidDataFile); }), 255);
  // Had z acknowledged the halt text, x would still be in the script.
  EXPECT_TRUE(backend.script_done());
  const std::string first = testing::read_file(dir.path() / "TAVORIN.DMP");
  {
    // A second run with its own backend and runtime, writing to the same file. The pause keeps x
    // from being discarded with the keys typed ahead; at the end of the block the fixture's
    // runtime is current again.
    platform::HeadlessBackend second_backend;
    RuntimeScope second(second_backend);
    second_backend.wait(200);
    second_backend.type('x');
    EXPECT_EQ(run_program([] { raise_error("", 1005); }), 255);
  }
  const std::string both = testing::read_file(dir.path() / "TAVORIN.DMP");
  ASSERT_GT(both.size(), first.size());
  // The first report must survive byte for byte as the start of the longer file.
  EXPECT_EQ(both.substr(0, first.size()), first);

  const std::vector<std::string> lines = crlf_lines(first);
  // Four lines for the error, six of system facts, the heading with one open file, and the dashes:
  // 13.
  ASSERT_EQ(lines.size(), 4u + 6u + 2u + 1u);
  EXPECT_EQ(lines[0], "TAVORIN Version 2.1 Release 2108  3/04/26  1:07 PM");
  EXPECT_EQ(lines[1], "/data/DC.DAT");
  EXPECT_EQ(lines[2], "ERROR CODE:36 INVALID DATA FILE");
  EXPECT_EQ(lines[3], "DOS ERROR :0 ");
  EXPECT_EQ(lines[4], "COMPUTER  :IBM comp(?) 80386 8087");
  EXPECT_EQ(lines[10], "OPEN FILES:");
  EXPECT_EQ(lines[11], "  1| 07 FILE O   /data/DC.DAT");
  EXPECT_EQ(lines[12], "-------------------");
  EXPECT_EQ(crlf_lines(both.substr(first.size()))[2], "ERROR CODE:1005 ** INTERNAL ERROR **");
}

TEST_F(ErrorReportTest, DumpFileThatCannotBeOpenedLeavesTheScreenReport) {
  // A directory under the dump file's name makes the open fail. The halt text must still show the
  // error, and last_error ends as 72, not as the 35 that was raised.
  std::filesystem::create_directory(dir.path() / "TAVORIN.DMP");
  backend.snap("ack");
  type_late('x');
  EXPECT_EQ(run_program([] { raise_error("CTX", err::kRecordNotFound); }), 255);
  EXPECT_EQ(rt().last_error, 72);
  ASSERT_EQ(backend.snapshots().size(), 1u);
  EXPECT_EQ(snap_text(backend.snapshots()[0], 15, 12, 30), "ERROR CODE:35 RECORD NOT FOUND");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "TAVORIN.DMP"));
}

// A symbolic link planted as the dump file is never written through, whether it leads to a
// file elsewhere or to none yet: the report is on the screen only, and the outcome says
// the report was not written and why, for the line after the program's end.
TEST_F(ErrorReportTest, DumpFileThatIsASymbolicLinkIsNotWrittenThrough) {
  namespace fs = std::filesystem;
  const fs::path outside = dir.path() / "outside";
  fs::create_directory(outside);
  const struct {
    const char* what;
    bool target_exists;
  } cases[] = {{"a link to a file elsewhere", true}, {"a link to no file yet", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = outside / "victim";
    // Clears what the round before left. Removing a link removes the link itself and not its
    // target, so both need a call.
    fs::remove(target);
    fs::remove(dir.path() / "TAVORIN.DMP");
    if (c.target_exists) std::ofstream(target, std::ios::binary) << "keep me";
    fs::create_symlink(target, dir.path() / "TAVORIN.DMP");
    // Reset, so the second round cannot pass on the outcome of the first.
    rt().dump_outcome = {};
    type_late('x');
    EXPECT_EQ(run_program([] { raise_error("CTX", err::kRecordNotFound); }), 255);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "TAVORIN.DMP"));
    // exists follows links. A link to no file yet would have its target created by an ordinary
    // open for writing, so the target must still be absent.
    if (c.target_exists)
      EXPECT_EQ(testing::read_file(target), "keep me");
    else
      EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(rt().dump_outcome.tried);
    EXPECT_FALSE(rt().dump_outcome.written);
    EXPECT_EQ(rt().dump_outcome.why, "it is a symbolic link, which is never written through");
  }
}

// A FIFO under the dump file's name that no program reads would make an open for writing
// wait for ever: the report is not written, the program ends all the same.
TEST_F(ErrorReportTest, DumpFileThatIsAFifoNobodyReadsIsNotWaitedFor) {
  const std::filesystem::path fifo = dir.path() / "TAVORIN.DMP";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // If the open did wait for a reader, this test would hang instead of failing.
  type_late('x');
  EXPECT_EQ(run_program([] { raise_error("CTX", err::kRecordNotFound); }), 255);
  EXPECT_TRUE(rt().dump_outcome.tried);
  EXPECT_FALSE(rt().dump_outcome.written);
  EXPECT_EQ(rt().dump_outcome.why, "it is a FIFO or a device that nothing reads");
}

TEST_F(ErrorReportTest, DumpOutcomeOfAWrittenAndAnUnopenableDumpFile) {
  type_late('x');
  EXPECT_EQ(run_program([] { raise_error("CTX", err::kRecordNotFound); }), 255);
  EXPECT_TRUE(rt().dump_outcome.tried);
  EXPECT_TRUE(rt().dump_outcome.written);
  EXPECT_EQ(rt().dump_outcome.path, "TAVORIN.DMP");

  // The written file has to go before a directory can take its name. The second error must then
  // overwrite the outcome of the first: written turns false and why holds the system's text for
  // EISDIR.
  std::filesystem::remove(dir.path() / "TAVORIN.DMP");
  std::filesystem::create_directory(dir.path() / "TAVORIN.DMP");
  type_late('x');
  EXPECT_EQ(run_program([] { raise_error("CTX", err::kRecordNotFound); }), 255);
  EXPECT_FALSE(rt().dump_outcome.written);
  EXPECT_EQ(rt().dump_outcome.why, std::strerror(EISDIR));
}

}  // namespace
}  // namespace kx::runtime
