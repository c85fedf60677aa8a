// The deeper checks of a catalog, beyond what the selector's open makes: the claims that
// the file layer takes on trust when it reads (header counts, the free-record chain, memo
// chains shared or looping, the key tree's links and order against the records). The
// catalog is first opened as the selector opens it (storage/catalog_access.h); the records are then
// read with the storage layer's record reader, key values built by the key file itself,
// and the key searched with its own search. What needs raw bytes — the memo blocks' links
// and the key nodes — is walked here with every link checked before use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/data_format.h"
#include "storage/data_store.h"
#include "tools/kxcat/catalog_csv.h"

namespace kx::kxcat {

// Reads the header of the data file at path, without opening the catalog: false when
// there is none or it is not a data file (its signature).
bool read_data_header(const std::string& path, storage::DataHeader& header);

class CatalogCheck {
 public:
  // file must be open (OPEN succeeded).
  CatalogCheck(const Catalog& cat, storage::DataStore& file) : cat_(cat), file_(file) {}

  // Every problem found, in plain words, each naming its file. A DOS failure while reading
  // is fatal as in the file layer (a CatalogFault): run it inside CatalogAccess::guarded().
  std::vector<std::string> run();
  // What run() found so far (all of it once it returns).
  const std::vector<std::string>& problems() const { return problems_; }
  // Lesser findings: nothing a reader trips over (memo blocks no memo uses, reserved bytes
  // not zero), in plain words, each naming its file.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  void check_records();
  void check_memos();
  void check_key_descriptors(platform::File& data);
  void check_key();
  void problem(const std::string& path, const std::string& what) { problems_.push_back(path + ": " + what); }
  void note(const std::string& path, const std::string& what) { notes_.push_back(path + ": " + what); }

  const Catalog& cat_;
  storage::DataStore& file_;
  std::vector<std::string> problems_;
  std::vector<std::string> notes_;
  uint32_t records_ = 0;                        // records read: the header's count, or fewer held
  std::vector<storage::RecordPrefix> prefix_;   // by record number, [0] unused
  std::vector<std::string> key_of_;             // key value of each live record
};

}  // namespace kx::kxcat
