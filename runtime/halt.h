// The halt box: the message box of an unrecoverable error (row 8, column 10, 12 rows by
// 63 columns, "Program Halt"), showing the halt text area kept in the runtime, and its
// acknowledgement when the program ends.
#pragma once

#include <string_view>

namespace kx::runtime {

// Shows the halt box, adds text to the halt text area line by line (carriage returns
// ignored; a line feed, or a character past column 70, finishes a line, which scrolls the
// area up), and restores the screen. Every 8th finished line shows "Press any key to
// continue" and, while halt paging is on, waits for a key (F1 help works). Marks the text
// as pending.
void halt_write(std::string_view text);

// When halt text is pending: shows the box and its text again with "Press any key to
// continue", empties the keyboard buffer, waits for one key and restores the screen.
void halt_acknowledge();

}  // namespace kx::runtime
