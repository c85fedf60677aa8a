// kxplay: runs the selector on the headless backend with keys from a script and prints
// what the screen showed: every snapshot, the final screen, the beeps and the exit code.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/kx.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/script.h"
#include "runtime/program.h"
#include "runtime/runtime.h"
#include "storage/catalog_folder.h"

namespace {

using kx::platform::HeadlessBackend;

constexpr const char* kUsage = "usage: kxplay [-C DIR] [--attrs] [SCRIPT|-]\n       kxplay --help | --version\n";

// The exit code when the script ran out while the program waited for a key.
constexpr int kScriptEnded = 3;

int usage_error(const std::string& message) {
  std::fprintf(stderr, "kxplay: %s\n%s", message.c_str(), kUsage);
  return 2;
}

std::string trim_right(std::string s) {
  const size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// One screen block: a header line, the 25 text rows (trailing blanks cut), with --attrs
// the 25 attribute rows, and a line "---".
void print_block(std::string& out, const std::string& header, const std::vector<std::string>& text,
                 const std::vector<std::string>& attrs, bool with_attrs) {
  out += header;
  out += '\n';
  for (const std::string& line : text) {
    out += trim_right(line);
    out += '\n';
  }
  if (with_attrs) {
    for (const std::string& line : attrs) {
      out += line;
      out += '\n';
    }
  }
  out += "---\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::string script_path = "-";
  bool with_attrs = false;
  bool have_script = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs("Runs kx headless: keys from SCRIPT (standard input for - or none), in DIR with -C.\n"
                 "Prints each snapshot and the final screen between '--- ...' and '---' lines,\n"
                 "then 'beeps N' and 'exit CODE' (or 'script ended', exit 3). See doc/headless-script.md.\n",
                 stdout);
      return 0;
    }
    if (a == "--version") {
      std::puts("kxplay " KX_VERSION);
      return 0;
    }
    if (a == "--attrs") {
      with_attrs = true;
    } else if (a == "-C") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage_error("-C needs a directory");
      dir = argv[++i];
    } else if ((a.size() > 1 && a[0] == '-') || have_script) {
      return usage_error("unknown argument '" + std::string(a) + "'");
    } else {
      script_path = a;
      have_script = true;
    }
  }

  std::string text;
  if (script_path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::string why;
    if (!kx::platform::read_whole_file(script_path, text, why)) {
      std::fprintf(stderr, "kxplay: cannot read %s: %s\n", script_path.c_str(), why.c_str());
      return 2;
    }
  }
  const kx::platform::ParsedScript script = kx::platform::parse_script(text);
  if (!script.ok()) {
    std::fprintf(stderr, "kxplay: %s: %s\n", script_path == "-" ? "(stdin)" : script_path.c_str(),
                 script.error->describe().c_str());
    return 2;
  }
  // The catalog folder as kx chooses it (storage/catalog_folder.h).
  kx::storage::EnteredCatalog entered;
  if (std::string why; !kx::storage::enter_catalog_folder(dir, entered, why)) {
    std::fprintf(stderr, "kxplay: %s\n", why.c_str());
    return 1;
  }

  HeadlessBackend backend;
  kx::platform::apply_script(script.steps, backend);
  int code = 0;
  bool ended = false;
  {
    kx::runtime::RuntimeScope scope(backend);
    try {
      code = kx::runtime::run_program([] { kx::app::kx(); });
    } catch (const kx::platform::ScriptExhausted&) {
      ended = true;
    }
  }

  std::string out;
  const auto& snaps = backend.snapshots();
  for (size_t i = 0; i < snaps.size(); ++i) {
    std::string header = "--- snap " + std::to_string(i + 1);
    if (!snaps[i].label.empty()) header += " " + snaps[i].label;
    print_block(out, header, snaps[i].text, snaps[i].attrs, with_attrs);
  }
  const kx::platform::Screen& final_screen = backend.presented();
  print_block(out, "--- screen", kx::platform::screen_text(final_screen), kx::platform::screen_attrs(final_screen),
              with_attrs);
  out += "beeps " + std::to_string(backend.beeps().size()) + "\n";
  out += ended ? std::string("script ended\n") : "exit " + std::to_string(code) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return ended ? kScriptEnded : code;
}
