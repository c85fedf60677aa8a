// The voltage questions: OUT_ACVOLTS and OUT_DCVOLTS ask the voltage of one output,
// IN_VOLTS the input voltage of a DC/DC supply, each on a point list of the standard
// voltages. The chosen voltage is read back from the list text on the screen.
#pragma once

#include <cstdint>

#include "app/session.h"

namespace kx::app {

// The output question of the session's type_choice: OUT_ACVOLTS or OUT_DCVOLTS.
void out_volts(Session& s, int32_t& output_no);

// Output output_no of want_output (1-5) from the AC/DC list: "+" from the left column,
// "-" from the right one. After Esc (KEYCODE 256) the output is left as it was.
void out_acvolts(Session& s, int32_t& output_no);

// Output output_no from the DC/DC list. The "±" column fills two outputs: output_no gets
// +V, then output_no is increased by 1 and, while it is at most 5, that output gets -V.
// The choice is stored also after Esc (the caller goes back then anyway).
void out_dcvolts(Session& s, int32_t& output_no);

// The requested DC input voltage, left in the DC/DC record buffer's INPUT.
void in_volts(Session& s);

// The requested DC input voltage in whole volts, held in the DC/DC record buffer's INPUT
// (the only place it lives: the search reads it there, the list puts it back there).
// Setting it writes INPUT alone.
int requested_input(const Session& s);
void set_requested_input(Session& s, int volts);

}  // namespace kx::app
