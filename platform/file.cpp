#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <strings.h>
#include <utility>
#include <vector>

namespace kx::platform {

namespace {

thread_local constinit FileContext* current_context = nullptr;

// Counts the call against the context's injections; what its first system call is to do.
InjectedFault injected(FileContext* context, FileOp op) {
  return context ? context->take_injected(op) : InjectedFault{};
}

// Applies an injected fault to the system call about to be made: true when the call is to
// fail as though it had (errno set); else len is cut for a short transfer. Either way the
// fault is used up: it hits the first system call of a file call only.
bool fail_instead(InjectedFault& fault, size_t& len) {
  if (fault.err != 0) {
    errno = std::exchange(fault.err, 0);
    fault.short_transfer = fault.end_of_file = false;
    return true;
  }
  if (std::exchange(fault.short_transfer, false)) len = std::max<size_t>(1, len / 2);
  if (std::exchange(fault.end_of_file, false)) len = 0;
  return false;
}

// open(2), again when a signal interrupted it (an open of a FIFO or of a file on a network
// file system may wait, and a signal without SA_RESTART ends the wait with EINTR).
int open_retrying(InjectedFault fault, const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    size_t unused = 0;
    const int fd = fail_instead(fault, unused) ? -1 : ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

HardErrorAction offer_hard_error(FileContext* context, const HardError& e) {
  return context ? context->offer(e) : HardErrorAction::kFail;
}

bool is_regular_fd(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_hard(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EREMOTEIO; }

enum class IoResult { kDone, kFailed, kIgnored };

// Runs one read or write through the injections and the hard-error handler.
// attempt(fault) does the whole transfer (keeping its progress across retries), applying
// the injected fault to its first system call, and returns 0 or an errno. On kFailed,
// error holds the DOS error.
template <class Attempt>
IoResult run_io(FileContext* context, FileOp op, const std::string& path, DosError& error, Attempt attempt) {
  for (;;) {
    int err = attempt(injected(context, op));
    if (err == 0) return IoResult::kDone;
    if (!is_hard(err)) {
      error = dos_error_from_errno(err);
      return IoResult::kFailed;
    }
    HardError info;
    info.writing = op == FileOp::kWrite;
    info.code = (err == ENXIO || err == ENODEV) ? 2 : 0x0C;
    info.path = path;
    HardErrorAction action = offer_hard_error(context, info);
    if (action == HardErrorAction::kRetry) continue;
    if (action == HardErrorAction::kIgnore) return IoResult::kIgnored;
    error = {kDosFailOnCritical, kDosFailOnCritical};
    return IoResult::kFailed;
  }
}

// Writes all n bytes through write(p, len, done), which writes up to len bytes of the rest
// (done already written) and returns the count or -1 with errno.
template <class Write>
DosError write_all(FileContext* context, const std::string& path, const void* buf, size_t n, Write write) {
  const auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  DosError error;
  run_io(context, FileOp::kWrite, path, error, [&](InjectedFault fault) {
    while (done < n) {
      size_t len = n - done;
      ssize_t w = fail_instead(fault, len) ? -1 : write(p + done, len, done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += static_cast<size_t>(w);
    }
    return 0;
  });
  return error;
}

bool lock_whole(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

std::string parent_of(const std::string& p) {
  auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// The error of a failed open: a missing file is "file not found" only when its directory
// exists, else "path not found".
DosError open_error(int err, const std::string& path) {
  if (err == ENOENT && !is_directory(parent_of(path))) return {kDosPathNotFound, kDosPathNotFound};
  return dos_error_from_errno(err);
}

// Takes the lock that carries the sharing mode. Whoever opens for writing must not meet
// another description's lock (a reader denying writes, or an exclusive holder): a
// read-write open first takes a write lock, which fails while any other lock is held,
// and then keeps the lock its mode asks for. Returns false with errno set on failure.
bool take_share_lock(int fd, Access access, Share share) {
  if (access == Access::kReadWrite) {
    if (!lock_whole(fd, F_WRLCK)) return false;
    if (share == Share::kExclusive) return true;
    return lock_whole(fd, share == Share::kDenyWrite ? F_RDLCK : F_UNLCK);
  }
  // A read-only descriptor cannot hold a write lock; exclusive falls back to a read lock.
  if (share == Share::kCompat) return true;
  return lock_whole(fd, F_RDLCK);
}

}  // namespace

namespace {

DosError dos_code_of(int err) {
  switch (err) {
    case 0: return {};
    case ENOENT: return {kDosFileNotFound, kDosFileNotFound};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return {kDosPathNotFound, kDosPathNotFound};
    case EMFILE:
    case ENFILE: return {kDosTooManyOpenFiles, kDosTooManyOpenFiles};
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return {kDosAccessDenied, kDosAccessDenied};
    case EAGAIN: return {kDosAccessDenied, kDosSharingViolation};
    case EBADF: return {kDosInvalidHandle, kDosInvalidHandle};
    case ENOMEM: return {kDosInsufficientMemory, kDosInsufficientMemory};
    case ENOSPC: return {kDosAccessDenied, 39};  // disk full: no DOS code of its own below 19
    default: return {31, 31};                   // general failure
  }
}

}  // namespace

DosError dos_error_from_errno(int err) {
  DosError e = dos_code_of(err);
  if (e.failed()) e.system = err;
  return e;
}

void FileContext::inject_failure(FileOp op, int nth, int err, int times) {
  std::lock_guard lock(mutex_);
  injections_.push_back({op, nth < 1 ? 1 : nth, {err, false, false}, times < 1 ? 1 : times});
  rearm();
}

void FileContext::inject_short_transfer(FileOp op, int nth, int times) {
  std::lock_guard lock(mutex_);
  injections_.push_back({op, nth < 1 ? 1 : nth, {0, true, false}, times < 1 ? 1 : times});
  rearm();
}

void FileContext::inject_end_of_file(int nth, int times) {
  std::lock_guard lock(mutex_);
  injections_.push_back({FileOp::kRead, nth < 1 ? 1 : nth, {0, false, true}, times < 1 ? 1 : times});
  rearm();
}

void FileContext::clear_injected_failures() {
  std::lock_guard lock(mutex_);
  injections_.clear();
  rearm();
}

void FileContext::count_calls() {
  std::lock_guard lock(mutex_);
  counting_ = true;
  calls_.fill(0);
  rearm();
}

uint64_t FileContext::calls(FileOp op) const {
  std::lock_guard lock(mutex_);
  return calls_[static_cast<size_t>(op)];
}

InjectedFault FileContext::take_armed(FileOp op) {
  std::lock_guard lock(mutex_);
  if (counting_) ++calls_[static_cast<size_t>(op)];
  InjectedFault fault;
  auto& v = injections_;
  for (auto it = v.begin(); it != v.end();) {
    if (it->op != op) {
      ++it;
    } else if (it->countdown > 1) {
      --it->countdown;
      ++it;
    } else {
      if (!fault) fault = it->fault;
      it = --it->times <= 0 ? v.erase(it) : it + 1;
    }
  }
  rearm();
  return fault;
}

FileContextScope::FileContextScope(FileContext* context) : previous_(current_context) { current_context = context; }
FileContextScope::~FileContextScope() { current_context = previous_; }

FileContext* current_file_context() { return current_context; }

FileContext& file_context() {
  if (!current_context) throw std::logic_error("no file context is current");
  return *current_context;
}

void set_hard_error_handler(HardErrorHandler h) { file_context().set_hard_error_handler(std::move(h)); }
void inject_failure(FileOp op, int nth, int err, int times) { file_context().inject_failure(op, nth, err, times); }
void clear_injected_failures() { file_context().clear_injected_failures(); }

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(other.fd_), read_only_(other.read_only_), regular_(other.regular_), unnamed_(other.unnamed_),
      path_(std::move(other.path_)), context_(other.context_) {
  other.fd_ = -1;
  other.unnamed_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    read_only_ = other.read_only_;
    regular_ = other.regular_;
    unnamed_ = other.unnamed_;
    path_ = std::move(other.path_);
    context_ = other.context_;
    other.fd_ = -1;
    other.unnamed_ = false;
  }
  return *this;
}

namespace {

// A new file at path, for writing: an entry standing there is removed first and never
// written through (a link there may point anywhere), and the open refuses to follow a link
// or take over an entry that appears in between. The descriptor, or -1 with errno.
int create_new(InjectedFault fault, const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  }
  return open_retrying(fault, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

DosError File::open(const std::string& path, Access access, Share share) {
  if (fd_ >= 0) static_cast<void>(close());  // the file given up: its close error changes nothing
  context_ = current_context;
  const InjectedFault fault = injected(context_, FileOp::kOpen);
  std::string actual = resolve_case(path);
  if (is_directory(actual)) return {kDosAccessDenied, kDosAccessDenied};
  // Without O_NONBLOCK, opening a FIFO waits for its other end, perhaps for ever.
  int flags = (access == Access::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  int fd = open_retrying(fault, actual.c_str(), flags);
  if (fd < 0) return open_error(errno, actual);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return dos_error_from_errno(err);
  }
  // A regular file reads as usual; anything else keeps O_NONBLOCK, so its reads never wait.
  const bool regular = S_ISREG(st.st_mode);
  if (regular) static_cast<void>(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK));
  if (!take_share_lock(fd, access, share)) {
    int err = errno;
    ::close(fd);
    if (err == EAGAIN || err == EACCES) return {kDosAccessDenied, kDosSharingViolation};
    return dos_error_from_errno(err);
  }
  fd_ = fd;
  read_only_ = access == Access::kRead;
  regular_ = regular;
  path_ = actual;
  return {};
}

DosError File::open_append(const std::string& path) {
  if (fd_ >= 0) static_cast<void>(close());  // the file given up: its close error changes nothing
  context_ = current_context;
  const InjectedFault fault = injected(context_, FileOp::kOpen);
  std::string actual = resolve_case(path);
  // Never through a symbolic link: one planted there would have us write where it points.
  // Never waiting either: with O_NONBLOCK the open of a FIFO that no program reads fails at
  // once (ENXIO), and a write it cannot take fails instead of waiting (EAGAIN).
  int fd = open_retrying(fault, actual.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return open_error(errno, actual);
  fd_ = fd;
  read_only_ = false;
  regular_ = is_regular_fd(fd);
  path_ = actual;
  return {};
}

DosError File::create(const std::string& path) {
  if (fd_ >= 0) static_cast<void>(close());  // the file given up: its close error changes nothing
  context_ = current_context;
  const InjectedFault fault = injected(context_, FileOp::kOpen);
  int fd = create_new(fault, path);
  if (fd < 0) return open_error(errno, path);
  fd_ = fd;
  read_only_ = false;
  regular_ = is_regular_fd(fd);
  path_ = path;
  return {};
}

DosError File::create_unnamed(const std::string& path) {
  if (fd_ >= 0) static_cast<void>(close());
  context_ = current_context;
  const InjectedFault fault = injected(context_, FileOp::kOpen);
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open_retrying(fault, dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string scratch = path + ".XXXXXX";
    fd = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(scratch.c_str());
  }
  if (fd < 0) return open_error(errno, path);
  fd_ = fd;
  read_only_ = false;
  regular_ = true;
  unnamed_ = true;
  path_ = path;
  return {};
}

DosError File::copy_to_name() {
  const int to = create_new({}, path_);
  if (to < 0) return open_error(errno, path_);
  std::vector<char> buf(size_t{1} << 20);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd_, buf.data(), buf.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int err = got < 0 ? errno : 0;
      if (err) {
        ::close(to);
        ::unlink(path_.c_str());
        return dos_error_from_errno(err);
      }
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::pwrite(to, buf.data() + done, static_cast<size_t>(got - done), at + done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        const int err = errno;
        ::close(to);
        ::unlink(path_.c_str());
        return dos_error_from_errno(err);
      }
      done += put;
    }
    at += got;
  }
  ::close(fd_);
  fd_ = to;
  unnamed_ = false;
  return {};
}

DosError File::give_name() {
  if (fd_ < 0) return {kDosInvalidHandle, kDosInvalidHandle};
  if (!unnamed_) return {};
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      unnamed_ = false;
      return {};
    }
    if (errno != EEXIST || ::unlink(path_.c_str()) != 0) break;
  }
  // A file system or a process without the link (no /proc, a fallback file already
  // removed): its bytes go to the name.
  return copy_to_name();
}

DosError File::read_at(uint64_t offset, void* buf, size_t n, size_t& got) {
  got = 0;
  if (fd_ < 0) return {kDosInvalidHandle, kDosInvalidHandle};
  auto* p = static_cast<char*>(buf);
  DosError error;
  // An ignored hard error ends the read where it stood: the caller sees a short count.
  run_io(context_, FileOp::kRead, path_, error, [&](InjectedFault fault) {
    while (got < n) {
      size_t len = n - got;
      ssize_t r = fail_instead(fault, len) ? -1 : ::pread(fd_, p + got, len, static_cast<off_t>(offset + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (r == 0) break;  // end of file: a short read
      got += static_cast<size_t>(r);
    }
    return 0;
  });
  return error;
}

DosError File::write_at(uint64_t offset, const void* buf, size_t n) {
  if (fd_ < 0) return {kDosInvalidHandle, kDosInvalidHandle};
  if (read_only_) return {kDosAccessDenied, kDosAccessDenied};
  return write_all(context_, path_, buf, n, [&](const char* p, size_t len, size_t done) {
    return ::pwrite(fd_, p, len, static_cast<off_t>(offset + done));
  });
}

DosError File::append(const void* buf, size_t n) {
  if (fd_ < 0) return {kDosInvalidHandle, kDosInvalidHandle};
  if (read_only_) return {kDosAccessDenied, kDosAccessDenied};
  return write_all(context_, path_, buf, n, [&](const char* p, size_t len, size_t) { return ::write(fd_, p, len); });
}

DosError File::sync() {
  if (fd_ < 0) return {kDosInvalidHandle, kDosInvalidHandle};
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return dos_error_from_errno(errno);
  return {};
}

DosError File::size(uint64_t& out) const {
  out = 0;
  if (fd_ < 0) return {kDosInvalidHandle, kDosInvalidHandle};
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return dos_error_from_errno(errno);
  out = static_cast<uint64_t>(st.st_size);
  return {};
}

DosError File::close() {
  if (fd_ < 0) return {kDosInvalidHandle, kDosInvalidHandle};
  int fd = fd_;
  fd_ = -1;
  if (const InjectedFault fault = injected(context_, FileOp::kClose); fault.err != 0) {
    ::close(fd);
    // Linux frees the descriptor whatever close() returns: EINTR leaves nothing to do again.
    return fault.err == EINTR ? DosError{} : dos_error_from_errno(fault.err);
  }
  if (const int e = close_fd(fd); e != 0) return dos_error_from_errno(e);
  return {};
}

std::string resolve_case(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) == 0) return path;
  std::string dir = parent_of(path);
  std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (base.empty()) return path;
  std::string real_dir = dir == "." || dir == "/" ? dir : resolve_case(dir);
  DIR* d = ::opendir(real_dir.c_str());
  if (!d) return path;
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, base.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  if (found.empty()) return path;
  if (dir == "." && path.find('/') == std::string::npos) return found;
  return (real_dir == "/" ? std::string("/") : real_dir + "/") + found;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(resolve_case(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolute_path(const std::string& path) {
  std::string full;
  if (!path.empty() && path[0] == '/') {
    full = path;
  } else {
    char buf[4096];
    full = ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
    full += "/" + path;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

namespace {

// read_whole_file and read_regular_file: pipes_too lets a FIFO or pipe be read to its end
// (the open then waits for a writer, as a pipe's reader should).
bool read_whole(const std::string& path, std::string& out, std::string& why, size_t max_bytes, bool pipes_too) {
  out.clear();
  const int fd = open_retrying({}, path.c_str(), O_RDONLY | O_CLOEXEC | (pipes_too ? 0 : O_NONBLOCK));
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  auto fail = [&](std::string reason) {
    why = std::move(reason);
    out.clear();
    ::close(fd);
    return false;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode) && !(pipes_too && S_ISFIFO(st.st_mode))) return fail("is not a regular file");
  if (!pipes_too && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return fail(std::strerror(errno));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_bytes)
      return fail("is larger than " + std::to_string(max_bytes) + " bytes");
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

int open_fd(const std::string& path, int flags, unsigned mode) {
  return open_retrying({}, path.c_str(), flags, static_cast<mode_t>(mode));
}

int sync_fd(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int close_fd(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

int write_fd(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing of a non-empty buffer would be made again for ever.
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

bool same_open_file(int a, int b) {
  struct stat sa {}, sb {};
  return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool names_open_file(const std::string& path, int fd, bool follow_links) {
  struct stat opened {}, named {};
  const int got = follow_links ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named);
  return fd >= 0 && ::fstat(fd, &opened) == 0 && got == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

bool read_whole_file(const std::string& path, std::string& out, std::string& why, size_t max_bytes) {
  return read_whole(path, out, why, max_bytes, true);
}

bool read_regular_file(const std::string& path, std::string& out, std::string& why, size_t max_bytes) {
  return read_whole(path, out, why, max_bytes, false);
}

bool replace_file(const std::string& path, std::string_view bytes, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
    return false;
  }
  // A name of our own beside the target; O_EXCL never takes over an existing entry.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = open_retrying({}, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  auto fail = [&](int err) {
    why = std::strerror(err);
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<size_t>(n);
  }
  if (const int e = sync_fd(fd); e != 0) return fail(e);
  const int closed = close_fd(fd);
  fd = -1;
  if (closed != 0) return fail(closed);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return true;
}

}  // namespace kx::platform
