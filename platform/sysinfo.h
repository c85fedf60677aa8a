// What the system report tells about the machine: the kernel's version and the free memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx::platform {

struct KernelVersion {
  unsigned major = 0;
  unsigned minor = 0;
};

// The running kernel's major and minor version (uname); 0.0 when it cannot be read.
KernelVersion kernel_version();
// The major and minor numbers a release text begins with ("6.8.0-31-generic" -> 6, 8);
// missing or malformed parts are 0.
KernelVersion parse_kernel_release(std::string_view release);

// Memory the system could give the program now, in bytes: MemAvailable of /proc/meminfo,
// else the free physical pages times the page size; 0 when neither can be read.
uint64_t free_memory();
// The MemAvailable figure of a /proc/meminfo text, in bytes; 0 when absent.
uint64_t parse_mem_available(std::string_view meminfo);

}  // namespace kx::platform
