/*
 * Collects stream output in a block, writes it to a file descriptor, and puts such a writer behind
 * std::cout for as long as a StandardOutput lives. By block, the stream fills the put area
 * directly; by line there is no put area, so all text comes through overflow or xsputn and held_
 * counts it. The first write error is kept for good and refuses whatever follows.
 */
#include "tools/common/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

#include "platform/file.h"

namespace kx::tools {

FdWriter::FdWriter(int fd, size_t block, bool by_line)
    : fd_(fd), block_(std::max<size_t>(block, 1)), by_line_(by_line) {
  if (!by_line_) setp(block_.data(), block_.data() + block_.size());
}

FdWriter::~FdWriter() { drain(); }

bool FdWriter::drain() {
  if (error_ != 0) return false;
  const size_t held = by_line_ ? held_ : static_cast<size_t>(pptr() - pbase());
  // The count is reset before the write, so text whose write failed is not sent a second time, not
  // even by the destructor.
  held_ = 0;
  if (!by_line_) setp(block_.data(), block_.data() + block_.size());
  if (held > 0) error_ = platform::write_fd(fd_, block_.data(), held);
  if (error_ != 0) {
    // Nothing more is taken: every later write overflows and fails at once.
    setp(nullptr, nullptr);
    return false;
  }
  return true;
}

bool FdWriter::put(const char* s, size_t n) {
  const bool line_ends = std::memchr(s, '\n', n) != nullptr;
  while (n > 0) {
    if (held_ == block_.size() && !drain()) return false;
    const size_t take = std::min(n, block_.size() - held_);
    std::memcpy(block_.data() + held_, s, take);
    held_ += take;
    s += take;
    n -= take;
  }
  // One line end anywhere sends all that is held, the unfinished tail included: "d\ne" goes out
  // whole.
  return !line_ends || drain();
}

FdWriter::int_type FdWriter::overflow(int_type c) {
  if (error_ != 0) return traits_type::eof();
  // An end-of-file argument carries no character and only asks for a drain; not_eof gives a result
  // that cannot be mistaken for failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return drain() ? traits_type::not_eof(c) : traits_type::eof();
  const char ch = traits_type::to_char_type(c);
  if (by_line_) return put(&ch, 1) ? c : traits_type::eof();
  if (!drain()) return traits_type::eof();
  *pptr() = ch;
  pbump(1);
  return c;
}

std::streamsize FdWriter::xsputn(const char* s, std::streamsize n) {
  if (error_ != 0 || n <= 0) return 0;
  const size_t size = static_cast<size_t>(n);
  if (by_line_) return put(s, size) ? n : 0;
  if (size <= static_cast<size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(size));
    return n;
  }
  // Held text goes first to keep the order. With a block of 16 holding 10, another 10 do not fit:
  // the block is drained and they are copied in, while 16 or more would be written directly.
  if (!drain()) return 0;
  if (size < block_.size()) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(size));
    return n;
  }
  // Text as large as the block goes out as it stands.
  error_ = platform::write_fd(fd_, s, size);
  if (error_ != 0) {
    setp(nullptr, nullptr);
    return 0;
  }
  return n;
}

int FdWriter::sync() { return drain() ? 0 : -1; }

StandardOutput::StandardOutput(std::string tool)
    : tool_(std::move(tool)),
      writer_(STDOUT_FILENO, FdWriter::kBlock, ::isatty(STDOUT_FILENO) == 1),
      previous_(std::cout.rdbuf(&writer_)) {}

StandardOutput::~StandardOutput() {
  // The flush has to come while cout still points at the writer; the old buffer is then put back
  // because cout outlives this object.
  std::cout.flush();
  std::cout.rdbuf(previous_);
}

bool StandardOutput::failed() const { return writer_.error() != 0 || !std::cout; }

bool StandardOutput::finish() {
  std::cout.flush();
  if (!failed()) return true;
  if (!told_) {
    told_ = true;
    // A stream that failed with no write refused (never seen) has no reason of its own.
    const int reason = writer_.error() != 0 ? writer_.error() : EIO;
    std::cerr << tool_ << ": cannot write the output: " << std::strerror(reason) << "\n";
  }
  return false;
}

// A failed output replaces the tool's own status, whatever that was.
int StandardOutput::exit_status(int status, int failure) { return finish() ? status : failure; }

}  // namespace kx::tools
