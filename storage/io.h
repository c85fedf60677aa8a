// What the catalog readers share: their error values (the fatal DOS error of a failed
// seek, read or write among them), and a read-ahead buffer over a file.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "platform/file.h"
#include "runtime/errors.h"
#include "storage/codec.h"

namespace kx::storage {

using runtime::Status;

// A reported error: the operation ends with it, the program goes on.
Status reported(int code, std::string context, std::string reason = {});
// A fatal error: the program would end with the error report.
Status fatal(int code, std::string context, std::string reason = {});
// A failed open of path: reported, its number code, with the DOS error e.
Status open_failure(int code, const std::string& path, std::string reason, platform::DosError e);
// A DOS failure of a seek, read or write: fatal, naming the file's full path (the report
// adds " :" and the extended error), the number the DOS error code.
Status dos_failure(const std::string& path, platform::DosError e);

// Reads a file through a buffer of large windows. Only for files that nobody writes while
// they are open (the catalogs are held with writers locked out).
//
// A fetch inside the window is served from memory; any other fetch reads a new window from
// its own offset (at least n bytes, so a record or block that straddles the end of the old
// window comes whole from the new one). A window starts at a multiple of the page size
// in the file and in memory: the kernel copies a page-cache page into a buffer that sits
// a few bytes past the same place in a page many times slower (the loads and stores alias). Sequential reading thus costs one read call per
// window instead of one per record or memo block. Where the file ends, the window is short
// and so is the span returned: the caller sees exactly the bytes the file holds at that
// offset, as with a read of its own, and reports a record or block cut short at the very
// record being read. A DOS failure of the read gives no bytes, and failure() says so.
class ReadAhead {
 public:
  explicit ReadAhead(size_t chunk) : chunk_(chunk) {}
  // The bytes [offset, offset + n) of the file, fewer when the file ends first, none when
  // the read failed (failure() then gives the DOS error). The span stays valid until the
  // next call.
  Bytes fetch(platform::File& file, uint64_t offset, size_t n) {
    if (offset >= start_ && offset - start_ <= length_ && length_ - (offset - start_) >= n)
      return Bytes(buffer_.get() + (offset - start_), n);
    return refill(file, offset, n);
  }
  // The DOS error of the last window read, if it failed (cleared by the next read).
  platform::DosError failure() const { return failure_; }
  // The bytes the window holds from offset to its end; none when it does not hold offset.
  // Reads nothing. The span stays valid until the next fetch or reset.
  Bytes held_from(uint64_t offset) const {
    if (offset < start_ || offset - start_ >= length_) return {};
    return Bytes(buffer_.get() + (offset - start_), length_ - (offset - start_));
  }
  void reset() { length_ = 0; }
  // The bytes a new window reads (at least those asked for): large for reading in order,
  // a page for fetches spread over the file, where a large window is read for nothing.
  void set_window(size_t bytes) { chunk_ = bytes; }
  size_t window() const { return chunk_; }

 private:
  static constexpr size_t kPage = 4096;
  struct PageFree {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kPage}); }
  };
  Bytes refill(platform::File& file, uint64_t offset, size_t n);
  size_t chunk_;
  std::unique_ptr<uint8_t[], PageFree> buffer_;
  size_t capacity_ = 0;
  uint64_t start_ = 0;
  size_t length_ = 0;
  platform::DosError failure_;
};

}  // namespace kx::storage
