#include "app/voltage_menus.h"

#include "app/screens.h"
#include "app/selector_kind.h"
#include "platform/keys.h"

namespace kx::app {

namespace key = platform::key;

namespace {

constexpr int kRows = static_cast<int>(kStandardVolts.size());

void set_output(Session& s, int32_t output_no, char polarity, long volts) {
  if (output_no < 1 || output_no > kWantOutputs) return;
  s.want_output[static_cast<size_t>(output_no - 1)] = {polarity, static_cast<int>(volts)};
}

char polarity_of(int list_entry) { return list_entry > kRows && list_entry <= 2 * kRows ? '-' : '+'; }

// OUT_ACVOLTS / OUT_DCVOLTS on the kind's menu: the left column "+", the next "-", the dual
// column (in a menu that has one) "+" for this output and "-" for the next.
template <class Kind>
runtime::Accepted ask_output(Session& s, int32_t& output_no) {
  uint8_t& entry = Kind::output_list_entry(s);
  const VoltsAnswer a = ask_volts(Kind::kOutputMenu, entry, s, output_no);
  if (!Kind::kStoresChoiceOnEsc && a.accepted.keycode == key::kEsc) return a.accepted;
  set_output(s, output_no, polarity_of(entry), a.volts);
  if (entry > 2 * kRows) {
    ++output_no;
    set_output(s, output_no, '-', a.volts);
  }
  return a.accepted;
}

}  // namespace

runtime::Accepted out_volts(Session& s, int32_t& output_no) {
  return with_selector_kind(s.type_choice, [&](auto kind) { return ask_output<decltype(kind)>(s, output_no); });
}
runtime::Accepted out_acvolts(Session& s, int32_t& output_no) { return ask_output<AcSelector>(s, output_no); }
runtime::Accepted out_dcvolts(Session& s, int32_t& output_no) { return ask_output<DcSelector>(s, output_no); }

}  // namespace kx::app
