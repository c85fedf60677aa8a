/*
 * Answers the critical-error window with keys queued beforehand and reads its layout from
 * snapshots of the screen. The first tests hand critical_error_window a made-up HardError; the
 * CriticalFileTest ones inject a failure into a real file read, so the answer comes back through
 * read_at as a repeated read, as DOS error 83 or as the ProgramEnd that Abort throws. The snapshot
 * and the keys must be queued before the call, which reads keys until one is an accepted answer. A
 * disk error accepts only Retry and Abort, a device error Fail and Ignore as well.
 */
#include "runtime/critical.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "errors_fixture.h"
#include "platform/keys.h"
#include "runtime/program.h"

namespace kx::runtime {
namespace {

using platform::HardError;
using platform::HardErrorAction;

using CriticalTest = testing::RuntimeTest;

// Sets no device name, so the window speaks of disk C: and leaves out Fail and Ignore.
HardError disk_error(int code, bool writing = false) {
  HardError e;
  e.drive = 'C';
  e.writing = writing;
  e.code = code;
  return e;
}

// Leaves drive and direction alone: the window names a device without saying read or write. An
// empty name stands for a disk, as in TypeTexts.
HardError device_error(std::string name, int code) {
  HardError e;
  e.device = std::move(name);
  e.code = code;
  return e;
}

TEST_F(CriticalTest, DiskNotReadyWhileReading) {
  // A pattern in place of a blank screen, so the comparison after the call shows that the window
  // puts back the cells it covered.
  rt().screen.fill(platform::Rect::full(), {'.', 0x17});
  const std::vector<platform::Cell> before = rt().screen.cells();
  backend.snap("window");
  backend.type('f');
  backend.type('I');
  backend.type('r');
  EXPECT_EQ(critical_error_window(disk_error(2)), HardErrorAction::kRetry);
  EXPECT_TRUE(backend.beeps().empty()) << "F and I are ignored for a disk, without a beep";
  EXPECT_EQ(backend.keys_read(), 3);
  EXPECT_EQ(rt().screen.cells(), before);

  const platform::Snapshot& s = backend.snapshots().at(0);
  EXPECT_EQ(snap_text(s, 7, 12, 1), "\xC9");
  EXPECT_EQ(snap_text(s, 15, 65, 1), "\xBC");
  // snap_text counts rows and columns from 1, attrs from 0 with two hex digits a cell. This is row
  // 16, column 66, one cell down and right of the corner at row 15, column 65.
  EXPECT_EQ(s.attrs[15].substr(65 * 2, 2), "08") << "the shadow";
  EXPECT_EQ(snap_text(s, 9, 14, 28), "Error on disk C: during read");
  EXPECT_EQ(snap_text(s, 10, 14, 17), "Device not ready ");
  EXPECT_EQ(snap_text(s, 11, 14, 7), "Action:");
  EXPECT_EQ(snap_text(s, 11, 30, 33), "(R)etry  - After correcting error");
  EXPECT_EQ(snap_text(s, 12, 30, 28), "(A)bort  - End this program!");
  // The rows where a device has its Fail and Ignore lines stay blank for a disk.
  EXPECT_EQ(snap_text(s, 13, 30, 35), std::string(35, ' '));
  EXPECT_EQ(snap_text(s, 14, 30, 35), std::string(35, ' '));
  // Row 11, column 31: the R between the parentheses. CF is 4F, white on red, plus the blink bit
  // 80; the parentheses on both sides keep 4F.
  EXPECT_EQ(s.attrs[10].substr(30 * 2, 2), "CF") << "the letter blinks";
  EXPECT_EQ(s.attrs[10].substr(29 * 2, 2), "4F");
  EXPECT_EQ(s.attrs[10].substr(31 * 2, 2), "4F");
}

// Esc is no way out of the window: like x it beeps and the wait goes on until R. The corner is
// still the double-line one although box_style is 3.
TEST_F(CriticalTest, TheWindowIgnoresTheBoxStyleAndOtherKeysBeep) {
  rt().box_style = 3;
  backend.snap();
  backend.type('x');
  backend.type(platform::key::kEsc);
  backend.type('R');
  EXPECT_EQ(critical_error_window(disk_error(0x0C, true)), HardErrorAction::kRetry);
  EXPECT_EQ(backend.beeps().size(), 2u);
  const platform::Snapshot& s = backend.snapshots().at(0);
  EXPECT_EQ(snap_text(s, 7, 12, 1), "\xC9");
  EXPECT_EQ(snap_text(s, 9, 14, 29), "Error on disk C: during write");
  EXPECT_EQ(snap_text(s, 10, 14, 15), "General failure");
}

// Abort is tried apart from the other three because it throws instead of returning an action. All
// rounds share one backend, so each looks at the newest snapshot.
TEST_F(CriticalTest, PrinterOffersAllFourChoices) {
  const struct {
    int key;
    HardErrorAction action;
  } cases[] = {{'r', HardErrorAction::kRetry}, {'f', HardErrorAction::kFail}, {'i', HardErrorAction::kIgnore}};
  for (const auto& c : cases) {
    backend.snap();
    backend.type(c.key);
    EXPECT_EQ(critical_error_window(device_error("PRN     ", 2)), c.action);
    const platform::Snapshot& s = backend.snapshots().back();
    EXPECT_EQ(snap_text(s, 9, 14, 18), "Error on Printer  ");
    EXPECT_EQ(snap_text(s, 10, 14, 16), "Printer off-line");
    EXPECT_EQ(snap_text(s, 13, 30, 34), "(F)ail   - Return error to program");
    EXPECT_EQ(snap_text(s, 14, 30, 33), "(I)gnore - Error is not important");
    EXPECT_EQ(s.attrs[13].substr(30 * 2, 2), "CF");
  }
  EXPECT_TRUE(backend.beeps().empty());

  backend.type('a');
  try {
    critical_error_window(device_error("PRN     ", 2));
    FAIL() << "Abort returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 71) << "a failure given up on is no success";
    EXPECT_EQ(end.reason, 71);
  }
  // The error is kept for the note after the program's end, with the device name still padded to
  // eight characters.
  ASSERT_TRUE(rt().critical_abort.has_value());
  EXPECT_EQ(rt().critical_abort->device, "PRN     ");
}

// Name and code choose the text together. For PRN and PRN1 the codes 2, 0x0A and 0x0C here all
// become off-line, while 0 and 9 read as they do for a disk; COM1 gets the disk texts.
TEST_F(CriticalTest, TypeTexts) {
  const struct {
    const char* device;
    int code;
    const char* text;
  } cases[] = {
      {"", 0, "Write to write protected disk"},
      {"", 2, "Device not ready"},
      {"", 4, "CRC data error"},
      {"", 8, "Sector not found"},
      {"", 9, "Printer out of paper"},
      {"", 0x0C, "General failure"},
      {"", 1, "General failure"},
      {"PRN     ", 0, "Write to write protected disk"},
      {"PRN     ", 2, "Printer off-line"},
      {"PRN     ", 9, "Printer out of paper"},
      {"PRN     ", 0x0C, "Printer off-line"},
      {"PRN1    ", 0x0A, "Printer off-line"},
      {"COM1    ", 2, "Device not ready"},
      {"COM1    ", 0x0C, "General failure"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(critical_type_text(device_error(c.device, c.code)), c.text) << c.device << " " << c.code;
}

// The four characters of COM1 are padded to eight and one more blank follows: 9 for "Error on ", 8
// and 1 make the 18 compared.
TEST_F(CriticalTest, OtherDevicesShowTheirEightCharacterName) {
  backend.snap();
  backend.type('i');
  EXPECT_EQ(critical_error_window(device_error("COM1", 0x0C)), HardErrorAction::kIgnore);
  const platform::Snapshot& s = backend.snapshots().back();
  EXPECT_EQ(snap_text(s, 9, 14, 18), "Error on COM1     ");
  EXPECT_EQ(snap_text(s, 10, 14, 15), "General failure");
}

// The flag replaces both the disk line and the type text, and the message starts one row higher,
// at row 8. Row 10, where the type text would be, must be blank.
TEST_F(CriticalTest, MemoryImageError) {
  HardError e = disk_error(7);
  e.memory_image = true;
  backend.snap();
  backend.type('r');
  critical_error_window(e);
  const platform::Snapshot& s = backend.snapshots().back();
  EXPECT_EQ(snap_text(s, 8, 14, 21), "File allocation table");
  EXPECT_EQ(snap_text(s, 9, 14, 20), "Memory image corrupt");
  EXPECT_EQ(snap_text(s, 10, 14, 20), std::string(20, ' '));
}

// Here the shadow is drawn with the character B0 in attribute 07 instead of recolouring cells to
// 08. The window covers columns 12 to 65, 54 cells, so its shadow in row 16 runs from 13 to 66.
TEST_F(CriticalTest, MonochromeShadow) {
  rt().display_flags = 3;
  backend.snap();
  backend.type('r');
  critical_error_window(disk_error(2));
  const platform::Snapshot& s = backend.snapshots().back();
  EXPECT_EQ(snap_text(s, 16, 13, 54), std::string(54, '\xB0'));
  EXPECT_EQ(snap_text(s, 8, 66, 1), "\xB0");
  EXPECT_EQ(s.attrs[15].substr(12 * 2, 2), "07");
}

TEST_F(CriticalTest, HooksAreOffWhileTheWindowIsUpAndBackAfter) {
  int idle_calls = 0;
  rt().idle_hook = [&] { ++idle_calls; };
  rt().function_key_hook = [](int) { return 0; };
  backend.type(platform::key::kF1);  // not offered to any hook: it beeps
  backend.type('r');
  critical_error_window(disk_error(2));
  EXPECT_EQ(idle_calls, 0);
  EXPECT_EQ(backend.beeps().size(), 1u);
  EXPECT_TRUE(rt().idle_hook);
  EXPECT_TRUE(rt().function_key_hook);
}

// A hard error injected into a real file read, answered in the window.
class CriticalFileTest : public testing::RuntimeTest {
 protected:
  // Seven bytes, exactly the buffer of read_failing. The temporary stream closes at the end of the
  // statement, so the content is in the file before a test opens it.
  void SetUp() override {
    RuntimeTest::SetUp();
    std::ofstream(dir.path() / "DATA.BIN", std::ios::binary) << "CATALOG";
  }

  // Reads DATA.BIN with its first read failing with err; data gets what was read.
  static platform::DosError read_failing(int err, std::string& data) {
    // Armed after the open, the failure hits the first read inside read_at and not the one that
    // repeats it. A failed read that returns leaves got at 0 and so empties data; Abort throws
    // past the assignment and data keeps its old value.
    platform::File f;
    EXPECT_TRUE(f.open("DATA.BIN", platform::Access::kRead, platform::Share::kCompat).ok());
    platform::inject_failure(platform::FileOp::kRead, 1, err);
    char buf[7] = {};
    size_t got = 0;
    const platform::DosError result = f.read_at(0, buf, sizeof buf, got);
    data.assign(buf, got);
    return result;
  }

  // The same read in a running program.
  static int run_read(int err, platform::DosError& result, std::string& data) {
    // Returns the exit status. At Abort neither result nor data is assigned.
    return run_program([&] { result = read_failing(err, data); });
  }
};

TEST_F(CriticalFileTest, RetryRepeatsTheRead) {
  const struct {
    int err;
    const char* type;
  } cases[] = {{EIO, "General failure"}, {ENXIO, "Device not ready"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    backend.snap();
    backend.type('r');
    // Starts as an error, so ok() below can only come from the read.
    platform::DosError result{-1, -1};
    std::string data;
    EXPECT_EQ(run_read(c.err, result, data), 0);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(data, "CATALOG");
    EXPECT_EQ(rt().last_error, 69);
    const platform::Snapshot& s = backend.snapshots().back();
    EXPECT_EQ(snap_text(s, 9, 14, 28), "Error on disk C: during read");
    EXPECT_EQ(snap_text(s, 10, 14, static_cast<int>(std::strlen(c.type))), c.type);
  }
}

// The f is read and dropped without a beep, then a ends the program: ProgramEnd passes through
// read_at and run_program turns it into 71.
TEST_F(CriticalFileTest, FailIsIgnoredForADiskAndAbortEndsTheProgram) {
  backend.type('f');
  backend.type('a');
  platform::DosError result;
  std::string data = "untouched";
  EXPECT_EQ(run_read(EIO, result, data), 71) << "the end's own number is the exit status";
  EXPECT_EQ(rt().last_error, 71);
  EXPECT_EQ(data, "untouched") << "the read never returned";
  EXPECT_TRUE(backend.beeps().empty());
}

// What the program says once it has ended at Abort: the file, the direction and the type
// text; nothing when it ended otherwise.
TEST_F(CriticalFileTest, AbortLeavesTheFileAndHowItFailedForTheEndNote) {
  EXPECT_EQ(critical_abort_note(rt()), "");
  backend.type('a');
  platform::DosError result;
  std::string data;
  ASSERT_EQ(run_read(EIO, result, data), 71);
  ASSERT_TRUE(rt().critical_abort.has_value());
  EXPECT_EQ(critical_abort_note(rt()), "reading " + rt().critical_abort->path +
                                           " failed: General failure; the program was ended at Abort in the "
                                           "critical-error window (exit status 71)");
  EXPECT_NE(rt().critical_abort->path.find("DATA.BIN"), std::string::npos) << rt().critical_abort->path;
}

// Fail is what a handler answers for a device; the caller then sees DOS error 83.
TEST_F(CriticalFileTest, FailReturnsDosError83ToTheCaller) {
  // The window refuses Fail for a disk, so this handler gives a copy of the error a device name
  // first. The read runs outside run_program, with this handler in place.
  platform::set_hard_error_handler([](const HardError& e) {
    HardError as_device = e;
    as_device.device = "PRN";
    return critical_error_window(as_device);
  });
  backend.type('f');
  std::string data = "untouched";
  EXPECT_EQ(read_failing(EIO, data).code, platform::kDosFailOnCritical);
  EXPECT_EQ(data, "");
}

// Only one key is queued and the first read uses it. The second read, after the program's end,
// gets error 83 without a window: the count of keys read stays at 1.
TEST_F(CriticalFileTest, TheWindowAnswersOnlyWhileTheProgramRuns) {
  backend.type('r');
  platform::DosError result;
  std::string data;
  run_read(EIO, result, data);
  EXPECT_EQ(read_failing(EIO, data).code, platform::kDosFailOnCritical);
  EXPECT_EQ(backend.keys_read(), 1);
}

}  // namespace
}  // namespace kx::runtime
