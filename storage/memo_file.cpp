#include "storage/memo_file.h"

#include <algorithm>
#include <cstdio>
#include <bit>
#include <cstring>

#include "storage/declaration.h"

namespace kx::storage {

namespace err = runtime::err;

Status MemoFile::open(const std::string& path, platform::Access access) {
  path_ = path;
  buffer_.reset();
  if (auto e = file_.open(path, access, platform::Share::kDenyWrite); e.failed()) {
    if (e.code == platform::kDosFileNotFound) return open_failure(err::kMemoFileNotFound, path, "is missing", e);
    return open_failure(e.code, path, "cannot be opened", e);
  }
  uint8_t header[kMemoHeaderSize];
  size_t got = 0;
  if (auto e = file_.read_at(0, header, sizeof header, got); e.failed()) return dos_failure(path, e);
  if (got < kMemoHeaderSize || load_u16(header) != kMemoSignature) {
    static_cast<void>(file_.close());
    if (got < kMemoHeaderSize)
      return reported(err::kInvalidMemoFile, path, "the header is cut short: " + std::to_string(got) + " of 6 bytes");
    char found[8];
    std::snprintf(found, sizeof found, "0x%04X", load_u16(header));
    return reported(err::kInvalidMemoFile, path, std::string("signature ") + found + ", not 0x334D: not a memo file");
  }
  return {};
}

platform::DosError MemoFile::close() {
  buffer_.reset();
  if (!file_.is_open()) return {};
  return file_.close();
}

namespace {

// The end of a block's text: its trailing zero bytes, down to byte 4, read as blanks. The
// scan goes by words; the last byte of the last non-zero word is found from its zero bits.
size_t text_end(Bytes block) {
  size_t end = block.size();
  auto word = [&](size_t at) {
    uint64_t w;
    std::memcpy(&w, block.data() + at, 8);
    return w;
  };
  while (end >= 4 + 32 && (word(end - 8) | word(end - 16) | word(end - 24) | word(end - 32)) == 0) end -= 32;
  while (end >= 4 + 8 && word(end - 8) == 0) end -= 8;
  if constexpr (std::endian::native == std::endian::little) {
    if (end >= 4 + 8) return end - static_cast<size_t>(std::countl_zero(word(end - 8))) / 8;
  }
  while (end > 4 && block[end - 1] == 0) --end;
  return end;
}

}  // namespace

bool MemoFile::block_failed(uint32_t b, uint32_t first) {
  if (buffer_.failure().failed()) {
    fault_ = dos_failure(path_, buffer_.failure());
  } else {
    fault_ = fatal(err::kInvalidMemoFile, path_,
                   "memo block " + std::to_string(b) + " lies past the end of the file" +
                       (b == first ? "" : " (in the chain from block " + std::to_string(first) + ")"));
  }
  return false;
}

template <class Take>
bool MemoFile::walk(uint32_t first, size_t length, Take take) {
  // Block after block until the field is full or a block names no next one. Every block
  // fills up to 252 bytes of the field, so the walk ends after at most length / 252 + 1
  // blocks, whatever the links say: a chain that comes back to one of its own blocks
  // is read like any other.
  size_t filled = 0;
  for (uint32_t b = first; b != 0 && filled < length;) {
    const uint64_t at = kMemoHeaderSize + static_cast<uint64_t>(b - 1) * kMemoBlockSize;
    Bytes block = buffer_.fetch(file_, at, kMemoBlockSize);
    if (block.size() < kMemoBlockSize) return block_failed(b, first);
    const size_t n = std::min(kMemoBlockText, length - filled);
    take(block, filled, n);
    filled += n;
    b = load_u32(block.data());
  }
  return true;
}

bool MemoFile::check(uint32_t first, size_t length) {
  return walk(first, length, [](Bytes, size_t, size_t) {});
}

bool MemoFile::read_chain(uint32_t first, std::span<char> memo, size_t& used) {
  // Only what was not blank before and is not text now is blanked: [0, blank_from) may
  // hold old text, the rest of memo is blank already.
  const size_t blank_from = std::min(used, memo.size());
  auto blank = [&](size_t from, size_t to) {
    to = std::min(to, blank_from);
    if (from < to) std::memset(memo.data() + from, ' ', to - from);
  };
  size_t filled = 0;
  size_t text = 0;  // memo is blank from here on once the walk ends
  const bool read = walk(first, memo.size(), [&](Bytes block, size_t at, size_t n) {
    const size_t real = std::min(n, text_end(block) - 4);
    copy_words(memo.data() + at, block.data() + 4, real);
    blank(at + real, at + n);
    if (real) text = at + real;
    filled = at + n;
  });
  if (!read) return false;
  blank(filled, memo.size());
  used = text;
  return true;
}

}  // namespace kx::storage
