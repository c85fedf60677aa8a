// The memo file beside a data file: a 6-byte header, then 256-byte blocks each holding the
// number of the next block of the same memo and 252 bytes of text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "platform/file.h"
#include "storage/io.h"

namespace kx::storage {

class MemoFile {
 public:
  static constexpr size_t kWindow = 512 * 1024;  // bytes read ahead at a time
  MemoFile() : buffer_(kWindow) {}
  // Opens the memo file with the data file's access and sharing and checks its header.
  // Reported: 73 when the file does not exist, another open failure its DOS code, 60 when
  // the header is short or its signature wrong; a DOS failure reading the header is fatal.
  // The context is the memo file's path.
  Status open(const std::string& path, platform::Access access);
  platform::DosError close();
  bool is_open() const { return file_.is_open(); }
  int handle() const { return file_.handle(); }
  const std::string& path() const { return path_; }
  const std::string& opened_path() const { return file_.path(); }  // after the letter-case fallback
  // The bytes read ahead at a time (kWindow by default).
  void set_window(size_t bytes) { buffer_.set_window(bytes); }

  // Fills memo with the text of the chain starting at block first (blank when first is 0),
  // cut to memo.size(). Trailing zero bytes of a block read as blanks. memo is taken to be
  // blank from used on; used becomes the same bound for the text now there. A block that
  // the file does not hold in full (fatal 60) or a DOS failure (fatal) ends the read with
  // false, fault() naming the memo file; memo then holds part of the memo. The read ends
  // when memo is full, so a chain that comes back to one of its own blocks reads those
  // blocks again until then.
  bool read(uint32_t first, std::span<char> memo, size_t& used) {
    if (first == 0) {  // no memo: only what held text is blanked
      std::memset(memo.data(), ' ', std::min(used, memo.size()));
      used = 0;
      return true;
    }
    return read_chain(first, memo, used);
  }

  // Walks the chain starting at block first over a field of length bytes, with every check
  // that read() makes, but copies nothing: the same errors at the same block.
  bool check(uint32_t first, size_t length);
  // The error of the last read or check that failed.
  const Status& fault() const { return fault_; }

 private:
  bool read_chain(uint32_t first, std::span<char> memo, size_t& used);
  // Fetches the blocks of the chain in order, checking each, and hands each to
  // take(block, offset in the field, text bytes it fills); false at a block that fails.
  template <class Take>
  bool walk(uint32_t first, size_t length, Take take);
  bool block_failed(uint32_t block, uint32_t first);  // fault_ set; false
  platform::File file_;
  std::string path_;
  ReadAhead buffer_;
  Status fault_;
};

}  // namespace kx::storage
