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

namespace {

// The end of a block's text: its trailing zero bytes, down to byte 4, read as blanks.
size_t text_end(Bytes block) {
  size_t end = block.size();
  auto word = [&](size_t at) {
    uint64_t w;
    std::memcpy(&w, block.data() + at, 8);
    return w;
  };
  while (end >= 4 + 32 && (word(end - 8) | word(end - 16) | word(end - 24) | word(end - 32)) == 0) end -= 32;
  while (end >= 4 + 8 && word(end - 8) == 0) end -= 8;
  while (end > 4 && block[end - 1] == 0) --end;
  return end;
}

}  // namespace

size_t MemoFile::read(uint32_t first, std::span<char> memo, size_t used) {
  used = std::min(used, memo.size());
  if (used) std::memset(memo.data(), ' ', used);
  // A memo of n bytes spans at most n / 252 + 1 blocks; the walk ends when the field is
  // full, and a block met twice is a damaged chain.
  constexpr size_t kShortChain = 16;
  uint32_t seen_here[kShortChain];
  std::vector<uint32_t> seen_more;
  size_t seen = 0;
  size_t filled = 0;
  for (uint32_t b = first; b != 0 && filled < memo.size();) {
    const bool again = std::find(seen_here, seen_here + std::min(seen, kShortChain), b) != seen_here + std::min(seen, kShortChain) ||
                       std::find(seen_more.begin(), seen_more.end(), b) != seen_more.end();
    if (again) runtime::raise_error(path_, err::kInvalidDataFile);
    if (seen < kShortChain) seen_here[seen] = b;
    else seen_more.push_back(b);
    ++seen;
    const uint64_t at = kMemoHeaderSize + static_cast<uint64_t>(b - 1) * kMemoBlockSize;
    Bytes block = buffer_.fetch(file_, path_, at, kMemoBlockSize);
    if (block.size() < kMemoBlockSize) runtime::raise_error(path_, err::kInvalidMemoFile);
    const size_t n = std::min(kMemoBlockText, memo.size() - filled);
    const size_t real = std::min(n, text_end(block) - 4);
    std::memcpy(memo.data() + filled, block.data() + 4, real);
    if (real) used = filled + real;
    filled += n;
    b = load_u32(block.data());
  }
  return filled == 0 ? 0 : used;
}

}  // namespace kx::storage
