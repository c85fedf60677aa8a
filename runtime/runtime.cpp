#include "runtime/runtime.h"

namespace kx::runtime {

Runtime* detail::current_runtime = nullptr;

Runtime::Runtime(platform::Backend& b) : backend(b), display_flags(b.display_flags()) {}

RuntimeScope::RuntimeScope(platform::Backend& backend) : runtime_(backend), previous_(detail::current_runtime) {
  detail::current_runtime = &runtime_;
}

RuntimeScope::~RuntimeScope() { detail::current_runtime = previous_; }

}  // namespace kx::runtime
