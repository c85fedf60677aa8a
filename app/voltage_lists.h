// The voltage point lists the questions ask on: a list screen of the standard voltages,
// the input voltage question IN_VOLTS of a DC/DC supply, and the requested input voltage
// it leaves in the DC/DC record buffer. The chosen voltage is read back from the list text
// on the screen. (The output questions, one per kind, are app/voltage_menus.h.)
#pragma once

#include <cstdint>

#include "app/screens.h"
#include "app/session.h"
#include "runtime/accept.h"

namespace kx::app {

// What a voltage list was answered with: the accept's keys, and the volts shown in the entry
// chosen (or under the bar when Esc ended it).
struct VoltsAnswer {
  runtime::Accepted accepted;
  long volts = 0;
};

// Opens menu's list screen (with output_no of want_count in the help bar of a per-output
// menu), accepts it with the bar on list_entry, and returns the volts chosen; list_entry is
// left on the entry chosen.
VoltsAnswer ask_volts(const VoltageMenu& menu, uint8_t& list_entry, const Session& s, int32_t output_no);

// IN_VOLTS: the requested DC input voltage, left in the DC/DC record buffer's INPUT.
runtime::Accepted in_volts(Session& s);

// The requested DC input voltage in whole volts, held in the DC/DC record buffer's INPUT
// (the only place it lives: the search reads it there, the list puts it back there).
// Setting it writes INPUT alone.
int requested_input(const Session& s);
void set_requested_input(Session& s, int volts);

}  // namespace kx::app
