// The one exit path of the program: run_program() runs the main procedure, catches every
// end (ProgramEnd) and does the exit processing that every end shares.
#pragma once

#include <functional>

namespace kx::runtime {

// Loads "OPTIONS.CTL" from the current directory when it is there, installs the Ctrl-Break
// check as the idle hook and the critical-error window as the file layer's hard-error
// handler, runs the main procedure, and ends the run: the last error
// becomes 69 when the main procedure returns, the end's reason otherwise (an exhausted
// memory ends as error 8 through the error report), then exit_processing(). Returns the
// exit code: 0, 71 after Abort in the critical-error window, or 255 after an unrecoverable
// error.
int run_program(const std::function<void()>& main_procedure);

// The exit processing of every end: the hooks taken away, the halt text acknowledged, the
// cursor to row 25, column 1, the screen presented.
void exit_processing();

}  // namespace kx::runtime
