// Writing one catalog (data, memo and key file) into a directory all or nothing. The files
// are written under temporary names beside their final ones (.AC.DAT.tmp ...), synced, and
// put in place by a CatalogReplacement (tools/kxcat/catalog_replace.h): a journal first,
// the old files aside, the new ones in place with the data file last, then the old files
// and the journal removed. A build interrupted at any moment is finished by the next
// one, which open() does first: a replacement under way is carried through to its new
// catalog, and temporary files of a build that never got that far are removed. When a
// rename fails, those already made are undone and the old catalog is back as it was. On
// any failure, or when the output is dropped without commit(), the temporary files are
// removed, unless a replacement under way still needs them.
//
// open() takes the directory's build lock (storage/catalog_edition.h) before it looks at what
// a build before left, and it is held until commit() has put the files in place (or the
// output is dropped): a second build, a key file rebuild or a recovery in the same directory
// waits for it a few seconds (EditionLock::default_wait_ms), then fails naming the holder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "storage/data_file_writer.h"
#include "storage/key_writer.h"
#include "tools/kxcat/catalog_replace.h"
#include "tools/kxcat/catalog_csv.h"

namespace kx::kxcat {

class CatalogOutput {
 public:
  CatalogOutput(const Catalog& cat, std::string dir);
  ~CatalogOutput();

  // Each returns false with error naming the file. open() first finishes what a build
  // before it left unfinished in the directory; recovered() then says what it did.
  bool open(std::string& error);
  // Starts the data and memo file without names, before open(): records can be added while
  // their source is still being checked, and nothing in the directory changes (neither the
  // files nor what open() finishes) until open(), which then names them. Dropped before
  // open(), the output leaves nothing behind.
  bool begin(std::string& error);
  bool add(storage::Bytes image, std::string_view memo, std::string& error);
  // True once the new files are in place; left_over() then says what of the replacement
  // could not be removed after them ("" when nothing is left).
  bool commit(std::string& error);
  const std::string& left_over() const { return left_over_; }
  uint32_t records() const { return data_.record_count(); }
  // The key file to be written: its entries are added by add(); a caller may order them
  // (sort()) and look for repeated values before commit().
  storage::KeyFileBuilder& key() { return key_; }
  const std::string& recovered() const { return recovered_; }

  // The rename that commit() makes (std::rename); 0 or -1 with errno. A test seam.
  using Rename = std::function<int(const std::string& from, const std::string& to)>;
  void set_rename(Rename rename) { rename_ = std::move(rename); }
  // The removals that commit() makes after the renames (unlink); 0 or -1 with errno. A test seam.
  void set_remove(CatalogReplacement::Remove remove) { remove_ = std::move(remove); }
  // Called before each step of putting the files in place (CatalogReplacement). A test seam.
  void set_before_step(CatalogReplacement::BeforeStep f) { before_step_ = std::move(f); }

 private:
  void remove_temporaries();
  std::string final_path(std::string_view ext) const;
  std::string temp_path(std::string_view ext) const;

  const Catalog& cat_;
  std::string dir_;
  storage::DataFileWriter data_;
  storage::KeyFileBuilder key_;
  bool begun_ = false, opened_ = false, committed_ = false;
  std::string recovered_, left_over_;
  // Held from open() (before it finishes what a build before left) to the end of commit().
  storage::EditionLock lock_;
  Rename rename_;
  CatalogReplacement::Remove remove_;
  CatalogReplacement::BeforeStep before_step_;
};

// The text of a failed write: the file and the DOS error's text.
std::string describe(const runtime::Status& s);

}  // namespace kx::kxcat
