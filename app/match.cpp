#include "app/match.h"

#include <algorithm>

namespace kx::app {

// The scan of each kind of the registry (app/match_scan.h declares them).
template MatchResult scan::run<AcKind>(const AcKind::Request&, std::span<const AcEntry>, const Collation&);
template MatchResult scan::run<DcKind>(const DcKind::Request&, std::span<const DcEntry>, const Collation&);

int64_t sort_watts(std::string_view watts) {
  size_t i = 0;
  while (i < watts.size() && watts[i] == ' ') ++i;
  int64_t v = 0;
  // Capped far beyond what five characters hold, so that any text gives a value.
  for (; i < watts.size() && watts[i] >= '0' && watts[i] <= '9'; ++i)
    v = std::min<int64_t>(v * 10 + (watts[i] - '0'), 1'000'000'000);
  return v;
}

}  // namespace kx::app
