// kx: the power-supply catalog selector on the terminal.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/kx.h"
#include "app/run_notes.h"
#include "help/infopop.h"
#include "platform/file.h"
#include "platform/terminal.h"
#include "runtime/program.h"
#include "runtime/runtime.h"
#include "storage/catalog_folder.h"

namespace {

// Joined by the compiler, so KX_VERSION must be defined as a string literal.
constexpr const char* kVersion = "kx " KX_VERSION;

// The exit statuses listed here are a contract with callers: 2 is returned by usage_error() and 1
// by main's startup failures, so a change to either needs this text changed too.
constexpr const char* kHelp =
    "kx - power-supply catalog selector\n"
    "\n"
    "usage: kx [-C DIR]        run in DIR instead of the current directory\n"
    "       kx --help | --version\n"
    "\n"
    "kx asks for the input type (AC or DC), optionally a model number you know, then the\n"
    "technology or input voltage, the number of outputs and the voltage of each, and lists\n"
    "the catalog models that carry every requested output.\n"
    "\n"
    "Files: the catalog AC.DAT, AC.MEM, AC.K01, DC.DAT, DC.MEM, DC.K01; the help file KX.HLP\n"
    "in the catalog's folder, else along PATH, else the installed one (share/kx);\n"
    "OPTIONS.CTL (letter and collating tables) in the catalog's folder when present. kx runs\n"
    "in the catalog's folder, the first of:\n"
    "  1. DIR given with -C;\n"
    "  2. DIR named by the environment variable KX_CATALOG;\n"
    "  3. the current directory, when it holds AC.DAT or DC.DAT;\n"
    "  4. the installed catalog (share/kx), through a working copy of your own in\n"
    "     $XDG_DATA_HOME/kx (default ~/.local/share/kx), made or renewed from the installed\n"
    "     files when missing or older; the installed files are never written.\n"
    "A read-only catalog in 1 to 3 is opened read-only (the stop screen says so). An\n"
    "unrecoverable error appends its report to TAVORIN.DMP in the catalog's folder; kx\n"
    "names the file on standard error when it ends (or says why it could not be written),\n"
    "as it says which catalog files are missing and how to make them, and where the help\n"
    "file was looked for when none was found.\n"
    "\n"
    "Exit status: 0 when kx ends (the exit confirmed, Esc at the stop screen); 71 after Abort\n"
    "in the critical-error window (a file that cannot be read or written); 255 after an\n"
    "unrecoverable error; 1 when kx cannot start; 2 a usage error.\n"
    "\n"
    "Keys: arrows move the highlight, Enter chooses or goes on, a letter chooses a menu item,\n"
    "Esc goes back one screen (at the first pages: the exit question). In a result list:\n"
    "PgUp, PgDn, Ctrl+PgUp, Ctrl+PgDn page, F2 switches between the exact and the alternate\n"
    "list, Enter shows a model's details. Ctrl+C shows the stop screen (Esc there quits),\n"
    "Ctrl+Z suspends. The terminal must be at least 80 x 25.\n";

// A usage error: the one line that says what is wrong, and where the usage is.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "kx: %s; see kx --help\n", message.c_str());
  return 2;
}

// Goes to stderr, one prefixed line per note; an empty list prints nothing.
void say(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "kx: %s\n", note.c_str());
}

}  // namespace

// Arguments are settled first, then the catalog folder is entered, and only then is the terminal
// opened, so usage and startup errors are printed on an ordinary screen.
int main(int argc, char** argv) {
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      // argc counts the program name, so 2 means the option stands alone: "kx -C d --help" has 4
      // and is refused.
      if (argc != 2) return usage_error("--help takes nothing else");
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (a == "--version") {
      if (argc != 2) return usage_error("--version takes nothing else");
      std::printf("%s\n", kVersion);
      return 0;
    }
    if (a == "-C") {
      if (i + 1 >= argc) return usage_error("-C needs a directory");
      // An empty dir means no -C so far. That holds because an empty value is refused below, so
      // "kx -C a -C b" stops here with dir "a".
      if (!dir.empty()) return usage_error("-C given twice");
      // Takes the next argument whatever it looks like and steps over it: "kx -C --help" names a
      // directory called --help.
      dir = argv[++i];
      if (dir.empty()) return usage_error("-C needs a directory");
      continue;
    }
    return usage_error("unknown argument '" + std::string(a) + "'");
  }
  kx::storage::EnteredCatalog entered;
  // An empty dir is passed on when -C was not given. What entered records about the folder is
  // needed again for the notes at the end.
  if (const kx::runtime::Status s = kx::storage::enter_catalog_folder(dir, entered); s.failed()) {
    std::fprintf(stderr, "kx: %s\n", s.message().c_str());
    return 1;
  }
  // The path "." is the catalog's folder only after the call above has succeeded. The result is
  // kept and reported once the terminal has been given back.
  const std::vector<std::string> missing = kx::storage::missing_catalog_files(".");

  std::string error;
  auto term = kx::platform::TerminalBackend::open(error);
  if (!term) {
    std::fprintf(stderr, "kx: %s\n", error.c_str());
    return 1;
  }
  int code = 0;
  // Declared outside the block below so that the notes outlive the runtime they are gathered from.
  std::vector<std::string> notes;
  {
    // The scope is built on the backend, so this block must close before term is reset.
    kx::runtime::RuntimeScope scope(*term);
    // The installed help file is the last place the help file is looked for, as the
    // installed catalog is for the catalog.
    kx::help::info_pop().file().set_installed_folders(kx::storage::installed_catalog_candidates());
    // The program's result becomes the exit status; the notes printed later don't change it.
    code = kx::runtime::run_program([] { kx::app::kx(); });
    // Must run inside the block, while scope still holds the runtime it reads.
    notes = kx::app::run_end_notes(scope.runtime(), entered);
  }
  // The terminal is restored when the backend goes; what follows goes to a normal screen.
  term.reset();
  say(kx::app::missing_catalog_notes(entered, missing));
  say(notes);
  return code;
}
