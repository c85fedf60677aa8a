// kxkeys: the key tester. Shows, for every key pressed, the code the runtime reads and the
// key's name, with the bytes the terminal sent, one line per key, newest at the bottom.
// Esc three times in a row ends it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "platform/break_flag.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

using kx::platform::Rect;
using kx::platform::Screen;
using kx::platform::TerminalBackend;
namespace key = kx::platform::key;

constexpr uint8_t kTitleAttr = 0x1F;
constexpr uint8_t kHintAttr = 0x17;
constexpr uint8_t kHeadAttr = 0x70;
constexpr uint8_t kLogAttr = 0x07;
// Rows 1 to 4 hold the fixed frame, so the log starts right below the heading row and scrolling
// never moves the frame.
constexpr int kLogTop = 5;
constexpr int kEscToQuit = 3;

// One piece of fixed text; row and col count from 1, as in the screen's own calls.
struct Text {
  int row;
  int col;
  const char* text;
  uint8_t attr;
};

// The fixed part of the screen.
constexpr Text kLayout[] = {
    {1, 3, "kxkeys - key tester", kTitleAttr},
    {2, 3, "Press any key to see its code and name. Esc three times in a row ends.", kHintAttr},
    {4, 1, "     #   code  key              bytes the terminal sent", kHeadAttr},
};

// The switch covers the four modes by name; any other value falls through to the empty string, so
// a caller can always append the result.
const char* colour_name(kx::platform::ColourMode mode) {
  switch (mode) {
    case kx::platform::ColourMode::kMono: return "monochrome";
    case kx::platform::ColourMode::kEight: return "8 colours";
    case kx::platform::ColourMode::kSixteen: return "16 colours";
    case kx::platform::ColourMode::kTrueColour: return "24-bit colour";
  }
  return "";
}

// Each bar is filled across the full width before its text goes on, because a write colours just
// the cells it covers. The second fill is two rows high, to take in the info line on row 3.
void draw_frame(Screen& s, const TerminalBackend::Options& options) {
  s.fill({1, 1, 1, kx::platform::kCols}, {' ', kTitleAttr});
  s.fill({2, 1, 2, kx::platform::kCols}, {' ', kHintAttr});
  s.fill({4, 1, 1, kx::platform::kCols}, {' ', kHeadAttr});
  for (const Text& t : kLayout) s.write(t.row, t.col, t.text, t.attr);
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  const char* term = std::getenv("TERM");
  std::string info = std::string("TERM=") + (term != nullptr ? term : "(unset)") + ", " + colour_name(options.colours);
  if (options.kitty_keys) info += ", CSI u keys";
  s.write(3, 3, info, kHintAttr);
  s.hide_cursor();
}

// Each byte takes three characters, and the length is tested before a byte is added. After 13
// bytes it is 39, so a 14th still fits; at 42 a 15th becomes "...".
std::string hex_bytes(const std::string& bytes) {
  std::string out;
  char hex[4];
  for (unsigned char b : bytes) {
    if (out.size() > 40) return out + "...";
    std::snprintf(hex, sizeof hex, "%02x ", b);
    out += hex;
  }
  return out;
}

// Scrolls the log up one row and writes on the bottom row that this frees. With 25 rows the
// scrolled area is 25 - 5 + 1 = 21 high.
void log_line(Screen& s, int number, const std::string& code, const std::string& name, const std::string& bytes) {
  s.scroll_up({kLogTop, 1, kx::platform::kRows - kLogTop + 1, kx::platform::kCols}, 1, kLogAttr);
  char line[128];
  // The widths match the heading in kLayout: bytes start at column 33, so the longest hex text, 45
  // characters, ends at column 77. A name over 16 characters pushes them right.
  std::snprintf(line, sizeof line, "%6d  %5s  %-16s %s", number, code.c_str(), name.c_str(), bytes.c_str());
  s.write(kx::platform::kRows, 1, line, kLogAttr);
}

constexpr const char* kUsage =
    "usage: kxkeys\n"
    "       kxkeys --help | --version\n"
    "Shows, for every key pressed, the code kx reads and the key's name, with the bytes the\n"
    "terminal sent. Esc three times in a row ends it. Standard input and output must be a\n"
    "terminal of at least 80 x 25.\n";

int run() {
  std::string error;
  const TerminalBackend::Options options = TerminalBackend::options_from_env();
  auto term = TerminalBackend::open(error);
  if (!term) {
    std::fprintf(stderr, "kxkeys: %s\n", error.c_str());
    return 1;
  }
  // Recording is switched on before the first read, since take_input supplies the bytes column for
  // each key.
  term->record_input(true);
  Screen screen;
  draw_frame(screen, options);
  term->present(screen);

  int number = 0;
  int escapes = 0;
  while (escapes < kEscToQuit) {
    const int k = term->read_key(-1);
    const std::string bytes = hex_bytes(term->take_input());
    // Tested before k, so a break gets its own row whatever read_key returned.
    if (kx::platform::take_break()) {
      log_line(screen, ++number, "-", "Ctrl+C (break)", bytes);
      escapes = 0;
    } else if (k != key::kNone) {
      std::string name = kx::platform::key_name(k);
      // The character itself beside the name of a code page 437 character.
      if (k >= 128 && k <= 255) name += " '" + std::string(1, static_cast<char>(k)) + "'";
      log_line(screen, ++number, std::to_string(k), name, bytes);
      // Any other logged input resets the count: Esc, Esc, a, Esc counts 1, 2, 0, 1 and the loop
      // goes on.
      escapes = k == key::kEsc ? escapes + 1 : 0;
    } else if (!bytes.empty()) {
      // Bytes that gave no key are still shown, and they break a run of Esc too.
      log_line(screen, ++number, "-", "(not a key)", bytes);
      escapes = 0;
    } else {
      // Nothing arrived, so the row number, the Esc count and the screen stay as they are.
      continue;
    }
    term->present(screen);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    // Output is buffered, so a failed write may show up only at the flush; it then gives status 1.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("kxkeys " KX_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc > 1) {
    // One line that says what is wrong, and where the usage is.
    const std::string_view first = argv[1];
    // These options reach this point only with further arguments after them, as in "--help x".
    if (first == "--help" || first == "-h" || first == "--version")
      std::fprintf(stderr, "kxkeys: %s takes nothing else; see kxkeys --help\n", argv[1]);
    else
      std::fprintf(stderr, "kxkeys: unknown argument '%s'; see kxkeys --help\n", argv[1]);
    return 2;
  }
  // The terminal is restored by the backend's destructor as the exception leaves run().
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxkeys: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "kxkeys: unexpected failure\n");
  }
  return 1;
}
