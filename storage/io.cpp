#include "storage/io.h"

#include <algorithm>

#include "runtime/errors.h"
#include "runtime/runtime.h"

namespace kx::storage {

void note_dos_error(platform::DosError e) {
  if (!runtime::has_runtime()) return;
  runtime::rt().last_dos_error = e.code;
  runtime::rt().last_ext_error = e.extended;
}

void fatal_dos_error(const std::string& path, platform::DosError e) {
  note_dos_error(e);
  runtime::raise_error(path + " :" + std::to_string(e.extended), e.code, "a seek, read or write failed");
}

Bytes ReadAhead::refill(platform::File& file, const std::string& path, uint64_t offset, size_t n) {
  const uint64_t from = offset - offset % kPage;
  const size_t skip = static_cast<size_t>(offset - from);
  const size_t want = std::max(skip + n, chunk_);
  if (capacity_ < want) {
    length_ = 0;
    const size_t capacity = (want + kPage - 1) / kPage * kPage;
    buffer_.reset(new (std::align_val_t{kPage}) uint8_t[capacity]);
    capacity_ = capacity;
  }
  size_t got = 0;
  length_ = 0;
  if (auto e = file.read_at(from, buffer_.get(), want, got); e.failed()) fatal_dos_error(path, e);
  start_ = from;
  length_ = got;
  if (got <= skip) return {};
  return Bytes(buffer_.get() + skip, std::min(n, got - skip));
}

}  // namespace kx::storage
