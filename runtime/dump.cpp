#include "runtime/dump.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/sysinfo.h"

namespace kx::runtime {

namespace {

void append_line(std::string& out, const char* text) {
  out += text;
  out += "\r\n";
}

// Both figures are right-aligned in seven places, so 655360 twice gives "CONV MEM  : 655360
// 655360"; longer numbers widen the line rather than being cut.
void memory_line(std::string& out, const char* label, uint64_t largest, uint64_t total) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s:%7" PRIu64 " %7" PRIu64, label, largest, total);
  append_line(out, buf);
}

}  // namespace

SystemFacts system_facts() {
  SystemFacts f;
  platform::KernelVersion v = platform::kernel_version();
  f.os_major = v.major;
  f.os_minor = v.minor;
  f.conv_largest = f.conv_total = platform::free_memory();
  return f;
}

std::string compose_system_report(const SystemFacts& f, const std::vector<OpenFileInfo>& open_files) {
  std::string out;
  char buf[160];
  std::snprintf(buf, sizeof buf, "COMPUTER  :%s 80%u %s", f.machine.c_str(), f.processor, f.coprocessor ? "8087" : " ");
  append_line(out, buf);
  std::snprintf(buf, sizeof buf, "OPER. SYS.:%u.%u", f.os_major, f.os_minor);
  append_line(out, buf);
  memory_line(out, "CONV MEM  ", f.conv_largest, f.conv_total);
  memory_line(out, "RAM VM    ", f.ram_vm_largest, f.ram_vm_total);
  memory_line(out, "DISK VM   ", f.disk_vm_largest, f.disk_vm_total);
  // The largest block is the maximum of the three pools, not their sum, while the totals are
  // added: largest blocks of 100, 50 and 20 give 100.
  memory_line(out, "ALL       ", std::max({f.conv_largest, f.ram_vm_largest, f.disk_vm_largest}),
              f.conv_total + f.ram_vm_total + f.disk_vm_total);
  if (!open_files.empty()) {
    append_line(out, "OPEN FILES:");
    int number = 0;
    for (const OpenFileInfo& file : open_files) {
      ++number;
      // The precisions cut the kind to 4 and the name to 78 characters, which keeps the line
      // within buf.
      std::snprintf(buf, sizeof buf, "%3d: %02X %4.4s %c%c%c %-.78s", number, static_cast<unsigned>(file.handle),
                    file.kind.c_str(), file.state[0], file.state[1], file.state[2], file.name.c_str());
      std::string line = buf;
      // Replaces the colon after the three-place number, so the first file's line starts "  1| ".
      line[3] = '|';
      // The bar just written is not a blank, so the search always finds something, even with an
      // empty name.
      line.erase(line.find_last_not_of(' ') + 1);
      append_line(out, line.c_str());
    }
  }
  append_line(out, "-------------------");
  return out;
}

std::string dump_failure_text(const platform::DosError& e) {
  // The file layer never opens the dump through a symbolic link, and says so with ELOOP.
  if (e.system == ELOOP) return "it is a symbolic link, which is never written through";
  // Nor does it wait for a FIFO or a device of that name to take the report.
  if (e.system == ENXIO) return "it is a FIFO or a device that nothing reads";
  if (e.system == EAGAIN) return "it is a FIFO or a device that does not take the report";
  if (e.system != 0) return std::strerror(e.system);
  return "DOS error " + std::to_string(e.code);
}

void append_to_dump(std::string_view text, const std::string& path) {
  std::string out(text);
  out += compose_system_report(system_facts(), rt().open_files);
  platform::File dump;
  // A failed open leaves the file closed; the append and the close then fail quietly, and
  // only the outcome remembers why, for a line once the program has ended.
  const platform::DosError opened = dump.open_append(path);
  const platform::DosError appended = dump.append(out.data(), out.size());
  const platform::DosError closed = dump.close();
  DumpOutcome& o = rt().dump_outcome;
  o.tried = true;
  o.path = path;
  const platform::DosError& first = opened.failed() ? opened : appended.failed() ? appended : closed;
  o.written = first.ok();
  o.why = o.written ? std::string() : dump_failure_text(first);
}

}  // namespace kx::runtime
