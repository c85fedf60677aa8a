/*
 * Asks the system for its figures in kernel_version() and free_memory(), and leaves the text to
 * two parsers that do no I/O and give 0 for what they cannot find.
 */
#include "platform/sysinfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kx::platform {

namespace {

// Reads an unsigned decimal number at pos, moving pos past it; 0 when there is none.
unsigned read_number(std::string_view s, size_t& pos) {
  unsigned v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    v = v * 10 + static_cast<unsigned>(s[pos] - '0');
    ++pos;
  }
  return v;
}

}  // namespace

KernelVersion parse_kernel_release(std::string_view release) {
  KernelVersion v;
  size_t pos = 0;
  v.major = read_number(release, pos);
  // The minor is read only straight after a dot: "6-rc1" gives 6, 0.
  if (pos < release.size() && release[pos] == '.') {
    ++pos;
    v.minor = read_number(release, pos);
  }
  return v;
}

KernelVersion kernel_version() {
  struct utsname u {};
  if (uname(&u) != 0) return {};
  return parse_kernel_release(u.release);
}

uint64_t parse_mem_available(std::string_view meminfo) {
  constexpr std::string_view kLabel = "MemAvailable:";
  size_t at = 0;
  while ((at = meminfo.find(kLabel, at)) != std::string_view::npos) {
    // The label counts only at the start of a line; a match elsewhere is stepped over.
    if (at == 0 || meminfo[at - 1] == '\n') break;
    at += kLabel.size();
  }
  if (at == std::string_view::npos) return 0;
  size_t pos = at + kLabel.size();
  while (pos < meminfo.size() && meminfo[pos] == ' ') ++pos;
  uint64_t kib = 0;
  while (pos < meminfo.size() && meminfo[pos] >= '0' && meminfo[pos] <= '9') {
    kib = kib * 10 + static_cast<uint64_t>(meminfo[pos] - '0');
    ++pos;
  }
  // The figure is taken as KiB without reading its unit: 2048 gives 2097152.
  return kib * 1024;
}

uint64_t free_memory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    // A result of 0 falls through to the page count below.
    if (uint64_t bytes = parse_mem_available(text)) return bytes;
  }
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  // sysconf() reports failure as -1, which the casts below would turn into a huge size.
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace kx::platform
