// The runtime's state for one run of a program: the screen, the backend it is shown on,
// KEYCODE and CHOICE, colours, alerted keys, hooks, the last error, the display settings,
// the localisation tables, the file layer's state, and the per-run state of the layers
// above. Procedures reach it through rt(); a RuntimeScope makes one current (the
// program's main, or a test). Two runs in one process, one after the other or side by
// side, share nothing of this; only the signal flags (platform/break_flag.h) are global.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/file.h"
#include "platform/screen.h"
#include "runtime/open_files.h"
#include "runtime/text.h"

namespace kx::runtime {

// State that a layer above the runtime keeps for one run (the pop-up module, the help
// window), without the runtime knowing its type: slot<T>() makes a T on first use and
// gives the same one until the run ends.
class RunSlots {
 public:
  template <class T>
  T& slot() {
    std::shared_ptr<void>& p = slots_[std::type_index(typeid(T))];
    if (!p) p = std::make_shared<T>();
    return *static_cast<T*>(p.get());
  }
  void clear() { slots_.clear(); }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

// The last append to the dump file: tried or not, and when it failed, the reason in words.
struct DumpOutcome {
  bool tried = false;
  bool written = false;
  std::string path;  // as opened (the file's name in the current directory)
  std::string why;   // when not written: "it is a symbolic link", the system's error text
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
  // The hard error the user ended the program at (Abort in the critical-error window),
  // for the line the program writes once the terminal is restored.
  std::optional<platform::HardError> critical_abort;

  // Hooks of the key reader. The idle hook runs while no key is waiting (normally the
  // Ctrl-Break check); the function-key hook is offered every function key first (none is
  // installed by this program); the help hook is called on F1 / Shift+F1 while the current
  // help topic is not blank and returns a key code (0: help closed, read on).
  std::function<void()> idle_hook;
  std::function<int(int key)> function_key_hook;
  std::function<int(const std::string& topic, int width, int col, int row)> help_hook;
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
  // Whether the last report could not be appended to the dump file, and why.
  DumpOutcome dump_outcome;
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

  // The letter and collating tables in force (the defaults until OPTIONS.CTL is loaded).
  TextTables text;
  // The file layer's hard-error handler and injected failures, current while the run's
  // RuntimeScope lives.
  platform::FileContext files;
  // The upper layers' state for this run.
  RunSlots slots;
};

// The current runtime (of this thread). Undefined behaviour when no RuntimeScope is alive.
namespace detail {
extern thread_local constinit Runtime* current_runtime;
}
inline Runtime& rt() { return *detail::current_runtime; }
inline bool has_runtime() { return detail::current_runtime != nullptr; }

// Makes a new runtime, and its file state, current for its lifetime; the one current
// before comes back when it ends. The upper layers' state is destroyed first, while the
// runtime is still current.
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
  platform::FileContextScope files_;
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

}  // namespace kx::runtime
