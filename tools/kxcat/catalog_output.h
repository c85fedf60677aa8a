// Writing one catalog (data, memo and key file) into a directory all or nothing: the files
// are written under temporary names beside their final ones and renamed only when all
// three are complete; on any failure, or when the output is dropped without commit(), the
// temporary files are removed and whatever stood under the final names is untouched.
#pragma once

#include <string>
#include <string_view>

#include "storage/catalog_writer.h"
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

 private:
  void remove_temporaries();
  std::string final_path(std::string_view ext) const;
  std::string temp_path(std::string_view ext) const;

  const Catalog& cat_;
  std::string dir_;
  storage::DataFileWriter data_;
  storage::KeyFileBuilder key_;
  bool opened_ = false, committed_ = false;
};

// The text of a failed write: the file and the DOS error's text.
std::string describe(const runtime::Status& s);

}  // namespace kx::kxcat
