// The program-stop screen, the Ctrl-Break check, and the one exit path of the program.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace kx::runtime {

// The program's stop operation: the stop screen with the operand's text in single quotes
// ("NO REASON GIVEN" without an operand). Returns when the user continues (Enter); ends
// the program otherwise.
void stop(std::optional<std::string_view> operand);
// The stop screen with a message as given (the Ctrl-Break check passes "Ctrl-Break").
void stop_screen(std::string_view message);

// The Ctrl-Break check of the safe points: when the flag is set, clears it and shows the
// stop screen with "Ctrl-Break".
void check_break();

// Runs the program's main procedure and does the exit processing of every end (the halt
// text acknowledgement, the hooks cleared, the cursor to row 25, column 1). Returns the
// exit code: 0, or 255 after an unrecoverable error.
int run_program(const std::function<void()>& main_procedure);

}  // namespace kx::runtime
