// The dump file "TAVORIN.DMP" in the current directory: every unrecoverable error appends
// its report and the system report to it; nothing ever shortens it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "runtime/runtime.h"

namespace kx::runtime {

inline constexpr std::string_view kDumpFileName = "TAVORIN.DMP";

// What the system report says about the machine.
struct SystemFacts {
  std::string machine = "IBM comp(?)";  // the model text
  unsigned processor = 386;             // 86, 186, 286 or 386
  bool coprocessor = true;
  unsigned os_major = 0, os_minor = 0;
  uint64_t conv_largest = 0, conv_total = 0;  // free memory, in bytes
  uint64_t ram_vm_largest = 0, ram_vm_total = 0;
  uint64_t disk_vm_largest = 0, disk_vm_total = 0;
};

// The facts of this machine: the kernel version as the operating system's, the free
// memory for both conventional memory figures, no virtual memory pools.
SystemFacts system_facts();

// The system report lines, each ending in CR LF: COMPUTER, OPER. SYS., the four memory
// lines, the open files when there are any, and the closing dashes.
std::string compose_system_report(const SystemFacts& facts, const std::vector<OpenFileInfo>& open_files);

// Why a dump file could not be written, in words: "it is a symbolic link, which is never
// written through" for the file layer's refusal of a link, else the system's error text.
std::string dump_failure_text(const platform::DosError& error);

// Appends text, then the system report of this machine and of rt().open_files, to the dump
// file, creating it when missing (never through a symbolic link); closes it again. Fails
// silently: the error report on the screen does not depend on it; rt().dump_outcome keeps
// whether it was written and, if not, why.
void append_to_dump(std::string_view text, const std::string& path = std::string(kDumpFileName));

}  // namespace kx::runtime
