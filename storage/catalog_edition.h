// One catalog's files in a folder as one edition: the data, memo and key file a build wrote
// together, and the names a build uses while it puts a new edition in place. What a reader
// needs to know about a build (tools/kxcat/catalog_replace.h is the build's side) lives here,
// so that the two agree on the names:
//
//   AC.DAT AC.MEM AC.K01           the catalog
//   .AC.DAT.tmp ...                 a new edition being written
//   .AC.journal                     a new edition complete and on its way into place
//   .AC.DAT.old ...                 the old edition set aside while the new one comes in
//   .AC.lock                        the build lock (below)
//
// The build lock: a build, a key file rebuild and the finishing of an interrupted build hold
// an exclusive lock (an open file description lock) on the lock file from before they look at
// the folder until the journal is gone, so that two of them never work on one folder at once.
// The holder writes its process id and command line into the file, for the one refused to
// name it, and removes the file before it lets go. A reader never creates it: when it stands,
// a reader takes a shared lock on it (opened for reading) while it opens the three files, so
// that no replacement runs under its opens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx::storage {

class CatalogEdition {
 public:
  // dir: the folder ("" is "."); tag: the catalog's name without extension ("AC").
  CatalogEdition(std::string dir, std::string tag);
  // The edition of a data file path ("DIR/AC.DAT" is DIR and AC).
  static CatalogEdition of_data_file(const std::string& data_path);

  // The extensions of a catalog's files, in the order a build sets them aside.
  static const std::vector<std::string>& extensions();

  const std::string& dir() const { return dir_; }
  const std::string& tag() const { return tag_; }
  std::string final_path(std::string_view ext) const;
  std::string temp_path(std::string_view ext) const;
  std::string aside_path(std::string_view ext) const;
  std::string journal_path() const;
  std::string lock_path() const;

  // Whether the journal stands: a replacement is under way or was interrupted.
  bool journal_stands() const;
  // What a reader meets when a build was interrupted while it put its files in place: no
  // data file under its name, and the journal standing.
  bool interrupted() const;
  // The line that says so: "an interrupted build of AC.DAT: run kxcat build again (or
  // kxcat check DIR/AC.DAT)".
  std::string interrupted_message() const;

 private:
  std::string dir_, tag_;
};

// The build lock of one edition (see above). Released when destroyed.
class EditionLock {
 public:
  EditionLock() = default;
  ~EditionLock();
  EditionLock(const EditionLock&) = delete;
  EditionLock& operator=(const EditionLock&) = delete;

  // The writer's lock: the lock file created if missing (never through a link), locked
  // exclusively, waiting up to wait_ms for another holder to let go, and the holder's process
  // id and command line written into it. False with why naming the other holder (or the
  // reason the file cannot be made) when it cannot be had.
  bool lock_exclusive(const CatalogEdition& edition, int wait_ms, std::string& why);

  // The reader's lock, tried once: kNoLockFile when no lock file stands (nothing is created),
  // kBusy when a writer holds it.
  enum class Shared { kHeld, kNoLockFile, kBusy };
  Shared try_lock_shared(const CatalogEdition& edition);

  bool held() const { return fd_ >= 0; }
  // Lets go; a writer removes the lock file first.
  void release();

  // How long a writer waits for another by default, in milliseconds (a few seconds). A
  // test may shorten it.
  static int default_wait_ms();
  static void set_default_wait_ms(int ms);

 private:
  int fd_ = -1;
  bool exclusive_ = false;
  std::string path_;
};

}  // namespace kx::storage
