/*
 * Keeps one process-wide break flag; breaks set repeatedly before it is cleared count as one.
 */
#include "platform/break_flag.h"

#include <csignal>

namespace kx::platform {

namespace {
// A volatile sig_atomic_t may be written from a signal handler.
volatile std::sig_atomic_t g_break = 0;
}

void set_break() noexcept { g_break = 1; }
bool break_pending() noexcept { return g_break != 0; }
bool take_break() noexcept {
  bool was = g_break != 0;
  g_break = 0;
  return was;
}
void clear_break() noexcept { g_break = 0; }

}  // namespace kx::platform
