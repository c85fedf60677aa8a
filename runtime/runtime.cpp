/*
 * Switches the thread's current runtime when a scope begins and ends.
 */
#include "runtime/runtime.h"

namespace kx::runtime {

thread_local constinit Runtime* detail::current_runtime = nullptr;

Runtime::Runtime(platform::Backend& b) : backend(b), display_flags(b.display_flags()) {}

// files_ refers to runtime_.files, so runtime_ must stay declared before it.
RuntimeScope::RuntimeScope(platform::Backend& backend)
    : runtime_(backend), previous_(detail::current_runtime), files_(runtime_.files) {
  detail::current_runtime = &runtime_;
}

RuntimeScope::~RuntimeScope() {
  runtime_.slots.clear();
  detail::current_runtime = previous_;
}

}  // namespace kx::runtime
