#include "app/questions.h"

#include "app/screens.h"
#include "runtime/accept.h"
#include "runtime/keyboard.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/window.h"

namespace kx::app {

runtime::Accepted get_type(Session& s) {
  runtime::Window w(type_layout(s.want_type));
  const runtime::Accepted a = runtime::accept(w);
  // The menu's choice number (0 after Esc) names the kind in the registry's menu order.
  s.type_choice = kind_of_choice(a.choice);
  return a;
}

runtime::Accepted get_tech(Session& s) {
  runtime::Window w(tech_layout(s.want_tech));
  return runtime::accept(w);
}

runtime::Accepted get_count(Session& s) {
  const CountLayout c = count_layout(s.want_count);
  runtime::Window w(c.layout);
  w.set_field(c.limit, static_cast<long long>(with_kind(s.type_choice, [](auto kind) { return decltype(kind)::kOutputs; })));
  for (;;) {
    const runtime::Accepted a = runtime::accept(w, c.count);
    // The limit is read back from the help bar, where it was written.
    const long limit = runtime::text_to_int(w.field_text(c.limit));
    if (s.want_count >= 1 && s.want_count <= limit) return a;
    runtime::beep();
  }
}

}  // namespace kx::app
