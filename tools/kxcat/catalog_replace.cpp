/*
 * Swaps a finished set of new catalog files for the old set by renames, and reads from the names
 * on disk how far an earlier swap got. replace() works from a list of the renames it has made, so
 * it can undo them. roll_forward() has no such list and decides each rename by which names exist.
 * recover() picks its action from state() and has to run before new temporary files are written,
 * because it deletes the ones it finds without a journal. Renames and removals go through
 * do_rename() and do_remove(), which report failure through errno.
 */
#include "tools/kxcat/catalog_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"

namespace kx::kxcat {

namespace {

// The files in the order they come into place: the data file last.
const std::vector<std::string> kPlaceOrder = {"MEM", "K01", "DAT"};

// Whether a name exists as written (it is renamed as written).
bool exists(const std::string& path) {
  // lstat does not follow links, so a symbolic link whose target is gone still counts as present,
  // just as rename and unlink act on the link itself.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}


// Shortens paths for step descriptions and messages: "x/AC.DAT" gives "AC.DAT", and a path without
// a slash comes back whole.
std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// fsync of a file or directory by path; errno when it fails.
int sync_path(const std::string& path) {
  // A read-only descriptor is enough for fsync and is the only kind a directory can be opened
  // with.
  const int fd = platform::open_fd(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  // The result is kept before closing, so what close does to errno cannot change the answer.
  const int e = platform::sync_fd(fd);
  platform::close_fd(fd);
  return e;
}

// edition_ is built from the members dir_ and tag_, not from the parameters, which have been moved
// from by then. This relies on dir_ and tag_ being declared before edition_.
CatalogReplacement::CatalogReplacement(std::string dir, std::string tag)
    : dir_(dir.empty() ? std::string(".") : std::move(dir)), tag_(std::move(tag)), edition_(dir_, tag_),
      rename_([](const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()); }),
      remove_([](const std::string& path) { return ::unlink(path.c_str()); }) {}

const std::vector<std::string>& CatalogReplacement::extensions() { return storage::CatalogEdition::extensions(); }

std::string CatalogReplacement::final_path(std::string_view ext) const { return edition_.final_path(ext); }
std::string CatalogReplacement::temp_path(std::string_view ext) const { return edition_.temp_path(ext); }
std::string CatalogReplacement::aside_path(std::string_view ext) const { return edition_.aside_path(ext); }
std::string CatalogReplacement::journal_path() const { return edition_.journal_path(); }

// The hook runs before the rename, so it sees the directory as it was before that step. Steps are
// counted only while a hook is set.
int CatalogReplacement::do_rename(const std::string& from, const std::string& to) {
  if (before_step_) before_step_(++steps_, "rename " + base_name(from) + " to " + base_name(to));
  return rename_(from, to);
}

int CatalogReplacement::do_remove(const std::string& path) {
  if (before_step_) before_step_(++steps_, "remove " + base_name(path));
  return remove_(path);
}

// The order of the tests matters. During a replacement, files aside and temporary files exist too,
// so the journal is looked for first. Files aside come before temporary ones, so that when both
// are there without a journal recover() refuses and deletes nothing.
CatalogReplacement::State CatalogReplacement::state() const {
  if (exists(journal_path())) return State::kInterrupted;
  for (const std::string& ext : extensions())
    if (exists(aside_path(ext))) return State::kLeftAside;
  for (const std::string& ext : extensions())
    if (exists(temp_path(ext))) return State::kAbandoned;
  return State::kClean;
}

std::string CatalogReplacement::describe_state() const {
  switch (state()) {
    case State::kClean:
      return {};
    case State::kInterrupted: {
      std::string where;
      // The temporary name is tested first because the old file may still stand under the final
      // name. Once the temporary file is gone, a file under the final name is the new one.
      for (const std::string& ext : extensions())
        where += std::string(where.empty() ? "" : ", ") + tag_ + "." + ext + " " +
                 (exists(temp_path(ext)) ? "not yet in place" : exists(final_path(ext)) ? "new" : "missing");
      return journal_path() + ": a build was interrupted while it put a new catalog in place (" + where +
             "); the catalog is not checked: the next kxcat build finishes it";
    }
    case State::kLeftAside:
      for (const std::string& ext : extensions())
        if (exists(aside_path(ext)))
          return aside_path(ext) + ": left by a build that did not finish; rename it back to " + tag_ + "." + ext +
                 " or remove it";
      return {};
    case State::kAbandoned:
      for (const std::string& ext : extensions())
        if (exists(temp_path(ext)))
          return temp_path(ext) + ": left by a build that did not finish writing its files (the catalog beside it "
                                  "is the one before that build; the next kxcat build removes it)";
      return {};
  }
  return {};
}

bool CatalogReplacement::write_journal(std::string& error) {
  const std::string path = journal_path();
  if (before_step_) before_step_(++steps_, "write " + base_name(path));
  // Only the journal's existence is tested in this class; its text is for a person who opens it.
  std::string text = "kxcat build: the new catalog is complete; its files come into place as\n";
  for (const std::string& ext : extensions())
    text += base_name(temp_path(ext)) + " -> " + base_name(final_path(ext)) + "\n";
  // A name standing there is removed, never written through (it may be a link planted to
  // a file elsewhere).
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = path + ": cannot be written: " + std::strerror(errno) + "; the catalog there is as it was";
    return false;
  }
  // O_EXCL makes the open fail if the name has reappeared since the unlink.
  const int fd = platform::open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  int e = fd < 0 ? errno : platform::write_fd(fd, text.data(), text.size());
  if (e == 0) e = platform::sync_fd(fd);
  // The descriptor is closed even after a failed write or sync, and the first error is the one
  // reported.
  if (fd >= 0 && platform::close_fd(fd) != 0 && e == 0) e = errno;
  // Syncing the file does not make its name durable; the directory must be synced as well before
  // any catalog file is renamed.
  if (e == 0) e = sync_path(dir_);
  if (e != 0) {
    ::unlink(path.c_str());
    error = path + ": cannot be written: " + std::strerror(e) + "; the catalog there is as it was";
    return false;
  }
  return true;
}

bool CatalogReplacement::replace(std::string& error) {
  steps_ = 0;
  if (!write_journal(error)) return false;
  // The renames made, to be undone in reverse when one fails.
  std::vector<std::pair<std::string, std::string>> done;
  // The reason arrives as finished text, so the renames made here can overwrite errno without
  // losing it. It returns false in every case, so callers can return its result directly.
  auto undo = [&](std::string why) {
    // If K01 cannot be placed after MEM was, MEM first goes back to its temporary name, which
    // frees its final name for the old file.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      if (do_rename(it->second, it->first) != 0) {
        error = why + "; putting " + it->second + " back failed too (" + std::strerror(errno) +
                "): the next kxcat build finishes putting the new catalog in place";
        return false;
      }
    }
    sync_path(dir_);
    // The journal goes only after the old names are back and synced. The temporary files remain,
    // and without a journal state() then reports kAbandoned.
    if (do_remove(journal_path()) != 0) {
      error = why + "; the old catalog is back, but " + journal_path() + " cannot be removed (" + std::strerror(errno) +
              "): the next kxcat build puts the new catalog in place";
      return false;
    }
    error = why + "; the catalog there is as it was";
    return false;
  };
  for (const std::string& ext : extensions()) {
    // In a directory with no earlier catalog nothing goes aside, and an undo then has nothing to
    // restore for this file.
    if (!exists(final_path(ext))) continue;
    if (do_rename(final_path(ext), aside_path(ext)) != 0)
      return undo(final_path(ext) + ": cannot be moved aside: " + std::strerror(errno));
    // Recorded only after the rename succeeded, so undo never reverses one that was not made.
    done.emplace_back(final_path(ext), aside_path(ext));
  }
  for (const std::string& ext : kPlaceOrder) {
    if (do_rename(temp_path(ext), final_path(ext)) != 0)
      return undo(final_path(ext) + ": cannot be replaced: " + std::strerror(errno));
    done.emplace_back(temp_path(ext), final_path(ext));
  }
  // The new names made durable before the old files go. From here the new catalog stands;
  // a removal that fails leaves the journal, and the next build removes what is left.
  sync_path(dir_);
  left_over_.clear();
  int why = 0;
  for (const std::string& ext : extensions()) {
    // The loop stops at the first failure and the journal is kept. Removing it with a file still
    // aside would give kLeftAside, which recover() refuses.
    if (exists(aside_path(ext)) && do_remove(aside_path(ext)) != 0) {
      why = errno;
      break;
    }
  }
  if (why == 0 && do_remove(journal_path()) != 0) why = errno;
  if (why == 0) {
    sync_path(dir_);
    return true;
  }
  // The list is taken from the disk again, so it names just what remains; if only the journal
  // could not be removed, it stands alone without " and ".
  std::string left;
  for (const std::string& ext : extensions())
    if (exists(aside_path(ext))) left += (left.empty() ? "" : ", ") + base_name(aside_path(ext));
  if (exists(journal_path())) left += std::string(left.empty() ? "" : " and ") + base_name(journal_path());
  left_over_ = dir_ + ": the new catalog is in place, but " + left + " cannot be removed (" + std::strerror(why) +
               "): the next kxcat build finishes it (in a writable folder)";
  return true;
}

bool CatalogReplacement::roll_forward(std::string& error) {
  // Checked for every file before anything is renamed, so a catalog that cannot be completed is
  // left untouched. An old file aside does not count as a substitute.
  for (const std::string& ext : extensions()) {
    if (!exists(temp_path(ext)) && !exists(final_path(ext))) {
      error = journal_path() + ": a build was interrupted while it put a new catalog in place, and neither " +
              temp_path(ext) + " nor " + final_path(ext) + " is there: the catalog cannot be finished";
      return false;
    }
  }
  auto failed = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno) + " (finishing the build that was interrupted)";
    return false;
  };
  // A file still under its temporary name has the old one (if any) under its own name.
  for (const std::string& ext : extensions()) {
    // No temporary file means the new one is already in place; no final file means there is
    // nothing to move aside.
    if (!exists(temp_path(ext)) || !exists(final_path(ext))) continue;
    // Renaming over the file aside would silently destroy it, so this combination is refused.
    if (exists(aside_path(ext))) {
      error = aside_path(ext) + ": stands beside both " + final_path(ext) + " and " + temp_path(ext) +
              ", which a build never leaves; the catalog cannot be finished";
      return false;
    }
    if (do_rename(final_path(ext), aside_path(ext)) != 0) return failed(final_path(ext) + ": cannot be moved aside");
  }
  for (const std::string& ext : kPlaceOrder)
    if (exists(temp_path(ext)) && do_rename(temp_path(ext), final_path(ext)) != 0)
      return failed(final_path(ext) + ": cannot be replaced");
  sync_path(dir_);
  for (const std::string& ext : extensions())
    if (exists(aside_path(ext)) && do_remove(aside_path(ext)) != 0) return failed(aside_path(ext) + ": cannot be removed");
  // Until this succeeds, another interruption leads back here, and the existence tests above skip
  // whatever is already done.
  if (do_remove(journal_path()) != 0) return failed(journal_path() + ": cannot be removed");
  sync_path(dir_);
  return true;
}

bool CatalogReplacement::recover(std::string& done, std::string& error) {
  steps_ = 0;
  done.clear();
  switch (state()) {
    case State::kClean:
      return true;
    case State::kLeftAside:
      error = describe_state();
      return false;
    case State::kInterrupted:
      if (!roll_forward(error)) return false;
      done = final_path("DAT") + ": the build that was interrupted while it put its catalog in place is finished: " +
             tag_ + ".DAT, " + tag_ + ".MEM and " + tag_ + ".K01 are the catalog it wrote";
      return true;
    case State::kAbandoned:
      // Only temporary names are touched. If a removal fails, those still there keep the state
      // kAbandoned and the next recover() tries again.
      for (const std::string& ext : extensions()) {
        if (exists(temp_path(ext)) && do_remove(temp_path(ext)) != 0) {
          error = temp_path(ext) + ": cannot be removed: " + std::strerror(errno);
          return false;
        }
      }
      done = dir_ + ": removed the temporary files of a build that did not finish writing them";
      return true;
  }
  return true;
}

}  // namespace kx::kxcat
