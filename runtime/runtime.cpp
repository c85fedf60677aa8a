#include "runtime/runtime.h"

namespace kx::runtime {

namespace {
Runtime* g_current = nullptr;
}

Runtime::Runtime(platform::Backend& b) : backend(b), display_flags(b.display_flags()) {}

Runtime& rt() { return *g_current; }
bool has_runtime() { return g_current != nullptr; }

RuntimeScope::RuntimeScope(platform::Backend& backend) : runtime_(backend), previous_(g_current) {
  g_current = &runtime_;
}

RuntimeScope::~RuntimeScope() { g_current = previous_; }

}  // namespace kx::runtime
