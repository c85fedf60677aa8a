// A catalog opened the way the selector opens it: a runtime on a headless backend, the
// program's own declaration of AC.DAT or DC.DAT, and OPEN from the catalog's directory, so
// that every check of the file layer is made and every refusal is the one the selector
// would meet. Fatal errors of the file layer (runtime::ProgramEnd) are caught here and put
// in plain words with the file they name.
//
// The open is the selector's: it clears a stale lock bit and rewrites a header whose
// attribute bit 7 differs from the declaration, as the selector's start would.
#pragma once

#include <string>

#include "platform/headless.h"
#include "runtime/runtime.h"
#include "storage/file_ops.h"
#include "tools/kxcat/catalog_csv.h"

namespace kx::kxcat {

class SelectorCatalog {
 public:
  explicit SelectorCatalog(const Catalog& cat);

  // Opens the catalog whose data file is dat_path. False with the problem when OPEN
  // reports an error or ends the program; FILE OPENED READ-ONLY counts as a problem unless
  // read_only_ok (the selector stops on it; a reader that only dumps need not).
  bool open(const std::string& dat_path, bool read_only_ok, std::string& problem);

  const Catalog& catalog() const { return cat_; }
  storage::DataFile& file() { return file_; }

  // The plain words of an error that ended an operation of the file layer ("opening",
  // "reading"), naming the file: "PATH: WHY (ERROR TEXT): ...".
  std::string describe_fatal(const runtime::ProgramEnd& end, const char* during) const;

 private:
  std::string describe(int code, const std::string& context, bool fatal, const char* during) const;
  std::string declaration_mismatch(const std::string& dat_path) const;

  const Catalog& cat_;
  // No script drives this run: a wait for a file another program holds is a real second.
  platform::HeadlessBackend backend_{platform::HeadlessBackend::Waits::kReal};
  runtime::RuntimeScope scope_;
  storage::DataFile file_;
};

}  // namespace kx::kxcat
