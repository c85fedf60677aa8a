// OPTIONS.CTL images: decoding never reads outside the image, and decoded letter tables
// always pair up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/headless.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::runtime;
  auto l = decode_options_ctl(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!l) return 0;
  if (l->upper.size() != l->lower.size() || l->upper.size() > 50 || !l->collate) __builtin_trap();
  // The tables go with the run, so that one input's tables never reach the next.
  kx::platform::HeadlessBackend backend;
  RuntimeScope scope(backend);
  set_localisation(*l);
  for (int c = 0; c < 256; ++c) (void)to_upper(static_cast<uint8_t>(c));
  return 0;
}
