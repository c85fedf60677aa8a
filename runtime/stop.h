// The program-stop screen and the Ctrl-Break check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/program.h"

namespace kx::runtime {

// The program's stop operation: the stop screen with the operand's text in single quotes
// (without them from 252 characters on; "NO REASON GIVEN" without an operand). Returns
// when the user continues (Enter); ends the program otherwise.
void stop(std::optional<std::string_view> operand);

// The message the stop operation shows for its operand.
std::string stop_message(std::optional<std::string_view> operand);

// The stop screen with a message as given, cut to 46 characters and trimmed: a box at row
// 10, column 16, 7 x 50, titled "Program Stop  Version 2.1 Release 2108", the message
// centred on row 13 and "Press Esc to quit program, Enter to continue" on row 15. Esc,
// Ctrl+Esc or Ctrl+Q end the program (exit code 0, last error unchanged); Enter or
// Ctrl+Enter restore the screen and return; other keys beep. A Ctrl-Break while it waits
// ends the program with the last error 70 (exit code 0).
void stop_screen(std::string_view message);

// The Ctrl-Break check of the safe points (the idle hook of every key wait, and long loops):
// when the flag is set, clears it and shows the stop screen with "Ctrl-Break".
void check_break();

}  // namespace kx::runtime
