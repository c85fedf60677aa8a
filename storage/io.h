// What the catalog readers share: the fatal DOS error of a failed seek, read or write, and a
// read-ahead buffer over a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "storage/codec.h"

namespace kx::storage {

// Notes a failed DOS call as the last DOS error (and its extended error).
void note_dos_error(platform::DosError e);

// A DOS failure of a seek, read or write: fatal, the message the file's full path, " :" and
// the extended error, the number the DOS error code.
[[noreturn]] void fatal_dos_error(const std::string& path, platform::DosError e);

// Reads a file through a buffer of large chunks. Only for files that nobody writes while
// they are open (the catalogs are held with writers locked out).
class ReadAhead {
 public:
  explicit ReadAhead(size_t chunk) : chunk_(chunk) {}
  // The bytes [offset, offset + n) of the file, fewer when the file ends first. A DOS
  // failure is fatal (fatal_dos_error, naming path). The span stays valid until the next call.
  Bytes fetch(platform::File& file, const std::string& path, uint64_t offset, size_t n) {
    if (offset >= start_ && offset - start_ <= length_ && length_ - (offset - start_) >= n)
      return Bytes(buffer_.data() + (offset - start_), n);
    return refill(file, path, offset, n);
  }
  void reset() { length_ = 0; }

 private:
  Bytes refill(platform::File& file, const std::string& path, uint64_t offset, size_t n);
  size_t chunk_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  size_t length_ = 0;
};

}  // namespace kx::storage
