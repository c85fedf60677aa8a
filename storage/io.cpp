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
  runtime::raise_error(path + " :" + std::to_string(e.extended), e.code);
}

Bytes ReadAhead::refill(platform::File& file, const std::string& path, uint64_t offset, size_t n) {
  const size_t want = std::max(n, chunk_);
  if (buffer_.size() < want) buffer_.resize(want);
  size_t got = 0;
  length_ = 0;
  if (auto e = file.read_at(offset, buffer_.data(), want, got)) fatal_dos_error(path, e);
  start_ = offset;
  length_ = got;
  return Bytes(buffer_.data(), std::min(n, got));
}

}  // namespace kx::storage
