#include "runtime/program.h"

#include <new>

#include "runtime/critical.h"
#include "runtime/error_report.h"
#include "runtime/errors.h"
#include "runtime/halt.h"
#include "runtime/keyboard.h"
#include "runtime/runtime.h"
#include "runtime/stop.h"

namespace kx::runtime {

namespace {

struct EndResult {
  int exit_code;
  int reason;
};

EndResult run_main(const std::function<void()>& main_procedure) {
  try {
    main_procedure();
    return {0, err::kNormalEnd};
  } catch (const ProgramEnd& end) {
    return {end.exit_code, end.reason};
  } catch (const std::bad_alloc&) {
    // Out of memory is an unrecoverable error like any other, reported from here.
    try {
      raise_error({}, err::kInsufficientMemory);
    } catch (const ProgramEnd& end) {
      return {end.exit_code, end.reason};
    }
  }
  return {255, err::kRunTimeHalt};
}

// The critical-error window answers hard errors for as long as the program runs.
class CriticalErrorsOn {
 public:
  CriticalErrorsOn() { install_critical_error_handler(); }
  ~CriticalErrorsOn() { remove_critical_error_handler(); }
  CriticalErrorsOn(const CriticalErrorsOn&) = delete;
  CriticalErrorsOn& operator=(const CriticalErrorsOn&) = delete;
};

}  // namespace

void exit_processing() {
  Runtime& r = rt();
  // The program has ended: no Ctrl-Break check or function-key hook may run any more.
  r.idle_hook = nullptr;
  r.function_key_hook = nullptr;
  halt_acknowledge();
  r.screen.set_cursor(25, 1);
  present();
}

int run_program(const std::function<void()>& main_procedure) {
  Runtime& r = rt();
  CriticalErrorsOn critical_errors;
  r.idle_hook = check_break;
  const EndResult end = run_main(main_procedure);
  r.last_error = end.reason;
  exit_processing();
  return end.exit_code;
}

}  // namespace kx::runtime
