// kxhelp: the help compiler and a viewer for help files.
//   kxhelp build SOURCE... -o FILE [--paired|--planar]
//   kxhelp list FILE
//   kxhelp show FILE TOPIC
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "help/help_source.h"
#include "platform/cp437.h"

namespace {

using kx::help::Encoding;

int usage() {
  std::cerr << "usage: kxhelp build SOURCE... -o FILE [--paired|--planar]\n"
               "       kxhelp list FILE\n"
               "       kxhelp show FILE TOPIC\n";
  return 2;
}

std::string trimmed(const std::string& name) {
  std::string s = name;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int build(const std::vector<std::string>& args) {
  std::vector<std::string> sources;
  std::string output;
  Encoding enc = Encoding::kPlanar;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size())
      output = args[++i];
    else if (args[i] == "--paired")
      enc = Encoding::kPaired;
    else if (args[i] == "--planar")
      enc = Encoding::kPlanar;
    else if (!args[i].empty() && args[i][0] == '-')
      return usage();
    else
      sources.push_back(args[i]);
  }
  if (sources.empty() || output.empty()) return usage();

  kx::help::HelpSource source;
  kx::help::SourceError error;
  for (const std::string& path : sources) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "kxhelp: cannot read " << path << "\n";
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!kx::help::parse_help_source(text.str(), path, enc, source, error)) {
      std::cerr << error.text() << "\n";
      return 1;
    }
  }
  std::vector<uint8_t> bytes;
  if (!kx::help::compile_help_source(source, enc, bytes, error)) {
    std::cerr << error.text() << "\n";
    return 1;
  }
  // Written beside the target and renamed, so that a failed write leaves no half file.
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::cerr << "kxhelp: cannot write " << temp << "\n";
      std::remove(temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::cerr << "kxhelp: cannot write " << output << "\n";
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}

bool load(kx::help::HelpFile& help, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "kxhelp: cannot read " << path << "\n";
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!help.load_index_from_memory(std::move(bytes))) {
    std::cerr << "kxhelp: " << path << " is not a help file\n";
    return false;
  }
  return true;
}

int list(const std::string& path) {
  kx::help::HelpFile help;
  if (!load(help, path)) return 1;
  std::cout << "encoding " << (help.encoding() == Encoding::kPaired ? "paired" : "planar") << ", "
            << help.index().size() << " topics\n";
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
        links += "=" + trimmed(s.target);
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
  auto image = kx::help::build_cells(*topic, help.encoding(), kx::platform::Screen{}, h.fixed() ? h.row() : 1,
                                     h.fixed() ? h.col : 1, 0);
  for (int r = 1; r <= image.rect.height; ++r) {
    std::string row;
    for (int c = 1; c <= image.rect.width; ++c) row.push_back(static_cast<char>(image.at(r, c).ch));
    std::cout << kx::platform::cp437_to_utf8(row) << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "build") return build(args);
  if (command == "list" && args.size() == 1) return list(args[0]);
  if (command == "show" && args.size() == 2) return show(args[0], args[1]);
  return usage();
}
