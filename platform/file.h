// Files as the runtime sees them: DOS-style error codes, sharing modes, and hard errors.
//
// Every call returns a DosError: code 0 on success, else the DOS error code the failure
// corresponds to (2 file not found, 3 path not found, 4 too many open files, 5 access
// denied ...), with the extended error where DOS would give one (32 for a sharing
// violation). Reads may be short without an error: the caller compares the count.
//
// A hard I/O error (EIO and its kin) on a read or write of an open file is first offered
// to the hard-error handler, which may ask for the call to be repeated (Retry) or for the
// error to be returned (Fail, DOS error 83); it may also end the program by throwing.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx::platform {

struct [[nodiscard]] DosError {
  int code = 0;
  int extended = 0;
  int system = 0;  // the errno the failure came from (0 when none): for a tool's message
  bool ok() const { return code == 0; }
  bool failed() const { return code != 0; }
};

inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidHandle = 6;
inline constexpr int kDosInsufficientMemory = 8;
inline constexpr int kDosSharingViolation = 32;  // extended error with code 5
inline constexpr int kDosFailOnCritical = 83;    // the call failed after Fail in the critical-error window

DosError dos_error_from_errno(int err);

enum class Access { kRead, kReadWrite };
// kDenyWrite: others may read but not write while we hold the file (a read lock over the
// whole file); kExclusive: nobody else may lock it (a write lock); kCompat: no lock.
// The locks are open file description locks, so they hold between two Files of one
// process as between processes. An open for kReadWrite, whatever its sharing, is refused
// (5, extended 32) while another description holds a lock on the file; an open for
// kRead is refused only by an exclusive holder.
enum class Share { kCompat, kDenyWrite, kExclusive };

enum class FileOp { kOpen, kRead, kWrite, kSeek, kClose };

struct HardError {
  char drive = 'C';
  bool writing = false;
  int code = 0x0C;  // DOS critical-error code: 2 not ready, 0x0C general failure ...
  std::string device;  // empty for a disk; an 8-character device name otherwise
  std::string path;
  bool memory_image = false;  // a non-disk error of a block device: its allocation table image is bad
};
enum class HardErrorAction { kRetry, kFail, kIgnore };
using HardErrorHandler = std::function<HardErrorAction(const HardError&)>;

// What an injected failure does to the first system call of the file call it hits: fails
// it with err, lets it move at most half the bytes asked for (at least one), or has it
// move none (a read then finds the end of the file there).
struct InjectedFault {
  int err = 0;
  bool short_transfer = false;
  bool end_of_file = false;
  explicit operator bool() const { return err != 0 || short_transfer || end_of_file; }
};

// The file layer's state for one run or one catalog: the hard-error handler and the
// failures a test has injected. A File takes the context of the innermost live
// FileContextScope of the thread that opens it (a runtime makes its own current for its
// run; the storage layer opens a catalog's files under its env's, storage/file_env.h) and
// keeps it: its reads, writes and close use that context on whichever thread makes them.
// With none, nothing is injected and a hard error fails at once. One context may so serve
// several threads at once (the workers of a parallel scan, each reading through a handle
// of its own): the injections and the counts are shared, and the calls of all those
// threads count in the order they come.
class FileContext {
 public:
  FileContext() = default;
  FileContext(const FileContext&) = delete;
  FileContext& operator=(const FileContext&) = delete;

  // Installs the handler (the runtime's critical-error window); an empty handler fails at
  // once.
  void set_hard_error_handler(HardErrorHandler handler) { handler_ = std::move(handler); }

  // Test seam: the nth call (1 = the next one) of op from now on fails with errno err,
  // for `times` calls in a row. A call is one open (or create), one read_at, one write_at
  // or append (a retried call counts again), one close. Every call counts against every
  // injection of its kind. The errno is what the call's first system call returns, so the
  // call goes on as it would after that system call failed: EINTR is retried, EIO on kRead
  // or kWrite goes through the hard-error handler.
  void inject_failure(FileOp op, int nth, int err, int times = 1);
  // The nth read_at (kRead) or write_at/append (kWrite) from now on gets a short transfer
  // from its first system call, as a signal or a full pipe may give.
  void inject_short_transfer(FileOp op, int nth, int times = 1);
  // The nth read_at from now on finds the end of the file at once, as a file another
  // program has just cut short would: it returns fewer bytes than asked for, no error.
  void inject_end_of_file(int nth, int times = 1);
  void clear_injected_failures();

  // Test seam: counts the calls of each op from now on (zero first), for a reference run
  // that finds how many calls there are to fail.
  void count_calls();
  uint64_t calls(FileOp op) const;

  // For the file calls: counts one call of op against the injections and returns what its
  // first system call is to do; offers a hard error to the handler. Costs one relaxed load
  // while nothing is injected or counted.
  InjectedFault take_injected(FileOp op) {
    return armed_.load(std::memory_order_relaxed) ? take_armed(op) : InjectedFault{};
  }
  HardErrorAction offer(const HardError& e) const { return handler_ ? handler_(e) : HardErrorAction::kFail; }

 private:
  static constexpr size_t kOps = 5;
  struct Injection {
    FileOp op;
    int countdown;  // calls to let pass before failing
    InjectedFault fault;
    int times;
  };
  InjectedFault take_armed(FileOp op);
  void rearm() { armed_.store(counting_ || !injections_.empty(), std::memory_order_relaxed); }

  HardErrorHandler handler_;
  mutable std::mutex mutex_;  // the injections and counts, for the threads sharing them
  std::vector<Injection> injections_;
  bool counting_ = false;
  std::array<uint64_t, kOps> calls_{};
  std::atomic<bool> armed_{false};
};

// Makes a context current for its lifetime; the one current before comes back after. A
// null context makes none current (for a worker handed the caller's, which had none).
class FileContextScope {
 public:
  explicit FileContextScope(FileContext& context) : FileContextScope(&context) {}
  explicit FileContextScope(FileContext* context);
  ~FileContextScope();
  FileContextScope(const FileContextScope&) = delete;
  FileContextScope& operator=(const FileContextScope&) = delete;

 private:
  FileContext* previous_;
};

// This thread's current context, or null when none is: to hand to a worker thread.
FileContext* current_file_context();

// The current context: the innermost live scope's. Throws std::logic_error when there is
// none (setting a handler or an injection outside any run is a mistake).
FileContext& file_context();

// The same operations on the current context.
void set_hard_error_handler(HardErrorHandler handler);
void inject_failure(FileOp op, int nth, int err, int times = 1);
void clear_injected_failures();

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file. When the name is not found as written, a file whose name
  // matches it without regard to letter case is opened instead (each path component).
  // Fails with 2 when the file is missing from an existing directory, 3 when the
  // directory is missing, 5 for a directory or a file the access is not allowed on, and
  // 5 with extended 32 on a sharing conflict. It never waits: a FIFO or a device opens at
  // once (regular() tells it apart) and its reads do not wait for data.
  DosError open(const std::string& path, Access access, Share share);
  // Opens for appending, creating the file when it is missing. A symbolic link there is
  // not followed: the open fails (system error ELOOP, DOS error 3). It never waits: a FIFO
  // that no program reads fails the open (ENXIO), and a write it cannot take at once fails
  // (EAGAIN).
  DosError open_append(const std::string& path);
  // Creates a new file for writing. An entry standing at path (a file, or a link that may
  // point anywhere) is removed first, never written through; a directory there fails with 5.
  DosError create(const std::string& path);
  // Creates a file for writing that has no name yet: nothing appears in path's directory,
  // and the file is gone when it is closed (or the program ends) without give_name(). path
  // is the name give_name() gives it. Where the file system has no unnamed files, a fresh
  // name beside path is made and removed at once.
  DosError create_unnamed(const std::string& path);
  // Gives the file made by create_unnamed() its name (an entry standing there is replaced,
  // never written through); writing goes on. Where the file cannot be linked in, its bytes
  // are copied to a new file under the name.
  DosError give_name();

  // Reads up to n bytes; got < n without an error at the end of the file (or when the
  // hard-error handler chose Ignore).
  DosError read_at(uint64_t offset, void* buf, size_t n, size_t& got);
  DosError write_at(uint64_t offset, const void* buf, size_t n);
  DosError append(const void* buf, size_t n);
  DosError sync();
  DosError size(uint64_t& out) const;
  DosError close();

  bool is_open() const { return fd_ >= 0; }
  int handle() const { return fd_; }
  // The path that was opened (after any letter-case fallback).
  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }
  // The open entry is a regular file (not a FIFO, a device or a socket).
  bool regular() const { return regular_; }
  // Made by create_unnamed() and not yet named.
  bool unnamed() const { return unnamed_; }

 private:
  DosError copy_to_name();

  int fd_ = -1;
  bool read_only_ = false;
  bool regular_ = false;
  bool unnamed_ = false;
  std::string path_;
  FileContext* context_ = nullptr;  // the opener's: its injections and hard-error handler
};

// The path of an existing file or directory matching path without regard to letter case
// (the path itself when it exists as written, or when nothing matches).
std::string resolve_case(const std::string& path);
bool file_exists(const std::string& path);  // an existing entry that is not a directory
bool is_directory(const std::string& path);
// The absolute form of path, "." and ".." components resolved textually.
std::string absolute_path(const std::string& path);

// The system calls on a descriptor, for code that works with one directly (locks, syncs,
// a folder's descriptor): a call a signal interrupts is made again.
// open(2): the descriptor, or -1 with errno.
int open_fd(const std::string& path, int flags, unsigned mode = 0);
// fsync(2): 0, or the errno of the failure.
int sync_fd(int fd);
// close(2): 0, or the errno of the failure. An interrupted close is no failure: the
// descriptor is closed all the same, and closing it again could close another one.
int close_fd(int fd);
// write(2) of all size bytes at data: an interrupted write is made again, a short one
// carried on from where it stopped. 0, or the errno of the write that failed.
int write_fd(int fd, const char* data, size_t size);
// Whether descriptors a and b are open on one file (both open, same device and inode).
bool same_open_file(int a, int b);
// Whether path names the file open on fd: a file put under that name since it was opened
// (a new edition renamed over it) does not. follow_links: a link at path counts as the file
// it points to; otherwise a link there never names fd's file.
bool names_open_file(const std::string& path, int fd, bool follow_links = true);

// Whole files for the command-line tools, which report a failure with the path and the
// reason instead of a DOS code.

// The largest file read_whole_file() takes.
inline constexpr size_t kMaxWholeFile = size_t{256} << 20;

// Reads all of a regular file or a pipe into out. False with the reason in why ("Is a
// directory", "No such file or directory", "is not a regular file", "is larger than ...")
// when path is anything else, cannot be opened or read, or holds more than max_bytes.
bool read_whole_file(const std::string& path, std::string& out, std::string& why,
                     size_t max_bytes = kMaxWholeFile);

// As read_whole_file, for a file that must be a regular one: a FIFO, a pipe or a device is
// refused at once ("is not a regular file"), never waited on.
bool read_regular_file(const std::string& path, std::string& out, std::string& why,
                       size_t max_bytes = kMaxWholeFile);

// Puts bytes at path as a new file: written to a fresh file beside it, then renamed over
// it, so that path holds either its old contents or all the new ones. False with the reason
// in why when path is a directory or the file cannot be written; nothing is left behind.
bool replace_file(const std::string& path, std::string_view bytes, std::string& why);

}  // namespace kx::platform
