// Putting a new catalog (data, memo and key file) in the place of the one standing in a
// directory, so that a build killed at any moment is finished by the next one.
//
// The new files are first written completely under temporary names (.AC.DAT.tmp ...) and
// synced. Then, in a fixed order:
//  1. the journal .AC.journal is written and synced: from here on the new catalog is the
//     one that counts, and its files are complete;
//  2. the old files are renamed aside (.AC.DAT.old ...), the data file first;
//  3. the new ones are renamed into place, the data file last;
//  4. the directory is synced, the old files removed, and the journal removed last.
// While the journal stands, every file of the catalog is at one point of that path: each
// new file is under its temporary name or, once that is gone, under its own name. So the
// state on disk says what is left to do, and recover() does it: with a journal it carries
// the replacement through to the new catalog; without one, temporary files are what a
// build left before its files were complete, and they are removed (the old catalog stands
// as it was). A data file under its own name always has its memo and key file of the same
// build beside it (the old data file goes aside first and the new one comes last), so a
// reader opening AC.DAT never meets a mix; between the two, AC.DAT is absent. A reader opens
// three names one after another, and a replacement may run between its opens: it holds a
// shared lock on the folder while it opens them (the renames are made under an exclusive
// one, storage::EditionLock::lock_renames), and finds afterwards that a name no longer names the
// file it opened and opens again (storage::DataStore::open), so it too gets one build's files.
//
// Two of these never run on one directory at once: their callers hold the build lock
// (storage::EditionLock, storage/catalog_edition.h) from before recover() to the end of
// replace(), and the folder's renames' lock while either renames; the names here are those
// of storage::CatalogEdition, which the readers know too.
//
// A rename that fails is undone step by step in reverse (each undo is the reverse of one
// step, so the state stays on the path) and the journal removed: the old catalog is back.
// If an undo fails too, the journal stays and the next build finishes the new catalog.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/catalog_edition.h"

namespace kx::kxcat {

class CatalogReplacement {
 public:
  // dir: the directory ("" is "."); tag: "AC" or "DC".
  CatalogReplacement(std::string dir, std::string tag);

  // The extensions of a catalog's files, in the order they go aside.
  static const std::vector<std::string>& extensions();

  std::string final_path(std::string_view ext) const;
  std::string temp_path(std::string_view ext) const;
  std::string aside_path(std::string_view ext) const;
  std::string journal_path() const;

  enum class State {
    kClean,        // no file of an unfinished replacement
    kInterrupted,  // a journal: a replacement was under way; recover() finishes it
    kAbandoned,    // temporary files without a journal: a build whose files were never complete
    kLeftAside,    // files aside without a journal (not made by this procedure); recover() refuses
  };
  State state() const;
  // For a reader finding the directory not clean: what is there, in plain words, naming
  // the files.
  std::string describe_state() const;

  // Steps 1 to 4 above; the temporary files must be complete and synced. False with the
  // reason, and whether the old catalog is back (what the message then says). True once the
  // new files are in place; left_over() then says what could not be removed after them
  // ("" when nothing is left).
  bool replace(std::string& error);
  const std::string& left_over() const { return left_over_; }
  // Brings an unfinished replacement to its end (see above); done says what it did, in
  // plain words ("" when there was nothing to do). False with the reason when it cannot.
  bool recover(std::string& done, std::string& error);

  // Test seams. rename and remove make the steps (0, or -1 with errno); before_step is
  // called before each step that changes the directory (writing the journal, every rename
  // and every removal), numbered from 1, with the step in words.
  using Rename = std::function<int(const std::string& from, const std::string& to)>;
  using Remove = std::function<int(const std::string& path)>;
  using BeforeStep = std::function<void(int step, const std::string& what)>;
  void set_rename(Rename f) { rename_ = std::move(f); }
  void set_remove(Remove f) { remove_ = std::move(f); }
  void set_before_step(BeforeStep f) { before_step_ = std::move(f); }

 private:
  int do_rename(const std::string& from, const std::string& to);
  int do_remove(const std::string& path);
  bool write_journal(std::string& error);
  // Steps 2 to 4 from wherever the state is; the journal must stand.
  bool roll_forward(std::string& error);

  std::string dir_, tag_;
  storage::CatalogEdition edition_;
  Rename rename_;
  Remove remove_;
  BeforeStep before_step_;
  int steps_ = 0;
  std::string left_over_;
};

// fsync of a file or directory by path: 0, or the errno of the failure.
int sync_path(const std::string& path);

}  // namespace kx::kxcat
