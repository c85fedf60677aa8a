// The Ctrl-Break flag. Set asynchronously (a signal handler, or the key reader on Ctrl+C);
// tested and cleared by the runtime at its safe points.
#pragma once

namespace kx::platform {

void set_break() noexcept;    // async-signal-safe
bool break_pending() noexcept;
bool take_break() noexcept;   // clears the flag and says whether it was set
void clear_break() noexcept;

}  // namespace kx::platform
