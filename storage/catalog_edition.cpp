#include "storage/catalog_edition.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/file.h"

namespace kx::storage {

namespace {

// A lock not had for a reason in words (the other holder's refusal is a sharing violation).
runtime::Status refused(std::string context, std::string reason) {
  return {runtime::err::kSuppliedMessage, std::move(context), std::move(reason)};
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::atomic<int> default_wait{5000};

// This process as the lock file names it: "pid 1234: kxcat build ac AC.csv data".
std::string this_process() {
  std::string command;
  if (const int fd = platform::open_fd("/proc/self/cmdline", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buf[512];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    platform::close_fd(fd);
    for (ssize_t i = 0; i < got; ++i) command += buf[i] == '\0' ? ' ' : buf[i];
    while (!command.empty() && command.back() == ' ') command.pop_back();
  }
  std::string out = "pid " + std::to_string(::getpid());
  if (!command.empty()) out += ": " + command;
  return out;
}

// Who holds the lock on fd, as its holder wrote it ("" when nothing can be read).
std::string holder_of(int fd) {
  char buf[600];
  const ssize_t got = ::pread(fd, buf, sizeof buf - 1, 0);
  if (got <= 0) return {};
  std::string text(buf, static_cast<size_t>(got));
  if (const size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

int set_lock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &fl);
}

// The kind of lock another description holds on fd (F_UNLCK when none).
short conflicting(int fd, short wanted) {
  struct flock fl {};
  fl.l_type = wanted;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return F_UNLCK;
  return fl.l_type;
}

int open_folder(const std::string& dir) { return platform::open_fd(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void sleep_ms(int ms) {
  struct timespec ts {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

CatalogEdition::CatalogEdition(std::string dir, std::string tag)
    : dir_(dir.empty() ? std::string(".") : std::move(dir)), tag_(std::move(tag)) {}

CatalogEdition CatalogEdition::of_data_file(const std::string& data_path) {
  const size_t slash = data_path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : data_path.substr(0, slash);
  std::string name = slash == std::string::npos ? data_path : data_path.substr(slash + 1);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  return CatalogEdition(std::move(dir), std::move(name));
}

const std::vector<std::string>& CatalogEdition::extensions() {
  static const std::vector<std::string> order = {"DAT", "MEM", "K01"};
  return order;
}

std::string CatalogEdition::final_path(std::string_view ext) const {
  return dir_ + "/" + tag_ + "." + std::string(ext);
}
std::string CatalogEdition::temp_path(std::string_view ext) const {
  return dir_ + "/." + tag_ + "." + std::string(ext) + ".tmp";
}
std::string CatalogEdition::aside_path(std::string_view ext) const {
  return dir_ + "/." + tag_ + "." + std::string(ext) + ".old";
}
std::string CatalogEdition::journal_path() const { return dir_ + "/." + tag_ + ".journal"; }
std::string CatalogEdition::lock_path() const { return dir_ + "/." + tag_ + ".lock"; }

bool CatalogEdition::journal_stands() const { return exists(journal_path()); }

bool CatalogEdition::interrupted() const { return journal_stands() && !exists(final_path("DAT")); }

std::string CatalogEdition::interrupted_message() const {
  return "an interrupted build of " + tag_ + ".DAT: run kxcat build again (or kxcat check " + final_path("DAT") + ")";
}

EditionLock::~EditionLock() { release(); }

int EditionLock::default_wait_ms() { return default_wait.load(); }
void EditionLock::set_default_wait_ms(int ms) { default_wait.store(ms); }

runtime::Status EditionLock::lock_exclusive(const CatalogEdition& edition, int wait_ms) {
  release();
  const std::string path = edition.lock_path();
  constexpr int kStep = 20;
  for (int waited = 0;;) {
    const int fd = platform::open_fd(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      return refused(path, path + ": the build lock cannot be made: " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return refused(path, path + ": the build lock cannot be taken: " + std::strerror(err));
    }
    // Removed by its holder as it let go, between the open and now: the name again.
    if (S_ISREG(st.st_mode) && st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    // Its holder's name is written into it: a file that is also named elsewhere (a hard link
    // planted there) is not written.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
      ::close(fd);
      return refused(path, path + ": the build lock is not a file of its own (not a regular file, or one with other names)");
    }
    if (set_lock(fd, F_WRLCK) == 0) {
      // A holder removes the file before it lets go: a lock taken on a file no longer under
      // the name locks nothing, and the name is tried again.
      if (!platform::names_open_file(path, fd, false)) {
        ::close(fd);
        continue;
      }
      // A holder's name that cannot be written leaves the lock held all the same.
      const std::string me = this_process() + "\n";
      if (::ftruncate(fd, 0) == 0) static_cast<void>(platform::write_fd(fd, me.data(), me.size()));
      fd_ = fd;
      path_ = path;
      folder_ = edition.dir();
      return {};
    }
    const int err = errno;
    if (err != EAGAIN && err != EACCES) {
      ::close(fd);
      return refused(path, path + ": the build lock cannot be taken: " + std::strerror(err));
    }
    if (waited >= wait_ms) {
      const std::string holder = conflicting(fd, F_WRLCK) == F_UNLCK ? std::string() : holder_of(fd);
      ::close(fd);
      const std::string secs = std::to_string((waited + 999) / 1000);
      return {runtime::err::kSharingViolation, path,
              path + ": another program (" + (holder.empty() ? std::string("not named") : holder) +
                  ") holds the build lock of " + edition.tag() + ".DAT in " + edition.dir() + " (waited " + secs +
                  (secs == "1" ? " second" : " seconds") + ")"};
    }
    ::close(fd);
    sleep_ms(kStep);
    waited += kStep;
  }
}

EditionLock::Shared EditionLock::try_lock_shared(const CatalogEdition& edition) {
  release();
  const int fd = open_folder(edition.dir());
  if (fd < 0) return Shared::kUnavailable;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Shared::kBusy : Shared::kUnavailable;
  }
  folder_fd_ = fd;
  return Shared::kHeld;
}

runtime::Status EditionLock::lock_renames(int wait_ms) {
  if (fd_ < 0) return refused({}, "the build lock is not held");
  unlock_renames();
  folder_fd_ = open_folder(folder_);
  if (folder_fd_ < 0) return refused(folder_, folder_ + ": cannot be opened: " + std::strerror(errno));
  constexpr int kStep = 5;
  for (int waited = 0; ::flock(folder_fd_, LOCK_EX | LOCK_NB) != 0; waited += kStep) {
    if (errno != EWOULDBLOCK || waited >= wait_ms) {
      const std::string secs = std::to_string((waited + 999) / 1000);
      unlock_renames();
      return {runtime::err::kSharingViolation, folder_,
              folder_ + ": a program reading the catalog keeps its files from being put in place (waited " + secs +
                  (secs == "1" ? " second)" : " seconds)")};
    }
    sleep_ms(kStep);
  }
  return {};
}

void EditionLock::unlock_renames() {
  if (folder_fd_ < 0) return;
  ::close(folder_fd_);  // the folder's lock goes with its description
  folder_fd_ = -1;
}

void EditionLock::release() {
  unlock_renames();
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
  folder_.clear();
}

}  // namespace kx::storage
