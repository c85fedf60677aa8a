/*
 * Builds the catalog readers' error values and loads their read-ahead windows. The fatal helpers
 * take a reported Status and raise its flag. A fetch the window cannot serve ends in refill, which
 * replaces the whole window.
 */
#include "storage/io.h"

#include <algorithm>

namespace kx::storage {

Status reported(int code, std::string context, std::string reason) {
  return Status{code, std::move(context), std::move(reason)};
}

Status fatal(int code, std::string context, std::string reason) {
  Status s = reported(code, std::move(context), std::move(reason));
  s.fatal = true;
  return s;
}

Status open_failure(int code, const std::string& path, std::string reason, platform::DosError e) {
  return Status::dos_failure(code, path, std::move(reason), e.code, e.extended);
}

Status dos_failure(const std::string& path, platform::DosError e) {
  Status s = open_failure(e.code, path, "a seek, read or write failed", e);
  s.fatal = true;
  s.extended_in_context = true;
  return s;
}

Bytes ReadAhead::refill(platform::File& file, uint64_t offset, size_t n) {
  const uint64_t from = offset - offset % kPage;
  const size_t skip = static_cast<size_t>(offset - from);
  // For offset 5000 and n 100, from is 4096 and skip 904, so at least 1004 bytes are read.
  const size_t want = std::max(skip + n, chunk_);
  if (capacity_ < want) {
    length_ = 0;
    const size_t capacity = (want + kPage - 1) / kPage * kPage;
    buffer_.reset(new (std::align_val_t{kPage}) uint8_t[capacity]);
    capacity_ = capacity;
  }
  size_t got = 0;
  // Emptied first, so a failed read leaves no stale bytes to serve.
  length_ = 0;
  failure_ = file.read_at(from, buffer_.get(), want, got);
  if (failure_.failed()) return {};
  start_ = from;
  length_ = got;
  // When the file ends before offset, got - skip would wrap around.
  if (got <= skip) return {};
  return Bytes(buffer_.get() + skip, std::min(n, got - skip));
}

}  // namespace kx::storage
