// kx: the power-supply catalog selector on the terminal.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/kx.h"
#include "platform/file.h"
#include "platform/terminal.h"
#include "runtime/dump.h"
#include "runtime/program.h"
#include "runtime/runtime.h"
#include "storage/catalog_edition.h"
#include "storage/catalog_folder.h"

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
    "Files: the catalog AC.DAT, AC.MEM, AC.K01, DC.DAT, DC.MEM, DC.K01; the help file KX.HLP\n"
    "in the catalog's folder or along PATH; OPTIONS.CTL (letter and collating tables) there\n"
    "when present. kx runs in the catalog's folder, the first of:\n"
    "  1. DIR given with -C;\n"
    "  2. DIR named by the environment variable KX_CATALOG;\n"
    "  3. the current directory, when it holds AC.DAT or DC.DAT;\n"
    "  4. the installed catalog (share/kx), through a working copy of your own in\n"
    "     $XDG_DATA_HOME/kx (default ~/.local/share/kx), made or renewed from the installed\n"
    "     files when missing or older; the installed files are never written.\n"
    "A read-only catalog in 1 to 3 is opened read-only (the stop screen says so). An\n"
    "unrecoverable error appends its report to TAVORIN.DMP in the catalog's folder; kx\n"
    "names the file on standard error when it ends.\n"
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

// The size of the dump file in the current directory; -1 when there is none.
long long dump_size() {
  struct stat st {};
  const std::string path = kx::platform::resolve_case(std::string(kx::runtime::kDumpFileName));
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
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
  kx::storage::EnteredCatalog entered;
  if (std::string why; !kx::storage::enter_catalog_folder(dir, entered, why)) {
    std::fprintf(stderr, "kx: %s\n", why.c_str());
    return 1;
  }
  std::vector<std::string> missing = kx::storage::missing_catalog_files(".");
  // A catalog missing because its build was interrupted is named as such.
  std::vector<std::string> interrupted;
  for (const char* tag : {"AC", "DC"}) {
    // The folder is the current directory now; the message names it as it was given.
    if (!kx::storage::CatalogEdition(".", tag).interrupted()) continue;
    interrupted.push_back(kx::storage::CatalogEdition(entered.folder, tag).interrupted_message());
    std::erase_if(missing, [&](const std::string& f) { return f.starts_with(std::string(tag) + "."); });
  }
  const long long dump_before = dump_size();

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
  // The terminal is restored when the backend goes; what follows goes to a normal screen.
  term.reset();
  for (const std::string& line : interrupted) std::fprintf(stderr, "kx: %s\n", line.c_str());
  if (!missing.empty()) {
    std::string files;
    for (const std::string& f : missing) files += (files.empty() ? "" : ", ") + f;
    std::fprintf(stderr, "kx: no catalog: %s not found in %s; name a catalog folder with -C DIR or %s=DIR\n",
                 files.c_str(), kx::storage::catalog_places(entered).c_str(), kx::storage::kCatalogVariable);
  }
  if (dump_size() != dump_before) {
    std::fprintf(stderr, "kx: the error report was appended to %s/%s\n", entered.folder.c_str(),
                 kx::platform::resolve_case(std::string(kx::runtime::kDumpFileName)).c_str());
    if (entered.choice.origin == kx::storage::CatalogOrigin::kInstalled)
      std::fprintf(stderr, "kx: to start again from the installed catalog, remove %s\n", entered.folder.c_str());
  }
  return code;
}
