// The output voltage questions: OUT_ACVOLTS and OUT_DCVOLTS ask the voltage of one output
// on a point list of the standard voltages, each on its kind's menu (app/selector_kind.h).
// The chosen voltage is read back from the list text on the screen. (IN_VOLTS and the
// voltage lists are app/voltage_lists.h.)
#pragma once

#include <cstdint>

#include "app/session.h"
#include "app/voltage_lists.h"
#include "runtime/accept.h"

namespace kx::app {

// The output question of the session's type_choice: OUT_ACVOLTS or OUT_DCVOLTS. Returns
// what the list was answered with.
runtime::Accepted out_volts(Session& s, int32_t& output_no);

// Output output_no of want_output (1-5) from the AC/DC list: "+" from the left column,
// "-" from the right one. After Esc (KEYCODE 256) the output is left as it was.
runtime::Accepted out_acvolts(Session& s, int32_t& output_no);

// Output output_no from the DC/DC list. The "±" column fills two outputs: output_no gets
// +V, then output_no is increased by 1 and, while it is at most 5, that output gets -V.
// The choice is stored also after Esc (the caller goes back then anyway).
runtime::Accepted out_dcvolts(Session& s, int32_t& output_no);

}  // namespace kx::app
