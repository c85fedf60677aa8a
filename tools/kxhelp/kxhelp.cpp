// kxhelp: the help compiler and a viewer for help files.
//   kxhelp build SOURCE... -o FILE [--paired|--planar]
//   kxhelp list FILE
//   kxhelp show FILE TOPIC
#include <cstdio>
#include <exception>
#include <new>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "help/help_source.h"
#include "platform/cp437.h"
#include "platform/file.h"
#include "tools/common/guarded.h"
#include "tools/common/output.h"

namespace {

using kx::help::Encoding;

// Three commands share one entry: run picks build, list or show by the first argument, and main
// turns the result, or an exception, into the exit status. A build gathers the topics of all its
// sources into one HelpSource, compiles that into a byte image in memory and replaces the output
// file only as the last step, so an earlier failure leaves an existing file as it was. Listing and
// showing both go through load, which reads the index, and then decode topics singly, so one
// damaged topic does not stop a listing.
constexpr const char* kUsage =
    "usage: kxhelp build SOURCE... -o FILE [--paired|--planar]\n"
    "       kxhelp list FILE\n"
    "       kxhelp show FILE TOPIC\n"
    "       kxhelp --help | --version\n";

// An argument quoted in a message, a long one by its start only.
std::string quoted(const std::string& a) { return "'" + (a.size() > 40 ? a.substr(0, 40) + "..." : a) + "'"; }

// A usage error: one line saying what is wrong and where the usage is.
int usage(const std::string& message) {
  std::cerr << "kxhelp: " << message << "; see kxhelp --help\n";
  return 2;
}

int help() {
  std::cout << kUsage
            << "\n"
               "  build  compiles help sources (UTF-8 text, see doc/help-source.md) into a help file.\n"
               "         The encoding is --planar unless --paired is given. Nothing is written\n"
               "         when a source has an error or defines no topic.\n"
               "  list   one line a topic: name, size, placement, links.\n"
               "  show   the topic's characters, one line a row, as UTF-8.\n"
               "Exit status: 0 done, 1 an error (reported on standard error), 2 a usage error,\n"
               "3 an unexpected failure such as running out of memory, or an output that cannot be\n"
               "written (reported on standard error).\n";
  return 0;
}

// Reads a whole input file; false after saying why on standard error. A source may be a
// pipe; a help file must be a regular file (a FIFO by its name is not waited on).
bool read_input(const std::string& path, std::string& text, bool pipe_allowed) {
  std::string why;
  if (pipe_allowed ? kx::platform::read_whole_file(path, text, why) : kx::platform::read_regular_file(path, text, why))
    return true;
  std::cerr << "kxhelp: cannot read " << path << ": " << why << "\n";
  return false;
}

// Cuts blanks at the end only. A name made up of blanks comes back empty, which list relies on to
// notice a blank link.
std::string trimmed(const std::string& name) {
  std::string s = name;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int build(const std::vector<std::string>& args) {
  std::vector<std::string> sources;
  std::optional<std::string> output;
  std::optional<Encoding> encoding;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return usage("-o needs a FILE");
      if (output) return usage("-o given twice");
      output = args[++i];
    } else if (a == "--paired" || a == "--planar") {
      // One encoding a file: a second choice, even the same one, is a mistake in the command.
      if (encoding) return usage("the encoding (--paired or --planar) given twice");
      encoding = a == "--paired" ? Encoding::kPaired : Encoding::kPlanar;
    } else if (!a.empty() && a[0] == '-') {
      return usage("unknown option " + quoted(a));
    } else {
      sources.push_back(a);
    }
  }
  if (sources.empty()) return usage("build needs at least one SOURCE");
  if (!output) return usage("build needs -o FILE (the help file to write)");
  const Encoding enc = encoding.value_or(Encoding::kPlanar);

  kx::help::HelpSource source;
  kx::help::SourceError error;
  for (const std::string& path : sources) {
    std::string text;
    if (!read_input(path, text, true)) return 1;
    const size_t before = source.topics.size();
    if (!kx::help::parse_help_source(text, path, enc, source, error)) {
      std::cerr << error.text() << "\n";
      return 1;
    }
    // An empty or wrong file among the sources would leave its topics out unnoticed.
    if (source.topics.size() == before) {
      std::cerr << "kxhelp: " << path << " defines no topic\n";
      return 1;
    }
  }
  std::vector<uint8_t> bytes;
  if (!kx::help::compile_help_source(source, enc, bytes, error)) {
    std::cerr << error.text() << "\n";
    return 1;
  }
  std::string why;
  if (!kx::platform::replace_file(*output, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                  why)) {
    std::cerr << "kxhelp: cannot write " << *output << ": " << why << "\n";
    return 1;
  }
  return 0;
}

// Success means only that the index could be read. A topic's own data is checked later by
// read_topic, so callers must still handle a topic that fails.
bool load(kx::help::HelpFile& help, const std::string& path) {
  std::string text;
  if (!read_input(path, text, false)) return false;
  if (!help.load_index_from_memory(std::vector<uint8_t>(text.begin(), text.end()))) {
    std::cerr << "kxhelp: " << path << " is not a help file\n";
    return false;
  }
  return true;
}

int list(const std::string& path) {
  kx::help::HelpFile help;
  if (!load(help, path)) return 1;
  std::cout << "encoding " << (help.encoding() == Encoding::kPaired ? "paired" : "planar") << ", "
            << help.index().size() << (help.index().size() == 1 ? " topic\n" : " topics\n");
  int damaged = 0;
  for (const auto& entry : help.index()) {
    const std::string name = trimmed(std::string(entry.name.data(), 8));
    auto topic = help.read_topic(entry);
    char line[128];
    if (!topic) {
      std::snprintf(line, sizeof line, "%-8s  damaged (offset %u)", name.c_str(), entry.offset);
      std::cout << line << "\n";
      ++damaged;
      continue;
    }
    const auto& h = topic->header;
    std::string place = h.fixed() ? "at " + std::to_string(h.row()) + "," + std::to_string(h.col) : "anchored";
    std::string links;
    if (h.link_code == 1) {
      links = "link " + trimmed(topic->continuation);
      if (links == "link ") links = "link (blank)";
    } else if (h.link_code >= 2) {
      links = std::to_string(topic->hot_spots.size()) + " hot spots:";
      for (const auto& s : topic->hot_spots) {
        links += " ";
        links += s.key == ' ' ? std::string("_") : kx::platform::cp437_to_utf8(std::string(1, static_cast<char>(s.key)));
        links += '=';
        links += trimmed(s.target);
      }
    } else {
      links = "no links";
    }
    std::snprintf(line, sizeof line, "%-8s  %2dx%-2d  %-9s  ", name.c_str(), h.width, h.height, place.c_str());
    std::cout << line << links << "\n";
  }
  return damaged ? 1 : 0;
}

int show(const std::string& path, const std::string& name) {
  kx::help::HelpFile help;
  if (!load(help, path)) return 1;
  auto* entry = help.find(name);
  if (!entry) {
    std::cerr << "kxhelp: no topic " << name << " in " << path << "\n";
    return 1;
  }
  auto topic = help.read_topic(*entry);
  if (!topic) {
    std::cerr << "kxhelp: topic " << name << " is damaged\n";
    return 1;
  }
  // Over a blank screen: transparent cells show blanks.
  const auto& h = topic->header;
  // A topic without a fixed place has no position of its own here, so it is laid out from row 1,
  // column 1.
  auto image = kx::help::build_cells(*topic, help.encoding(), kx::platform::Screen{}, h.fixed() ? h.row() : 1,
                                     h.fixed() ? h.col : 1, 0);
  // Rows and columns of the image count from 1. Only the characters are kept, not the attributes,
  // and a row is converted to UTF-8 as a whole.
  for (int r = 1; r <= image.rect.height; ++r) {
    std::string row;
    for (int c = 1; c <= image.rect.width; ++c) row.push_back(static_cast<char>(image.at(r, c).ch));
    std::cout << kx::platform::cp437_to_utf8(row) << "\n";
  }
  return 0;
}

int run(std::vector<std::string> args) {
  if (args.empty()) return usage("no command (build, list or show)");
  const std::string command = args[0];
  if (command == "--help" || command == "-h") return help();
  if (command == "--version") {
    std::cout << "kxhelp " KX_VERSION "\n";
    return 0;
  }
  args.erase(args.begin());
  if (command == "build") {
    for (const std::string& a : args)
      if (a == "--help" || a == "-h") return help();
    return build(args);
  }
  if (command == "list") return args.size() == 1 ? list(args[0]) : usage("list needs one FILE");
  if (command == "show") return args.size() == 2 ? show(args[0], args[1]) : usage("show needs a FILE and a TOPIC");
  return usage("unknown command " + quoted(command) + " (build, list or show)");
}

}  // namespace

int main(int argc, char** argv) {
  // A listing or topic that could not all be written out is not a success: status 3, said
  // once on standard error.
  kx::tools::StandardOutput output("kxhelp");
  // Whatever a command did not handle ends the run with a message, never with an abort.
  const int status = kx::tools::run_guarded("kxhelp", std::cerr, 3,
                                            [&] { return run(std::vector<std::string>(argv + 1, argv + argc)); });
  return output.exit_status(status, 3);
}
