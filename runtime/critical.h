// The critical-error window: how a hard I/O error of the file layer is put to the user.
#pragma once

#include <string>

#include "platform/file.h"
#include "runtime/runtime.h"

namespace kx::runtime {

// The type line for a DOS critical-error code ("Device not ready" ...); a device whose name
// begins with "PRN" reads "Printer off-line" for code 2 and for the codes without a text.
std::string critical_type_text(const platform::HardError& error);

// Shows the window (row 7, column 12, 9 x 54, double frame with shadow) describing the
// error, and reads keys (without help or hooks) until one of its choices: R and A always,
// F and I only for a character device (for a disk they are ignored, without a beep); other
// keys beep. Restores the screen and the hooks. Retry, Fail or Ignore are returned; Abort
// keeps the error in rt().critical_abort and ends the program with the last error 71 and
// exit code 71.
platform::HardErrorAction critical_error_window(const platform::HardError& error);

// Once the program has ended at Abort: which file failed and how, in one line for the
// user ("reading /srv/cat/AC.K01 failed: General failure; the program was ended at Abort
// in the critical-error window (exit status 71)"); "" when the program did not end so.
std::string critical_abort_note(const Runtime& r);

// Makes the window the file layer's hard-error handler (run_program does it at start).
void install_critical_error_handler();
void remove_critical_error_handler();

}  // namespace kx::runtime
