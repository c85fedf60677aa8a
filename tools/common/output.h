// A tool's standard output written so that nothing it writes is lost unnoticed: by write(2)
// a block at a time, a write a signal interrupts made again and a short one carried on, and
// a write that fails said once on stderr with the system's reason and the tool's exit status
// for it. For every tool that writes its results there (kxcat, kxfind, kxhelp, kxplay).
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

namespace kx::tools {

// A stream buffer that writes to a file descriptor with platform::write_fd() (an interrupted
// write made again, a short one carried on): it holds up to block
// bytes, and text larger than what is left of the block is written without being copied.
// by_line (for a terminal): what it holds is also written at the end of each line. After a
// write fails it takes nothing more (a stream over it is then bad) and error() is the
// write's errno. The descriptor is not closed; what is held when it is destroyed is written
// out.
class FdWriter : public std::streambuf {
 public:
  static constexpr size_t kBlock = size_t{1} << 16;
  explicit FdWriter(int fd, size_t block = kBlock, bool by_line = false);
  ~FdWriter() override;
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;

  // The errno of the first write that failed; 0 while every write has been made.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool drain();  // writes out what is held; false once a write has failed
  bool put(const char* s, size_t n);  // by line: holds s, written at a line's end

  int fd_;
  std::vector<char> block_;
  // By line, every character comes through overflow() (the put area stays empty), and
  // held_ is what the block holds; otherwise the put area is the block.
  bool by_line_;
  size_t held_ = 0;
  int error_ = 0;
};

// A tool's standard output for as long as it lives: std::cout, and so everything the tool
// writes through it, goes to descriptor 1 through an FdWriter (by line when it is a
// terminal). Destroying it gives std::cout its own buffer back, after writing out what is
// held.
class StandardOutput {
 public:
  // tool: the name that starts the tool's messages ("kxfind").
  explicit StandardOutput(std::string tool);
  ~StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Whether a write has failed so far (nothing is written to find out): a command that
  // writes much stops early on it.
  bool failed() const;

  // Writes out what is held and checks that everything was written. True when it was;
  // otherwise says so on stderr, "TOOL: cannot write the output: REASON" (said once however
  // often it is asked), and false.
  bool finish();

  // The exit status of a run whose command returned status: status when all its output was
  // written (finish()), failure when it was not.
  int exit_status(int status, int failure);

 private:
  std::string tool_;
  FdWriter writer_;
  std::streambuf* previous_;
  bool told_ = false;
};

}  // namespace kx::tools
