// kx: the power-supply catalog selector on the terminal.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/kx.h"
#include "platform/terminal.h"
#include "runtime/program.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kVersion = "kx " KX_VERSION;

constexpr const char* kUsage = "usage: kx [-C DIR]\n       kx --help | --version\n";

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
    "Files: the catalog AC.DAT, AC.MEM, AC.K01, DC.DAT, DC.MEM, DC.K01 in the current\n"
    "directory; the help file KX.HLP in the current directory or along PATH; OPTIONS.CTL\n"
    "(letter and collating tables) in the current directory when present. An unrecoverable\n"
    "error appends its report to TAVORIN.DMP in the current directory.\n"
    "\n"
    "Keys: arrows move the highlight, Enter chooses or goes on, a letter chooses a menu item,\n"
    "Esc goes back one screen (at the first pages: the exit question). In a result list:\n"
    "PgUp, PgDn, Ctrl+PgUp, Ctrl+PgDn page, F2 switches between the exact and the alternate\n"
    "list, Enter shows a model's details. Ctrl+C shows the stop screen (Esc there quits),\n"
    "Ctrl+Z suspends. The terminal must be at least 80 x 25.\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "kx: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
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
      if (!dir.empty()) return usage_error("-C given twice");
      dir = argv[++i];
      if (dir.empty()) return usage_error("-C needs a directory");
      continue;
    }
    return usage_error("unknown argument '" + std::string(a) + "'");
  }
  if (!dir.empty() && chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "kx: cannot change to %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }

  std::string error;
  auto term = kx::platform::TerminalBackend::open(error);
  if (!term) {
    std::fprintf(stderr, "kx: %s\n", error.c_str());
    return 1;
  }
  int code = 0;
  {
    kx::runtime::RuntimeScope scope(*term);
    code = kx::runtime::run_program([] { kx::app::kx(); });
  }
  // The terminal is restored when the backend goes.
  term.reset();
  return code;
}
