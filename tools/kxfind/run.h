// The whole of kxfind as one call, for main() and for tests that drive it in-process.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "search/catalog_source.h"

namespace kx::kxfind {

// Exit status: 0 at least one model listed, 1 none (or the number is not in the catalog),
// 2 a usage error (before any file is read), 3 a catalog file that cannot be opened or is
// damaged. Results go to out, messages ("kxfind: ...") to err.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);
// The same with the work of a large catalog shared out under split (tests: small parts).
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err, search::CatalogSource::Split split);

// run() for main(): anything it throws (memory running out, a stream that fails) is
// reported on err as "kxfind: ..." and gives status 3 instead of ending the program.
int run_guarded(std::span<const std::string> args, std::ostream& out, std::ostream& err);

inline constexpr int kListed = 0, kNoneListed = 1, kUsage = 2, kCatalogProblem = 3;

}  // namespace kx::kxfind
