/*
 * Turns error numbers into texts and gives an error its two ways out. A failure the program
 * survives goes through report(), which records the number in the runtime and hands back a Status.
 * An unrecoverable one goes through raise_error(), which throws ProgramEnd after the optional
 * report. Both leave their mark in rt().last_error, the state that last_error_text() later reads.
 * Status builds its user-facing wording from the same lookups.
 */
#include "runtime/errors.h"

#include <array>

#include "runtime/error_report.h"
#include "runtime/runtime.h"

namespace kx::runtime {

namespace {

// The position is the error number, so an entry added or dropped in the middle renumbers all that
// follow. The fixed size rejects a surplus entry, but a shortfall compiles and leaves empty texts
// at the end.
constexpr std::array<std::string_view, 74> kTexts = {
    "",  // 0
    "INVALID FUNCTION NUMBER",  // 1
    "FILE NOT FOUND",  // 2
    "PATH NOT FOUND",  // 3
    "TOO MANY OPEN FILES",  // 4
    "ACCESS DENIED",  // 5
    "INVALID HANDLE",  // 6
    "MEMORY CORRUPTED",  // 7
    "INSUFFICIENT MEMORY",  // 8
    "INVALID MEMORY BLOCK ADDRESS",  // 9
    "INVALID ENVIRONMENT",  // 10
    "INVALID FORMAT",  // 11
    "INVALID ACCESS CODE",  // 12
    "INVALID DATA",  // 13
    "UNKNOWN DOS ERROR",  // 14
    "INVALID DRIVE",  // 15
    "CAN'T DELETE CURRENT DIRECTORY",  // 16
    "NOT SAME DEVICE",  // 17
    "NO MORE FILES",  // 18
    "MODULE NOT FOUND",  // 19
    "PROCEDURE OR FUNCTION NOT FOUND",  // 20
    "SUBSCRIPT OUT OF RANGE",  // 21
    "INCORRECT NUMBER OF PARAMETERS",  // 22
    "DEFINED AS FUNCTION IN BINARY MODULE",  // 23
    "DEFINED AS PROCEDURE IN BINARY MODULE",  // 24
    "EXTERNAL PARAMETER NOT PASSED",  // 25
    "FLOATING POINT EXCEPTION ERROR",  // 26
    "DATA FILE DOES NOT MATCH PROGRAM",  // 27
    "",  // 28
    "RETURN LOCATION WOULD BE OVERLAID",  // 29
    "ENTRY NOT FOUND",  // 30
    "ENTRY NOT AVAILABLE",  // 31
    "FILE IS ALREADY LOCKED",  // 32
    "RECORD NOT AVAILABLE",  // 33
    "END OF FILE",  // 34
    "RECORD NOT FOUND",  // 35
    "INVALID DATA FILE",  // 36
    "FILE NOT OPEN",  // 37
    "INVALID KEY FILE",  // 38
    "TOO MANY KEYS",  // 39
    "CREATES DUPLICATE KEY",  // 40
    "MODULE NOT COMPILED WITH CURRENT GLOBAL DATA",  // 41
    "INVALID KEY DECLARATION",  // 42
    "RECORD IS ALREADY HELD",  // 43
    "INVALID TAVORIN PROGRAM",  // 44
    "INVALID FILENAME",  // 45
    "KEY FILE MUST BE REBUILT",  // 46
    "INVALID RECORD DECLARATION",  // 47
    ".SYM FILE NOT FOUND",  // 48
    "UNABLE TO LOG TRANSACTION",  // 49
    "MISSING RETURN",  // 50
    "FILE ALREADY OPEN",  // 51
    " HAS COMPILE ERRORS",  // 52
    "INVALID TAVORIN FILE",  // 53
    "NO CREATE ATTRIBUTE",  // 54
    "FILE MUST BE SHARED",  // 55
    "KEY AND FILE MISMATCH",  // 56
    "EXTERNAL PARAMETER TYPE MISMATCH",  // 57
    "NO OPEN SCREEN",  // 58
    "LOGOUT ALREADY ACTIVE",  // 59
    "INVALID MEMO FILE",  // 60
    "EXTERNAL PARAMETER EXPECTED",  // 61
    "ASK/ACCEPT IN IDLE PROCEDURE",  // 62
    "EXCLUSIVE ACCESS REQUIRED",  // 63
    "SHARING VIOLATION",  // 64
    "UNABLE TO ROLLBACK TRANSACTION",  // 65
    "INVALID FILE EXTENSION",  // 66
    "FILE OPENED READ-ONLY",  // 67
    "VIRTUAL MEMORY ERROR",  // 68
    "NORMAL END OF PROGRAM",  // 69
    "USER ABORTED BY CONTROL BREAK",  // 70
    "CRITICAL ERROR ABORT",  // 71
    "RUN TIME HALT",  // 72
    "MEMO FILE NOT FOUND",  // 73
};

constexpr size_t kSuppliedMessageSize = 80;

}  // namespace

std::string supplied_message_text() {
  if (!has_runtime()) return {};
  // A shorter or empty message comes back whole; one of 100 characters loses its last 20.
  return rt().supplied_message.substr(0, kSuppliedMessageSize);
}

std::string_view table_text(int number) {
  // Tested before the cast below, which would turn -1 into a huge index.
  if (number < 0 || number >= static_cast<int>(kTexts.size())) return {};
  return kTexts[static_cast<size_t>(number)];
}

std::string error_text(int number) {
  if (number == 0) return {};
  // Must come before the range test, which would answer 999 with "UNKNOWN ERROR".
  if (number == err::kSuppliedMessage) return supplied_message_text();
  if (number < 0 || number > 73) return "UNKNOWN ERROR";
  return std::string(table_text(number));
}

std::string last_error_text() { return error_text(rt().last_error); }

Status report(int number, std::string context, std::string reason) {
  // Without a runtime the number travels in the Status alone. A number of 0 clears the last error.
  if (has_runtime()) rt().last_error = number;
  return Status{number, std::move(context), std::move(reason)};
}

void raise_error(std::string_view context, int number, std::string_view reason) {
  if (rt().report_errors) error_report(context, number);
  // The last error becomes 72, whatever was raised; the original number survives in the
  // ProgramEnd. The texts are copied there because the caller's views may not outlive the
  // unwinding.
  rt().last_error = err::kRunTimeHalt;
  throw ProgramEnd{255, err::kRunTimeHalt, number, std::string(context), std::string(reason)};
}

}  // namespace kx::runtime

namespace kx::runtime {

// The two lookups differ outside the table: 1000 reads "** INTERNAL ERROR **" when fatal, "UNKNOWN
// ERROR" otherwise.
std::string Status::text() const { return fatal ? report_error_text(code) : error_text(code); }

std::string Status::message() const {
  if (operation.empty()) return reason;
  std::string why = reason;
  // With context "AC.DAT", code 46, operation "NEXT" and no reason, the result is "AC.DAT: cannot
  // be read (KEY FILE MUST BE REBUILT): NEXT reports error 46".
  if (why.empty()) why = operation == "OPEN" ? "cannot be opened" : "cannot be read";
  std::string out = context + ": " + why + " (" + text();
  if (extended() != 0) out += ", extended error " + std::to_string(extended());
  out += "): ";
  out += operation;
  // The parentheses matter: + binds tighter than ?:, so without them a fatal message would lose
  // its number.
  out += (fatal ? " ends the program with error " : " reports error ") + std::to_string(code);
  return out;
}

}  // namespace kx::runtime
