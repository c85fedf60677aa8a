// Writing one catalog (data, memo and key file) into a directory all or nothing. The files
// are written under temporary names beside their final ones (.AC.DAT.tmp ...) and put in
// place only when all three are complete and on disk:
//  1. the old files are renamed aside (.AC.DAT.old ...), the data file first;
//  2. the new ones are renamed into place, the data file last;
//  3. the directory is synced and the old files removed.
// Each rename is atomic, but three cannot be made one, so the guarantee is this: while
// AC.DAT stands under its name its memo and key file beside it are of the same build (old
// or new); between the first and the last rename AC.DAT is absent, so a selector starting
// then refuses to open rather than read a mix. When a rename fails, those already made
// are undone and the old catalog is back as it was; if an old file cannot be put back, the
// old data file stays aside too, and the message names the files left aside. A build killed between the renames leaves the old files
// aside as .AC.*.old; a later build refuses to start while one is there. On any failure,
// or when the output is dropped without commit(), the temporary files are removed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "storage/data_file_writer.h"
#include "storage/key_writer.h"
#include "tools/kxcat/catalog_csv.h"

namespace kx::kxcat {

class CatalogOutput {
 public:
  CatalogOutput(const Catalog& cat, std::string dir);
  ~CatalogOutput();

  // Each returns false with error naming the file.
  bool open(std::string& error);
  bool add(storage::Bytes image, std::string_view memo, std::string& error);
  bool commit(std::string& error);
  uint32_t records() const { return data_.record_count(); }

  // The rename that commit() makes (std::rename); 0 or -1 with errno. A test seam.
  using Rename = std::function<int(const std::string& from, const std::string& to)>;
  void set_rename(Rename rename) { rename_ = std::move(rename); }

 private:
  void remove_temporaries();
  std::string final_path(std::string_view ext) const;
  std::string temp_path(std::string_view ext) const;
  std::string aside_path(std::string_view ext) const;

  const Catalog& cat_;
  std::string dir_;
  storage::DataFileWriter data_;
  storage::KeyFileBuilder key_;
  bool opened_ = false, committed_ = false;
  Rename rename_;
};

// The text of a failed write: the file and the DOS error's text.
std::string describe(const runtime::Status& s);

}  // namespace kx::kxcat
