/*
 * Asks for a voltage on a list screen and keeps the requested DC input voltage in the DC/DC file's
 * record buffer. ask_volts serves the input and output menus alike; in_volts stores its answer
 * through set_requested_input, and requested_input reads it back.
 */
#include "app/voltage_lists.h"

#include <algorithm>

#include "runtime/point_list.h"
#include "runtime/window.h"

namespace kx::app {

VoltsAnswer ask_volts(const VoltageMenu& menu, uint8_t& list_entry, const Session& s, int32_t output_no) {
  const VoltageLayout v = voltage_layout(menu, list_entry);
  runtime::Window w(v.layout);
  // The input list has no such fields: their numbers are 0 there.
  if (menu.per_output) {
    w.set_field(v.output, static_cast<long long>(output_no));
    w.set_field(v.count, static_cast<long long>(s.want_count));
  }
  list_entry = 1;
  VoltsAnswer a;
  a.accepted = runtime::accept(w);
  a.volts = runtime::entry_value(w.field_as<runtime::PointListField>(v.list), list_entry);
  return a;
}

runtime::Accepted in_volts(Session& s) {
  const VoltsAnswer a = ask_volts(kInputMenu, s.in_list_entry, s, 0);
  // Stored without looking at the keys, so Esc also replaces the earlier value.
  set_requested_input(s, static_cast<int>(a.volts));
  return a.accepted;
}

int requested_input(const Session& s) { return DcRecord(s.dc_file.record()).input(); }

void set_requested_input(Session& s, int volts) {
  DcRecord r(s.dc_file.record());
  r.set_input(volts);
  const auto input = std::span(r.bytes()).subspan(DcRecord::kInput, 2);
  std::ranges::copy(input, s.dc_file.record().begin() + DcRecord::kInput);
}

}  // namespace kx::app
