/*
 * Checks how error numbers become text, how a reported error is kept in the runtime, and how a
 * raised one ends the program. report() returns a Status and leaves its number in rt().last_error,
 * from which last_error_text() gets its words. raise_error() throws ProgramEnd instead, so the
 * cause travels in the exception. The Status test uses no runtime and needs no fixture.
 */
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include "errors_fixture.h"
#include "runtime/runtime.h"

namespace kx::runtime {
namespace {

using ErrorsTest = testing::RuntimeTest;

TEST_F(ErrorsTest, ErrorTextByNumber) {
  // Row 999 below reads this text, so it has to be set before the loop.
  rt().supplied_message = "CATALOG DAMAGED";
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "INVALID FUNCTION NUMBER"},
      {2, "FILE NOT FOUND"},
      {18, "NO MORE FILES"},
      {19, "MODULE NOT FOUND"},
      {28, ""},
      {30, "ENTRY NOT FOUND"},
      {52, " HAS COMPILE ERRORS"},
      {64, "SHARING VIOLATION"},
      {72, "RUN TIME HALT"},
      {73, "MEMO FILE NOT FOUND"},
      {74, "UNKNOWN ERROR"},
      {998, "UNKNOWN ERROR"},
      {999, "CATALOG DAMAGED"},
      {1000, "UNKNOWN ERROR"},
      {-1, "UNKNOWN ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.number), c.text) << c.number;
}

TEST_F(ErrorsTest, TableTextOnlyForTheTable) {
  EXPECT_EQ(table_text(73), "MEMO FILE NOT FOUND");
  // Where error_text falls back to "UNKNOWN ERROR" for 74, the bare table gives an empty string.
  EXPECT_EQ(table_text(74), "");
  EXPECT_EQ(table_text(-1), "");
  EXPECT_EQ(table_text(999), "");
}

TEST_F(ErrorsTest, SuppliedMessageKeepsItsFirst80Characters) {
  // 86 characters go in; the six of "BEYOND" are cut.
  rt().supplied_message = std::string(80, 'A') + "BEYOND";
  EXPECT_EQ(error_text(999), std::string(80, 'A'));
}

TEST_F(ErrorsTest, ReportSetsTheLastErrorAndItsText) {
  Status s = report(err::kEntryNotFound, "AC_TABLE");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.code, 30);
  EXPECT_EQ(s.context, "AC_TABLE");
  EXPECT_EQ(rt().last_error, 30);
  EXPECT_EQ(last_error_text(), "ENTRY NOT FOUND");
  // Reporting no error also replaces the 30 left by the report above.
  EXPECT_TRUE(report(err::kNone).ok());
  EXPECT_EQ(last_error_text(), "");
}

// A DOS code comes only with an error number: a failed call's code makes the value failed,
// and one an operation did without (error number 0) is only noted, so ok() is one test.
TEST(StatusTest, ADosCodeComesOnlyWithAnError) {
  const struct {
    int code;
    bool ok;
    int dos_code, noted;
  } cases[] = {{err::kFileNotFound, false, 2, 0}, {err::kNone, true, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Only the error number differs between the rows, so it alone decides which field receives the
    // 2; the other stays 0.
    const Status s = Status::dos_failure(c.code, "/data/AC.K01", "", 2, 2);
    EXPECT_EQ(s.ok(), c.ok);
    EXPECT_EQ(s.failed(), !c.ok);
    EXPECT_EQ(s.dos_code, c.dos_code);
    EXPECT_EQ(s.noted_dos_code, c.noted);
  }
  Status by_hand;
  by_hand.dos_code = 5;  // however a value came to hold it, a DOS failure is no success
  EXPECT_FALSE(by_hand.ok());
}

TEST_F(ErrorsTest, RaiseErrorEndsTheProgramAsARunTimeHalt) {
  try {
    raise_error("/data/AC.DAT", err::kInvalidDataFile);
    // Without this, a raise_error that returned would skip the catch block's checks unnoticed.
    FAIL() << "raise_error returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
    EXPECT_EQ(end.reason, 72);
    EXPECT_EQ(end.error, 36);
    EXPECT_EQ(end.context, "/data/AC.DAT");
  }
  // The halt's 72 replaces the cause here; 36 is read from end.error.
  EXPECT_EQ(rt().last_error, 72);
  EXPECT_TRUE(rt().halt_pending);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "TAVORIN.DMP"));
}

}  // namespace
}  // namespace kx::runtime
