// kxfind: the selector's searches from the command line (doc/kxfind.md).
#include <iostream>
#include <string>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "tools/common/output.h"
#include "tools/kxfind/run.h"

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // A heap grows by at least 8 MiB at a time: the threads of a large scan then change the
  // process's memory map far less often, and each change makes the others' page faults wait.
  mallopt(M_TOP_PAD, 8 << 20);
#endif
  std::ios::sync_with_stdio(false);
  kx::tools::StandardOutput output("kxfind");
  std::vector<std::string> args;
  try {
    args.assign(argv + 1, argv + argc);
  } catch (...) {
    std::cerr << "kxfind: out of memory\n";
    return kx::kxfind::kCatalogProblem;
  }
  // Results that could not all be written are no result: the catalog's statuses give way.
  const int status = kx::kxfind::run_guarded(args, std::cout, std::cerr);
  return output.exit_status(status, kx::kxfind::kCatalogProblem);
}
