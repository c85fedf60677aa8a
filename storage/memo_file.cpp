#include "storage/memo_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/declaration.h"

namespace kx::storage {

namespace err = runtime::err;

runtime::Status MemoFile::open(const std::string& path, platform::Access access) {
  path_ = path;
  buffer_.reset();
  if (auto e = file_.open(path, access, platform::Share::kDenyWrite)) {
    note_dos_error(e);
    return runtime::report(e.code == platform::kDosFileNotFound ? err::kMemoFileNotFound : e.code, path);
  }
  uint8_t header[kMemoHeaderSize];
  size_t got = 0;
  if (auto e = file_.read_at(0, header, sizeof header, got)) fatal_dos_error(path, e);
  if (got < kMemoHeaderSize || load_u16(header) != kMemoSignature) {
    file_.close();
    return runtime::report(err::kInvalidMemoFile, path);
  }
  return runtime::Status::Ok();
}

platform::DosError MemoFile::close() {
  buffer_.reset();
  if (!file_.is_open()) return {};
  return file_.close();
}

void MemoFile::read(uint32_t first, std::span<char> memo) {
  std::fill(memo.begin(), memo.end(), ' ');
  // A memo of n bytes spans at most n / 252 + 1 blocks; the walk ends when the field is
  // full, and a block met twice is a damaged chain.
  std::vector<uint32_t> seen;
  size_t filled = 0;
  for (uint32_t b = first; b != 0 && filled < memo.size();) {
    if (std::find(seen.begin(), seen.end(), b) != seen.end()) runtime::raise_error(path_, err::kInvalidDataFile);
    seen.push_back(b);
    const uint64_t at = kMemoHeaderSize + static_cast<uint64_t>(b - 1) * kMemoBlockSize;
    Bytes block = buffer_.fetch(file_, path_, at, kMemoBlockSize);
    if (block.size() < kMemoBlockSize) runtime::raise_error(path_, err::kInvalidMemoFile);
    size_t text_end = kMemoBlockSize;
    while (text_end > 4 && block[text_end - 1] == 0) --text_end;
    const size_t n = std::min(kMemoBlockText, memo.size() - filled);
    const size_t real = std::min(n, text_end - 4);
    std::memcpy(memo.data() + filled, block.data() + 4, real);
    filled += n;
    b = load_u32(block.data());
  }
}

}  // namespace kx::storage
