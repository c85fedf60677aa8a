// The backend on a real terminal: the 80 x 25 screen drawn with escape sequences in the
// alternate screen, keys read in raw mode and decoded, the bell, the clock.
//
// Every way out restores the terminal: the destructor, exit(), quick_exit(), and every
// signal whose default action ends the process (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1/2,
// SIGPIPE, SIGALRM, SIGSEGV, SIGABRT ... and the real-time signals), whose default action
// follows; a signal the process was started ignoring stays ignored. Ctrl+C (and SIGINT)
// set the Ctrl-Break flag; Ctrl+Z (and SIGTSTP) suspend the program with the terminal
// restored, and it comes back in raw mode with the screen drawn again; the Ctrl+Z is no
// key and leaves no bytes in the recorded input. A terminal smaller than 80 x 25 shows a plain
// message until it is made large enough, then the last screen presented; the keys typed
// meanwhile are dropped (Ctrl+C still sets the Ctrl-Break flag, Ctrl+Z still suspends). Only
// one TerminalBackend may be open at a time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/key_decoder.h"
#include "platform/screen.h"
#include "platform/sgr.h"

namespace kx::platform {

// Builds the bytes that bring a terminal from the last frame it was sent to a new one:
// only the cells that changed, then the cursor's position, shape and visibility.
class Renderer {
 public:
  struct Options {
    ColourMode colours = ColourMode::kSixteen;
    // The Linux console sets the cursor shape with its own sequence, not DECSCUSR.
    bool linux_console = false;
  };

  explicit Renderer(Options options);

  // Appends to out what changed since the last render. The first render, and the first
  // after invalidate(), clears the terminal and draws every cell. Nothing is appended when
  // nothing changed.
  void render(const Screen& screen, std::string& out);
  // Forgets what the terminal shows (after a resize, a resume, or foreign output).
  void invalidate();

 private:
  void move_to(int row, int col, const Screen& screen, std::string& out);
  void put_cell(int row, int col, Cell cell, std::string& out);

  Options options_;
  std::array<std::string, 256> sgr_;    // by attribute
  std::array<std::string, 256> glyph_;  // UTF-8 by code page 437 code
  std::vector<Cell> last_;
  bool valid_ = false;
  // What the terminal is known to be in: the attribute of its pen (-1 unknown), its cursor
  // (row 0 unknown), the cursor shape sent (visible or not).
  int pen_ = -1;
  int row_ = 0;
  int col_ = 0;
  bool shown_ = false;
  bool shape_sent_ = false;
  bool block_ = false;
};

class TerminalBackend : public Backend {
 public:
  struct Options {
    ColourMode colours = ColourMode::kSixteen;
    bool linux_console = false;
    // Ask for the CSI u key forms (kitty and terminals that copy it).
    bool kitty_keys = false;
    int esc_timeout_ms = KeyDecoder::kDefaultEscTimeoutMs;
  };

  // Options for this process's terminal, from TERM, NO_COLOR, COLORTERM and KX_COLORS.
  static Options options_from_env();

  // Takes over the terminal on standard input and output. Returns null with a message
  // in error when either is not a terminal or raw mode cannot be set; nothing has been
  // written to the terminal then.
  static std::unique_ptr<TerminalBackend> open(std::string& error);
  // The same on given descriptors (a pseudo-terminal in tests).
  static std::unique_ptr<TerminalBackend> open_on(int in_fd, int out_fd, Options options, std::string& error);

  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Backend
  void present(const Screen& screen) override;
  int read_key(int timeout_ms) override;
  bool key_waiting() override;
  void beep() override;
  uint32_t ticks() override;
  void sleep_ms(int ms) override;
  DateTime now() override;
  uint8_t display_flags() const override { return display_flags_for(options_.colours); }

  // Keeps the bytes the terminal sends, for the key tester: take_input() hands out those
  // read since its last call.
  void record_input(bool on) { record_input_ = on; }
  std::string take_input() { return std::exchange(input_, {}); }

  // Whether the terminal is too small for the screen (the message is shown instead).
  bool too_small() const { return too_small_; }

 private:
  TerminalBackend(int in_fd, int out_fd, Options options);

  // Acts on what the signal handlers noted: a resume or a resize redraws everything.
  void service_signals();
  void check_size();
  void redraw();
  void show_too_small_now();
  [[noreturn]] void hang_up();
  // Reads what the terminal sent, waiting at most wait_ms; false when the wait ended
  // without bytes.
  bool pump(int wait_ms);
  // Moves decoded keys into the queue; Ctrl+C sets the Ctrl-Break flag, Ctrl+Z suspends.
  void collect_keys();
  void write_all(const std::string& bytes);

  int in_fd_;
  int out_fd_;
  Options options_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::deque<int> queue_;
  unsigned breaks_ = 0;  // Ctrl+C presses seen
  Screen last_screen_;
  bool have_screen_ = false;
  bool too_small_ = false;
  int rows_ = kRows;
  int cols_ = kCols;
  std::string frame_;
  bool record_input_ = false;
  std::string input_;
  uint64_t start_mono_ms_ = 0;
  uint64_t start_day_ms_ = 0;  // local time of day at start
};

// The current monotonic time in milliseconds.
uint64_t monotonic_ms();

}  // namespace kx::platform
