#include "app/voltage_menus.h"

#include <algorithm>

#include "app/screens.h"
#include "app/selector_kind.h"
#include "platform/keys.h"
#include "runtime/accept.h"
#include "runtime/point_list.h"
#include "runtime/runtime.h"
#include "runtime/window.h"

namespace kx::app {

using runtime::rt;
namespace key = platform::key;

namespace {

constexpr int kRows = static_cast<int>(kStandardVolts.size());

// Opens the list screen, accepts it with the bar on the first entry, and returns the volts
// shown in the entry chosen (or under the bar when Esc ended it).
long ask_volts(const VoltageMenu& menu, uint8_t& list_entry, const Session& s, int32_t output_no) {
  const VoltageLayout v = voltage_layout(menu, list_entry);
  runtime::Window w(v.layout);
  if (menu.per_output) {
    w.set_field(v.output, static_cast<long long>(output_no));
    w.set_field(v.count, static_cast<long long>(s.want_count));
  }
  list_entry = 1;
  runtime::accept(w);
  return runtime::entry_value(w.field_as<runtime::PointListField>(v.list), list_entry);
}

void set_output(Session& s, int32_t output_no, char polarity, long volts) {
  if (output_no < 1 || output_no > kAcOutputs) return;
  s.want_output[static_cast<size_t>(output_no - 1)] = {polarity, static_cast<int>(volts)};
}

char polarity_of(int list_entry) { return list_entry > kRows && list_entry <= 2 * kRows ? '-' : '+'; }

// OUT_ACVOLTS / OUT_DCVOLTS on the kind's menu: the left column "+", the next "-", the dual
// column (in a menu that has one) "+" for this output and "-" for the next.
template <class Kind>
void ask_output(Session& s, int32_t& output_no) {
  uint8_t& entry = Kind::output_list_entry(s);
  const long volts = ask_volts(Kind::kOutputMenu, entry, s, output_no);
  if (!Kind::kStoresChoiceOnEsc && rt().keycode == key::kEsc) return;
  set_output(s, output_no, polarity_of(entry), volts);
  if (entry > 2 * kRows) {
    ++output_no;
    set_output(s, output_no, '-', volts);
  }
}

}  // namespace

void out_volts(Session& s, int32_t& output_no) {
  with_selector_kind(s.type_choice, [&](auto kind) { ask_output<decltype(kind)>(s, output_no); });
}
void out_acvolts(Session& s, int32_t& output_no) { ask_output<AcSelector>(s, output_no); }
void out_dcvolts(Session& s, int32_t& output_no) { ask_output<DcSelector>(s, output_no); }

void in_volts(Session& s) {
  const long volts = ask_volts(kInputMenu, s.in_list_entry, s, 0);
  set_requested_input(s, static_cast<int>(volts));
}

int requested_input(const Session& s) { return DcRecord(s.dc_file.record()).input(); }

void set_requested_input(Session& s, int volts) {
  DcRecord r(s.dc_file.record());
  r.set_input(volts);
  const auto input = std::span(r.bytes()).subspan(DcRecord::kInput, 2);
  std::ranges::copy(input, s.dc_file.record().begin() + DcRecord::kInput);
}

}  // namespace kx::app
