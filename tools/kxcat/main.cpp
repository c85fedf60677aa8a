// kxcat: the catalog tool. build, dump, check and gen; see doc/kxcat.md.
#include <cstring>
#include <iostream>
#include <string>

#include "tools/kxcat/commands.h"

namespace {

constexpr const char* kUsage =
    "usage: kxcat build ac|dc SOURCE.csv DIR   write AC.DAT, AC.MEM, AC.K01 (or DC.*) into DIR\n"
    "       kxcat dump FILE.DAT                the live records as CSV on stdout\n"
    "       kxcat check FILE.DAT               open the catalog as the selector does, then check it\n"
    "       kxcat gen ac|dc N DIR              a synthetic catalog of N models (fixed seed)\n";

int usage(const std::string& problem) {
  std::cerr << "kxcat: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kx::kxcat;
  if (argc < 2) return usage("no command given");
  const std::string cmd = argv[1];
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (cmd == "build" || cmd == "gen") {
    if (argc != 5) return usage(cmd + " takes 3 arguments");
    const Catalog* cat = catalog_named(argv[2]);
    if (!cat) return usage(std::string("\"") + argv[2] + "\" is neither ac nor dc");
    if (cmd == "build") return build_command(*cat, argv[3], argv[4]);
    const std::string n = argv[3];
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos)
      return usage("N must be a whole number up to 999999999");
    return gen_command(*cat, std::stoull(n), argv[4]);
  }
  if (cmd == "dump" || cmd == "check") {
    if (argc != 3) return usage(cmd + " takes 1 argument");
    return cmd == "dump" ? dump_command(argv[2]) : check_command(argv[2]);
  }
  return usage("unknown command \"" + cmd + "\"");
}
