#include "app/questions.h"

#include "app/screens.h"
#include "runtime/accept.h"
#include "runtime/keyboard.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/window.h"

namespace kx::app {

using runtime::rt;

void get_type(Session& s) {
  runtime::Window w(type_layout(s.want_type));
  runtime::accept(w);
  // The menu's choice number: 1 AC, 2 DC, 0 after Esc.
  s.type_choice = static_cast<CatalogKind>(rt().choice);
}

void get_tech(Session& s) {
  runtime::Window w(tech_layout(s.want_tech));
  runtime::accept(w);
}

void get_count(Session& s) {
  const CountLayout c = count_layout(s.want_count);
  runtime::Window w(c.layout);
  w.set_field(c.limit, static_cast<long long>(with_kind(s.type_choice, [](auto kind) { return decltype(kind)::kOutputs; })));
  for (;;) {
    runtime::accept(w, c.count);
    // The limit is read back from the help bar, where it was written.
    const long limit = runtime::text_to_int(w.field_text(c.limit));
    if (s.want_count >= 1 && s.want_count <= limit) return;
    runtime::beep();
  }
}

}  // namespace kx::app
