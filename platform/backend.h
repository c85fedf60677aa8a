// The display, keyboard, speaker and clock that the runtime draws and reads through.
// Two implementations: the terminal (TerminalBackend) and an in-memory one for tests and
// the headless runner (HeadlessBackend).
#pragma once

#include <cstdint>

#include "platform/screen.h"

namespace kx::platform {

// Display flags: 0 colour (EGA/VGA), 3 monochrome. Bit 1 set means the monochrome
// mapping is in force.
inline constexpr uint8_t kDisplayColour = 0;
inline constexpr uint8_t kDisplayMono = 3;
constexpr bool mono_mapping(uint8_t display_flags) { return (display_flags & 0x02) != 0; }

// BIOS clock: about 18.2 ticks a second, counted from midnight.
inline constexpr uint32_t kTicksPerDay = 1573040;

struct DateTime {
  int year = 2000;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows the screen as it now is. Cheap when nothing changed.
  virtual void present(const Screen& screen) = 0;

  // Waits at most timeout_ms for a key and returns its code (platform/keys.h), or 0 when
  // none came. A negative timeout waits as long as it takes.
  virtual int read_key(int timeout_ms) = 0;
  // Whether a key is already waiting in the keyboard buffer; never blocks.
  virtual bool key_waiting() = 0;

  // The error beep (150 Hz for 16 hundredths of a second).
  virtual void beep() = 0;

  // BIOS tick count since midnight (wraps at kTicksPerDay).
  virtual uint32_t ticks() = 0;
  // Pauses the program (the one-second waits of the file layer).
  virtual void sleep_ms(int ms) = 0;
  // Local date and time (error reports).
  virtual DateTime now() = 0;

  virtual uint8_t display_flags() const = 0;

  // Whether a Ctrl-Break can come (from a signal) while read_key() waits. The runtime then
  // reads with a short timeout, so that its idle check sees the break soon; when it cannot,
  // the idle check runs only between reads.
  virtual bool breaks_while_waiting() const { return true; }
};

}  // namespace kx::platform
