// kxfind command lines: the input's NUL-separated pieces are the arguments, run against the
// sample catalog (a -C of the input's own is refused as given twice, or names its own
// directory). Whatever the arguments, kxfind ends with one of its statuses, never throws,
// and writes UTF-8 only: on a usage error one message line and no output.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "tools/kxfind/run.h"

using kx::platform::is_utf8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = {"-C", KX_SAMPLE_DIR};
  for (size_t at = 0; at <= input.size();) {
    const size_t end = std::min(input.find('\0', at), input.size());
    args.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  std::ostringstream out, err;
  const int status = kx::kxfind::run(args, out, err);
  if (status < kx::kxfind::kListed || status > kx::kxfind::kCatalogProblem) __builtin_trap();
  if (!is_utf8(out.str()) || !is_utf8(err.str())) __builtin_trap();
  if (status == kx::kxfind::kUsage) {
    const std::string e = err.str();
    if (!out.str().empty() || !e.starts_with("kxfind: ") || e.find('\n') != e.size() - 1 || e.size() > 400)
      __builtin_trap();
  }
  return 0;
}
