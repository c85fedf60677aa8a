// The runtime's numbered errors: 0 none, 1-18 DOS error codes, 19-73 the runtime's own,
// 999 a supplied message, 1000 and up internal consistency checks.
//
// Operations that fail without stopping the program return a Status and leave its number
// as the last error (rt().last_error), whose text error_text() gives. An unrecoverable
// error goes once, from where it is detected, through raise_error(), which reports it and
// ends the program.
//
// The platform layer, below this one, has no Status: its calls (read_whole_file,
// replace_file, TerminalBackend::open ...) answer in errno and words, and the layer above
// that calls them makes the Status, with the number its own operation's errors use and
// those words as the reason (storage's working copy: error 999 naming the file). A second
// error value in platform would only be a copy of this one to convert.
//
// Exceptions are left only where the program ends: ProgramEnd (raise_error, the stop
// screen's Esc, Ctrl-Break, the critical error's Abort) and ScriptExhausted (a headless
// run's script used up), and as std::logic_error or std::out_of_range for a guard that
// only a bug reaches (a file context, a run or a sorted table missing; a window's field
// out of range; no catalog kind chosen).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kx::runtime {

namespace err {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kDataFileMismatch = 27;
inline constexpr int kEntryNotFound = 30;
inline constexpr int kRecordNotAvailable = 33;
inline constexpr int kRecordNotFound = 35;
inline constexpr int kInvalidDataFile = 36;
inline constexpr int kFileNotOpen = 37;
inline constexpr int kInvalidKeyFile = 38;
inline constexpr int kInvalidKeyDeclaration = 42;
inline constexpr int kInvalidFilename = 45;
inline constexpr int kKeyFileMustBeRebuilt = 46;
inline constexpr int kInvalidRecordDeclaration = 47;
inline constexpr int kFileAlreadyOpen = 51;
inline constexpr int kInvalidMemoFile = 60;
inline constexpr int kSharingViolation = 64;
inline constexpr int kInvalidFileExtension = 66;
inline constexpr int kFileOpenedReadOnly = 67;
inline constexpr int kNormalEnd = 69;
inline constexpr int kControlBreak = 70;
inline constexpr int kCriticalErrorAbort = 71;
inline constexpr int kRunTimeHalt = 72;
inline constexpr int kMemoFileNotFound = 73;
inline constexpr int kSuppliedMessage = 999;
}  // namespace err

// The table text of 0 to 73 (empty for 0 and 28); nothing else.
std::string_view table_text(int number);

// The error text operation: empty for 0, the supplied message for 999, "UNKNOWN ERROR"
// above 73, otherwise the table text.
std::string error_text(int number);

// The message of error 999: rt().supplied_message, at most 80 characters.
std::string supplied_message_text();

// The text of the last error (rt().last_error).
std::string last_error_text();

// The result of an operation, as a value: the number, the context the error report would
// show (the file's full path, or the operation's text), and the reason in plain words,
// set where the fault is found ("record length 82 in the header, 87 declared"; empty
// where the number says it all). The reason is for the tools that tell a user what is
// wrong with a file; the selector's own screens show only the number's text.
//
// An error is reported (the operation ends, the program goes on) or fatal (an
// unrecoverable error: the program would end with the error report). Where a DOS call
// failed, its code and extended error come with the error; for a failed seek, read or
// write the report shows the extended error after the context ("/data/AC.DAT :83"). A
// DOS code comes only with an error number (dos_failure() makes both): an operation that
// succeeded although one of its DOS calls failed (an open that does without a missing
// index) carries that call's error as noted_dos_code, which becomes the last DOS error
// all the same. ok() is then the one test: no error number, no DOS failure.
//
// file() names the file concerned (its full path) when one is; context may be the
// operation's text instead ("ERROR IN OPEN"). A value is made for every statement (a
// million NEXTs in a load): it holds no more than its two texts.
struct [[nodiscard]] Status {
  // Success: made for every statement that succeeds, with no texts to move in.
  Status() = default;
  Status(int code, std::string context = {}, std::string reason = {})
      : code(code), context(std::move(context)), reason(std::move(reason)) {}
  int code = 0;
  std::string context;
  std::string reason;
  bool fatal = false;
  int dos_code = 0;      // the failed DOS call's error code, 0 when none failed
  int dos_extended = 0;  // and its extended error
  bool extended_in_context = false;
  int noted_dos_code = 0;      // on success: a DOS call's failure the operation did without
  int noted_dos_extended = 0;  // and its extended error
  // The statement it came from ("OPEN", "NEXT", "GET", or what a reader named), for
  // message(); empty where the caller knows it. Static text (a literal): only viewed.
  std::string_view operation;
  bool ok() const { return code == 0 && dos_code == 0; }
  bool failed() const { return !ok(); }
  static Status Ok() { return {}; }
  // The file concerned: the context, unless that is the operation's text ("ERROR IN
  // CLOSE") or empty (then none is known).
  std::string file() const { return context.starts_with("ERROR IN ") ? std::string() : context; }
  // A failure with the DOS error of the call that failed (code: its error number).
  static Status dos_failure(int code, std::string context, std::string reason, int dos, int extended) {
    Status s{code, std::move(context), std::move(reason)};
    if (code != 0) {
      s.dos_code = dos;
      s.dos_extended = extended;
    } else {
      s.noted_dos_code = dos;
      s.noted_dos_extended = extended;
    }
    return s;
  }
  // The context as the error report shows it.
  std::string report_context() const {
    return extended_in_context ? context + " :" + std::to_string(dos_extended) : context;
  }
  // The extended error the report shows after the context (a failed seek, read or write),
  // else 0.
  int extended() const { return extended_in_context ? dos_extended : 0; }
  // The runtime's text for the number: the error report's for a fatal error, the error
  // text operation's otherwise ("KEY FILE MUST BE REBUILT"); empty for success.
  std::string text() const;
  // For a tool's user: "CONTEXT: REASON (TEXT): OPERATION reports error N", or "...
  // OPERATION ends the program with error N" for a fatal one. A failure that names no
  // operation is told by its reason alone (a reason that says it all: "AC.DAT is being
  // replaced by a kxcat build ...").
  std::string message() const;
};

// Sets the last error number (and returns a Status carrying it).
Status report(int number, std::string context = {}, std::string reason = {});

// An unrecoverable error: composes the error report, shows it in the halt box, appends it
// and the system report to the dump file, and ends the program (exit code 255). Never
// returns. The reason is not part of the report; it travels in the ProgramEnd, for a tool
// that takes the error as a value. When the runtime's report_errors is off, the report is
// left out altogether (no halt box, no dump file) and only the ProgramEnd is thrown.
[[noreturn]] void raise_error(std::string_view context, int number, std::string_view reason = {});
[[noreturn]] inline void raise_error(const Status& s) { raise_error(s.report_context(), s.code, s.reason); }

}  // namespace kx::runtime
