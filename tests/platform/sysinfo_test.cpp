/*
 * Checks two text parsers on fixed strings and two live queries on the running machine. The
 * parsers are handed their text, so the release names and memory tables of other machines can be
 * tried here, while the live tests pin only what must hold on the host at hand.
 */
#include "platform/sysinfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace kx::platform {
namespace {

TEST(SysinfoTest, ParseKernelRelease) {
  const struct {
    const char* release;
    unsigned major, minor;
  } cases[] = {
      {"6.8.0-31-generic", 6, 8}, {"5.15.153.1-microsoft-standard-WSL2", 5, 15},
      {"4.19", 4, 19},            {"3", 3, 0},
      {"10.2-rc1", 10, 2},        {"", 0, 0},
      {"x.y", 0, 0},
  };
  for (const auto& c : cases) {
    const KernelVersion v = parse_kernel_release(c.release);
    EXPECT_EQ(v.major, c.major) << c.release;
    EXPECT_EQ(v.minor, c.minor) << c.release;
  }
}

TEST(SysinfoTest, KernelVersionIsTheRunningKernels) {
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  const KernelVersion v = kernel_version();
  EXPECT_GT(v.major, 0u);
  const std::string prefix = std::to_string(v.major) + "." + std::to_string(v.minor);
  // Compares only as many characters as the prefix has: 6.8 is matched with the first three of
  // 6.8.0-31-generic.
  EXPECT_EQ(std::string(u.release).substr(0, prefix.size()), prefix);
}

TEST(SysinfoTest, ParseMemAvailable) {
  EXPECT_EQ(parse_mem_available("MemTotal:       16314588 kB\nMemFree:         1045676 kB\n"
                                "MemAvailable:    9876543 kB\nBuffers: 1 kB\n"),
            9876543ULL * 1024);
  EXPECT_EQ(parse_mem_available("MemAvailable: 12 kB\n"), 12u * 1024);
  EXPECT_EQ(parse_mem_available("MemTotal: 5 kB\n"), 0u);
  EXPECT_EQ(parse_mem_available("XMemAvailable: 5 kB\n"), 0u);
  // The match inside the longer name must not end the search: the 7 kB of the second line come
  // back as 7168 bytes.
  EXPECT_EQ(parse_mem_available("XMemAvailable: 5 kB\nMemAvailable: 7 kB\n"), 7u * 1024);
  EXPECT_EQ(parse_mem_available(""), 0u);
}

TEST(SysinfoTest, FreeMemoryIsSomething) { EXPECT_GT(free_memory(), 0u); }

}  // namespace
}  // namespace kx::platform
