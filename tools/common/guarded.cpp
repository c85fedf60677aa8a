/*
 * Turns an exception that leaves a tool's run into one line on the error stream and the given
 * failure status; a normal return passes through unchanged.
 */
#include "tools/common/guarded.h"

#include <exception>
#include <ios>
#include <new>
#include <string>

namespace kx::tools {

int run_guarded(std::string_view tool, std::ostream& err, int failure, const std::function<int()>& run) {
  auto say = [&](std::string_view what, std::string_view detail) {
    try {
      // Without the mask a failed write sets a state bit instead of throwing; clearing old errors
      // lets the line be tried at all.
      err.exceptions(std::ios::goodbit);
      err.clear();
      err << tool << ": " << what;
      if (!detail.empty()) err << ": " << detail;
      err << "\n";
      err.flush();
    } catch (...) {
      // Nothing is left to say it with.
    }
    return failure;
  };
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return say("out of memory", "");
  } catch (const std::exception& e) {
    return say("stopped by an unexpected failure", e.what());
  } catch (...) {
    return say("stopped by an unexpected failure", "");
  }
}

}  // namespace kx::tools
