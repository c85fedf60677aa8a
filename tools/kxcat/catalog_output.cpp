/*
 * Builds a catalog's data, memo and key files under temporary names and hands them to
 * CatalogReplacement to take the place of the old ones. Calls run begin() if wanted, open(), add()
 * for each record, then commit(). The data and memo go to the writer as records arrive, while key
 * entries gather in key_ and are written only by commit(). The flags begun_, opened_ and
 * committed_ tell open() whether to create or name the files, and the destructor whether temporary
 * files remain to be removed.
 */
#include "tools/kxcat/catalog_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "runtime/errors.h"
#include "tools/kxcat/catalog_replace.h"

namespace kx::kxcat {

// Codes 1 to 18 are taken as DOS errors, with the context naming the file, so code 5 gives the
// context, a colon and a text. With any other code the context is the whole message.
std::string describe(const runtime::Status& s) {
  // The system's reason says more than the DOS code it maps to (a full disk and a read-only
  // file system both map to ACCESS DENIED).
  if (s.code > 0 && s.code <= 18 && !s.reason.empty()) return s.context + ": " + s.reason;
  if (s.code > 0 && s.code <= 18) return s.context + ": " + runtime::error_text(s.code);
  return s.context;
}

CatalogOutput::CatalogOutput(const Catalog& cat, std::string dir)
    : cat_(cat), dir_(std::move(dir)), key_(cat.decl->keys.at(0)),
      rename_([](const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()); }) {
  if (dir_.empty()) dir_.push_back('.');
}

CatalogOutput::~CatalogOutput() {
  // Removal comes before the release because remove_temporaries() does nothing once the lock is
  // gone.
  if (opened_ && !committed_) remove_temporaries();
  lock_.release();
}

std::string CatalogOutput::final_path(std::string_view ext) const {
  return storage::CatalogEdition(dir_, cat_.tag).final_path(ext);
}
std::string CatalogOutput::temp_path(std::string_view ext) const {
  return storage::CatalogEdition(dir_, cat_.tag).temp_path(ext);
}

// Only while the lock is held: the temporary names are also those of another build's files.
void CatalogOutput::remove_temporaries() {
  if (!lock_.held()) return;
  for (const char* ext : {"DAT", "MEM", "K01"}) std::remove(temp_path(ext).c_str());
}

bool CatalogOutput::open(std::string& error) {
  if (!platform::is_directory(dir_)) {
    error = dir_ + ": no such directory";
    return false;
  }
  if (const runtime::Status s =
          lock_.lock_exclusive(storage::CatalogEdition(dir_, cat_.tag), storage::EditionLock::default_wait_ms());
      s.failed()) {
    error = s.message();
    return false;
  }
  CatalogReplacement replacement(dir_, cat_.tag);
  replacement.set_before_step(before_step_);
  // The renames lock is taken only when there is something to recover, while recover() runs in
  // either case.
  if (replacement.state() != CatalogReplacement::State::kClean) {
    if (const runtime::Status s = lock_.lock_renames(storage::EditionLock::default_wait_ms()); s.failed()) {
      error = s.message();
      lock_.release();
      return false;
    }
  }
  const bool recovered = replacement.recover(recovered_, error);
  lock_.unlock_renames();
  if (!recovered) {
    lock_.release();
    return false;
  }
  // Set before the files are created or named, so that the destructor also clears up after a
  // failure in the next step.
  opened_ = true;
  auto s = begun_ ? data_.name_files() : data_.create(*cat_.decl, *cat_.fields, temp_path("DAT"), temp_path("MEM"));
  if (!s.ok()) {
    error = describe(s);
    return false;
  }
  return true;
}

bool CatalogOutput::begin(std::string& error) {
  if (!platform::is_directory(dir_)) {
    error = dir_ + ": no such directory";
    return false;
  }
  auto s = data_.create_unnamed(*cat_.decl, *cat_.fields, temp_path("DAT"), temp_path("MEM"));
  if (!s.ok()) {
    error = describe(s);
    return false;
  }
  begun_ = true;
  return true;
}

bool CatalogOutput::add(storage::Bytes image, std::string_view memo, std::string& error) {
  auto s = data_.add(image, memo);
  if (!s.ok()) {
    error = describe(s);
    return false;
  }
  // The count is read after the record was added, so the first record's key entry gets number 1.
  key_.add_record(image, data_.record_count());
  return true;
}

bool CatalogOutput::commit(std::string& error) {
  // A failure up to the syncing returns with opened_ still set, leaving removal and unlocking to
  // the destructor.
  if (auto s = data_.finish(); !s.ok()) {
    error = describe(s);
    return false;
  }
  if (auto s = key_.write(temp_path("K01")); !s.ok()) {
    error = describe(s);
    return false;
  }
  // All three must be on disk before any rename, or a crash could leave a final name on incomplete
  // contents.
  for (const char* ext : {"MEM", "K01", "DAT"}) {
    if (int e = sync_path(temp_path(ext))) {
      error = temp_path(ext) + ": cannot be synced: " + std::strerror(e);
      return false;
    }
  }
  CatalogReplacement replacement(dir_, cat_.tag);
  replacement.set_rename(rename_);
  if (remove_) replacement.set_remove(remove_);
  replacement.set_before_step(before_step_);
  if (const runtime::Status s = lock_.lock_renames(storage::EditionLock::default_wait_ms()); s.failed()) {
    error = s.message() + "; the catalog there is as it was";
    remove_temporaries();
    return false;
  }
  const bool replaced = replacement.replace(error);
  left_over_ = replacement.left_over();
  // A replacement that could not be undone still needs the temporary files left.
  committed_ = replaced || replacement.state() == CatalogReplacement::State::kInterrupted;
  if (!committed_) remove_temporaries();
  opened_ = false;
  lock_.release();
  return replaced;
}

}  // namespace kx::kxcat
