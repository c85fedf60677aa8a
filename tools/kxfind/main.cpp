// kxfind: the selector's searches from the command line (doc/kxfind.md).
#include <iostream>
#include <string>
#include <vector>

#include "tools/kxfind/run.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = kx::kxfind::run(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
