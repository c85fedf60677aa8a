// The runtime's state for one run of a program: the screen, the backend it is shown on,
// KEYCODE and CHOICE, colours, alerted keys, hooks, the last error and the display
// settings. Procedures reach it through rt(); a RuntimeScope makes one current (the
// program's main, or a test).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/screen.h"

namespace kx::runtime {

// An open file as the system report lists it.
struct OpenFileInfo {
  int handle = 0;
  std::string kind;  // "FILE", "KEY", "INDX", "MEMO", "DOS", "RPT" or "OTHR"
  char state[3] = {' ', ' ', ' '};  // data files only: access, lock, read-only letters
  std::string name;
};

struct Runtime {
  explicit Runtime(platform::Backend& backend);

  platform::Screen screen;
  platform::Backend& backend;

  int keycode = 0;  // KEYCODE: the last key read
  int choice = 0;   // CHOICE: the item or entry chosen by the last accept, 0 if none

  // Colours set by the program (else the screen's own); the blink switch.
  bool colours_set = false;
  uint8_t colour_attr = 0x07;
  bool blink = false;

  // Alerted keys: up to 16 ranges of key codes, both ends included.
  std::vector<std::pair<int, int>> alerted;

  // Display settings.
  uint8_t display_flags = 0;
  uint8_t message_attr = 0x4F;
  uint8_t box_style = 8;

  // Errors.
  int last_error = 0;      // last error number
  int last_dos_error = 0;  // last DOS error code
  int last_ext_error = 0;  // DOS extended error of the last failed DOS call
  std::string supplied_message;  // the text of error 999

  // Hooks of the key reader. The idle hook runs while no key is waiting (normally the
  // Ctrl-Break check); the function-key hook is offered every function key first (none is
  // installed by this program); the help hook is called on F1 / Shift+F1 while the current
  // help topic is not blank and returns a key code (0: help closed, read on).
  std::function<void()> idle_hook;
  std::function<int(int key)> function_key_hook;
  std::function<int(int row, int col, int width, const std::string& topic)> help_hook;
  std::string help_topic = std::string(8, ' ');
  int help_row = 1, help_col = 1, help_width = 1;

  // Insert mode shared by all text entry fields.
  bool insert_mode = false;

  // The files the system report lists, in the order they were opened.
  std::vector<OpenFileInfo> open_files;

  bool sound = true;
  bool halt_paging = true;
  // Where unrecoverable errors append their reports, relative to the current directory;
  // empty for none (tools that open catalogs on the user's behalf).
  std::string dump_file = "TAVORIN.DMP";
  // Off: an unrecoverable error ends the program without the error report (no halt box,
  // no dump file); for a tool that reads catalogs and takes their errors as values.
  bool report_errors = true;

  // The halt text area (rows 10-17, columns 12-70 of the halt box), kept from one report
  // to the next: empty until first written, then 8 x 59 cells; the current column on its
  // last row, the number of lines finished, and whether text waits to be acknowledged.
  std::vector<platform::Cell> halt_cells;
  int halt_col = 12;
  int halt_lines = 0;
  bool halt_pending = false;
};

// The current runtime. Undefined behaviour when no RuntimeScope is alive.
namespace detail {
extern Runtime* current_runtime;
}
inline Runtime& rt() { return *detail::current_runtime; }
inline bool has_runtime() { return detail::current_runtime != nullptr; }

class RuntimeScope {
 public:
  explicit RuntimeScope(platform::Backend& backend);
  ~RuntimeScope();
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;
  Runtime& runtime() { return runtime_; }

 private:
  Runtime runtime_;
  Runtime* previous_;
};

// How the program ends: thrown by the operations that end it (an unrecoverable error, the
// stop screen, Ctrl-Break there, Abort in the critical-error window) and caught by the one
// exit path, run_program(), which does the exit processing.
struct ProgramEnd {
  ProgramEnd(int exit_code = 0, int reason = 69, int error = 0, std::string context = {}, std::string error_reason = {})
      : exit_code(exit_code), reason(reason), error(error), context(std::move(context)),
        error_reason(std::move(error_reason)) {}
  int exit_code = 0;
  int reason = 69;  // the last error number the end sets
  int error = 0;    // for an unrecoverable error: its number
  std::string context;
  std::string error_reason;  // and its reason in plain words, when known
};

// Makes an existing runtime the current one for as long as it lives, then puts back the
// one that was current before. For an object that keeps a runtime of its own and lends it
// to the operations it runs (catalog access outside the selector).
class RuntimeInUse {
 public:
  explicit RuntimeInUse(Runtime& runtime) : previous_(detail::current_runtime) { detail::current_runtime = &runtime; }
  ~RuntimeInUse() { detail::current_runtime = previous_; }
  RuntimeInUse(const RuntimeInUse&) = delete;
  RuntimeInUse& operator=(const RuntimeInUse&) = delete;

 private:
  Runtime* previous_;
};

}  // namespace kx::runtime
