#include "runtime/stop.h"

#include "platform/break_flag.h"
#include "runtime/runtime.h"

namespace kx::runtime {

// First version without the screen: the stop screen and the exit processing come with the
// error report.
void stop(std::optional<std::string_view>) {}
void stop_screen(std::string_view) {}

void check_break() {
  if (platform::take_break()) stop_screen("Ctrl-Break");
}

int run_program(const std::function<void()>& main_procedure) {
  try {
    main_procedure();
    rt().last_error = 69;
    return 0;
  } catch (const ProgramEnd& end) {
    rt().last_error = end.reason;
    return end.exit_code;
  }
}

}  // namespace kx::runtime
