// A tool's main() that never ends in an abort: whatever its run did not handle is said in
// one line on err and ends the run with the tool's status for an unexpected failure.
#pragma once

#include <functional>
#include <ostream>
#include <string_view>

namespace kx::tools {

// Runs run() and returns its status. An exception out of it is said on err as
// "TOOL: out of memory" (std::bad_alloc), "TOOL: stopped by an unexpected failure: WHAT"
// (any other std::exception) or "TOOL: stopped by an unexpected failure", and failure is
// returned. Saying it never throws, whatever err's exception mask.
int run_guarded(std::string_view tool, std::ostream& err, int failure, const std::function<int()>& run);

}  // namespace kx::tools
