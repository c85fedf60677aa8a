#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace kx::platform {

namespace {
bool ask_for_large_pages = true;
}  // namespace

void set_large_pages(bool ask) { ask_for_large_pages = ask; }

void prefer_large_pages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (!ask_for_large_pages) return;
  // Below one large page (2 MiB on x86) there is nothing to gain.
  constexpr size_t kWorthIt = size_t{2} << 20;
  constexpr uintptr_t kPage = 4096;
  if (bytes < kWorthIt) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
  // A refusal changes nothing: the pages stay small.
  if (end > begin) static_cast<void>(::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE));
#else
  static_cast<void>(p);
  static_cast<void>(bytes);
#endif
}

void prepare_pages(void* p, size_t bytes) {
  // Linux has made pages ready for writing on request since 5.14; an older one refuses the
  // request, and the pages come one fault at a time as before.
#ifdef MADV_POPULATE_WRITE
  constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
  constexpr int kPopulateWrite = 23;
#endif
  constexpr uintptr_t kPage = 4096;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
  if (end > begin) static_cast<void>(::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite));
}

}  // namespace kx::platform
