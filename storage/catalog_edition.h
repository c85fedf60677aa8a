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
// an exclusive lock (an open file description lock) on the lock file from before they look
// at the folder until the journal is gone, so that two of them never work on one folder at
// once. The holder writes its process id and command line into the file, for the one
// refused to name it, and removes the file before it lets go.
//
// The renames' lock: while a writer renames files it holds an exclusive lock (flock) on the
// folder itself, and a reader holds a shared one while it opens the three files, so that no
// replacement renames under its opens. A reader so waits only for the renames, never for a
// whole build; it needs no file of its own (a reader never creates one in the folder), and
// the folder, unlike a lock file, stays the same from one build to the next.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"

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

// The build lock of one edition and the renames' lock of its folder (see above). Released
// when destroyed.
class EditionLock {
 public:
  EditionLock() = default;
  ~EditionLock();
  EditionLock(const EditionLock&) = delete;
  EditionLock& operator=(const EditionLock&) = delete;

  // The writer's lock: the lock file created if missing (never through a link), locked
  // exclusively, waiting up to wait_ms for another holder to let go, and the holder's process
  // id and command line written into it. When it cannot be had: error 64 (sharing
  // violation) while another program holds it, its reason naming the holder; error 999 with
  // the reason in words when the file cannot be made or locked. The context is the lock
  // file, the reason a whole line (message() tells it).
  runtime::Status lock_exclusive(const CatalogEdition& edition, int wait_ms);
  // With the writer's lock held: the renames' lock, waiting up to wait_ms for readers in
  // their opens. Error 64 while readers keep it, 999 when the folder cannot be opened (or
  // the build lock is not held); the context is the folder. unlock_renames() lets it go
  // (release() does too).
  runtime::Status lock_renames(int wait_ms);
  void unlock_renames();

  // The reader's share of the renames' lock, tried once: kBusy while a writer renames,
  // kUnavailable when the folder cannot be locked (then the reader relies on its checks).
  enum class Shared { kHeld, kUnavailable, kBusy };
  Shared try_lock_shared(const CatalogEdition& edition);

  bool held() const { return fd_ >= 0; }
  // Lets go of both; a writer removes the lock file first.
  void release();

  // How long a writer waits for another by default, in milliseconds (a few seconds). A
  // test may shorten it.
  static int default_wait_ms();
  static void set_default_wait_ms(int ms);

 private:
  int fd_ = -1;         // the lock file, locked by a writer
  int folder_fd_ = -1;  // the folder, locked shared (a reader) or exclusive (a writer renaming)
  std::string path_, folder_;
};

}  // namespace kx::storage
