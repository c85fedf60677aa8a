#include "app/match.h"

#include <algorithm>

namespace kx::app {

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
