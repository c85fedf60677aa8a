// kxplay: runs the selector on the headless backend with keys from a script and prints
// what the screen showed: every snapshot as it is taken, the final screen, the beeps and the
// exit code.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/kx.h"
#include "app/run_notes.h"
#include "help/infopop.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/script.h"
#include "runtime/program.h"
#include "runtime/runtime.h"
#include "storage/catalog_folder.h"
#include "tools/common/output.h"

namespace {

using kx::platform::HeadlessBackend;

constexpr const char* kUsage = "usage: kxplay [-C DIR] [--attrs] [SCRIPT|-]\n       kxplay --help | --version\n";

// The exit code when the script ran out while the program waited for a key.
constexpr int kScriptEnded = 3;
// The exit code of a usage error, of a script that cannot be read, and of an output that
// cannot be written.
constexpr int kNotPlayed = 2;

// A usage error: the one line that says what is wrong, and where the usage is.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "kxplay: %s; see kxplay --help\n", message.c_str());
  return kNotPlayed;
}

// An argument as a message quotes it: at most 40 bytes, and bytes outside printable ASCII
// as \xNN.
std::string quoted(std::string_view a) {
  constexpr size_t kQuoted = 40;
  std::string out = "'";
  char hex[5];
  for (size_t i = 0; i < a.size() && i < kQuoted; ++i) {
    const auto c = static_cast<unsigned char>(a[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (a.size() > kQuoted) out += "...";
  return out + "'";
}

// All of standard input, at most kMaxWholeFile bytes, as a script file is read.
bool read_stdin(std::string& out, std::string& why) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (out.size() + static_cast<size_t>(n) > kx::platform::kMaxWholeFile) {
      why = "is larger than " + std::to_string(kx::platform::kMaxWholeFile) + " bytes";
      out.clear();
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

std::string trim_right(std::string s) {
  const size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// One screen block: a header line, the 25 text rows (trailing blanks cut), with --attrs
// the 25 attribute rows, and a line "---". Written out at once.
void print_block(const std::string& header, const std::vector<std::string>& text,
                 const std::vector<std::string>& attrs, bool with_attrs) {
  std::string out = header;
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
  std::cout << out;
}

}  // namespace

// The run, with everything it prints on standard output written through std::cout.
int play(int argc, char** argv) {
  std::string dir;
  std::string script_path = "-";
  bool with_attrs = false;
  bool have_script = false;
  bool have_dir = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage
                << "Runs kx headless: keys from SCRIPT (standard input for - or none), in DIR with -C.\n"
                   "Prints each snapshot and the final screen between '--- ...' and '---' lines,\n"
                   "then 'beeps N' and 'exit CODE' (or 'script ended', exit 3). See doc/headless-script.md.\n"
                   "Exit 2 for a usage error, a script that cannot be read, or an output that cannot be written.\n";
      return 0;
    }
    if (a == "--version") {
      std::cout << "kxplay " KX_VERSION "\n";
      return 0;
    }
    if (a == "--attrs") {
      with_attrs = true;
    } else if (a == "-C") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage_error("-C needs a directory");
      if (have_dir) return usage_error("-C given twice");
      dir = argv[++i];
      have_dir = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown argument " + quoted(a));
    } else if (have_script) {
      return usage_error("a second script " + quoted(a) + " (one is played)");
    } else {
      script_path = a;
      have_script = true;
    }
  }

  std::string text;
  std::string why;
  if (script_path == "-" ? !read_stdin(text, why) : !kx::platform::read_whole_file(script_path, text, why)) {
    std::fprintf(stderr, "kxplay: cannot read %s: %s\n", script_path == "-" ? "standard input" : script_path.c_str(),
                 why.c_str());
    return kNotPlayed;
  }
  kx::platform::ParsedScript script = kx::platform::parse_script(text);
  if (!script.ok()) {
    std::fprintf(stderr, "kxplay: %s: %s\n", script_path == "-" ? "(stdin)" : script_path.c_str(),
                 script.error->describe().c_str());
    return kNotPlayed;
  }
  // The backend holds the script from here on.
  text = std::string();
  // The catalog folder as kx chooses it (storage/catalog_folder.h).
  kx::storage::EnteredCatalog entered;
  if (const kx::runtime::Status s = kx::storage::enter_catalog_folder(dir, entered); s.failed()) {
    std::fprintf(stderr, "kxplay: %s\n", s.message().c_str());
    return 1;
  }

  HeadlessBackend backend;
  kx::platform::apply_script(script.steps, backend);
  script.steps = std::vector<kx::platform::ScriptStep>();
  int shots = 0;
  backend.on_snapshot([&](const kx::platform::Snapshot& s) {
    std::string header = "--- snap " + std::to_string(++shots);
    if (!s.label.empty()) header += " " + s.label;
    print_block(header, s.text, s.attrs, with_attrs);
  });
  const std::vector<std::string> missing = kx::storage::missing_catalog_files(".");
  int code = 0;
  bool ended = false;
  std::vector<std::string> notes;
  {
    kx::runtime::RuntimeScope scope(backend);
    // The help file is looked for last in the installed folders, as kx does.
    kx::help::info_pop().file().set_installed_folders(kx::storage::installed_catalog_candidates());
    try {
      code = kx::runtime::run_program([] { kx::app::kx(); });
    } catch (const kx::platform::ScriptExhausted&) {
      ended = true;
    }
    notes = kx::app::run_end_notes(scope.runtime(), entered);
  }

  const kx::platform::Screen& final_screen = backend.presented();
  print_block("--- screen", kx::platform::screen_text(final_screen), kx::platform::screen_attrs(final_screen),
              with_attrs);
  std::string out = "beeps " + std::to_string(backend.beeps().size()) + "\n";
  out += ended ? std::string("script ended\n") : "exit " + std::to_string(code) + "\n";
  std::cout << out << std::flush;
  // What kx says on standard error once the terminal is restored, after everything shown.
  for (const std::vector<std::string>& lines : {kx::app::missing_catalog_notes(entered, missing), notes})
    for (const std::string& line : lines) std::fprintf(stderr, "kxplay: %s\n", line.c_str());
  return ended ? kScriptEnded : code;
}

int main(int argc, char** argv) {
  kx::tools::StandardOutput output("kxplay");
  return output.exit_status(play(argc, argv), kNotPlayed);
}
