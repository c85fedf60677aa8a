// The deeper checks of a catalog, beyond what the selector's open makes: the claims that
// the file layer takes on trust when it reads (header counts, the free-record chain, memo
// chains shared or looping, the key tree's links and order against the records). The
// catalog is first opened as the selector opens it (storage/catalog_access.h); the records are then
// read with the storage layer's record reader, key values built by the key file itself,
// and the key searched with its own search. What needs raw bytes — the memo blocks' links
// and the key nodes — is walked here with every link checked before use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "storage/catalog_access.h"
#include "storage/data_format.h"
#include "storage/data_store.h"
#include "tools/kxcat/catalog_csv.h"

namespace kx::kxcat {

// Reads the header of the data file at path, without opening the catalog: false when
// there is none or it is not a data file (its signature).
bool read_data_header(const std::string& path, storage::DataHeader& header);

// The checks of a data file's header and declaration that say where its records lie: the
// descriptors of its keys (as many components as declared, ending before the data offset),
// the data offset inside the file, the record count against the records the file holds,
// no partial record. f is the data file at path, open for reading, size its size, h its
// header. Each problem is added to problems in plain words, naming the file. Returns how
// many records can be read as records (the header's count, or the fewer the file holds);
// nullopt when none can, the data offset lying outside the file (in readable). A DOS
// failure while reading is returned, fatal as in the file layer.
runtime::Status check_data_layout(const Catalog& cat, const storage::DataHeader& h, platform::File& f, uint64_t size,
                                  const std::string& path, std::vector<std::string>& problems,
                                  std::optional<uint32_t>& readable);
// The same checks of the data file at path, opened and its header read here: the problems
// are added to problems; a failure to open or read the file is returned (for "reading").
storage::CatalogError check_data_layout(const Catalog& cat, const std::string& path, std::vector<std::string>& problems);

// The help file whose topics check looks up, read whole into memory from path (a KX.HLP
// found beside a catalog, or the file the user names), and looked up as the selector's
// information pop-ups look a topic up: by its index, a topic that cannot be read counting
// as missing.
class HelpTopics {
 public:
  // Error 999 with the reason in words ("not a help file", or why the file cannot be read)
  // and the path as its context when the file cannot be read or is not a help file.
  runtime::Status load(const std::string& path);
  const std::string& path() const { return path_; }
  // Whether the help file holds the topic (its first 8 characters, any letter case).
  bool holds(std::string_view topic);

 private:
  std::string path_;
  help::HelpFile file_;
  std::map<std::string, bool> held_;  // by topic key: the answers so far
};

// The topics the selector shows at start and at its end, wherever its catalog is.
inline constexpr const char* kSelectorTopics[] = {"INIT1", "INIT2", "INIT3", "EXIT"};

class CatalogCheck {
 public:
  // file must be open (OPEN succeeded).
  CatalogCheck(const Catalog& cat, storage::DataStore& file) : cat_(cat), file_(file) {}

  // Finds every problem (problems()), in plain words, each naming its file. A DOS failure
  // while reading ends the check: it is returned, fatal as in the file layer (run it inside
  // CatalogAccess::guarded() to name the operation).
  runtime::Status run();
  // What run() found so far (all of it once it returns).
  const std::vector<std::string>& problems() const { return problems_; }
  // Lesser findings: nothing a reader trips over (memo blocks no memo uses, reserved bytes
  // not zero), in plain words, each naming its file.
  const std::vector<std::string>& notes() const { return notes_; }
  // Findings the selector copes with that the maintainer should know of (a model number
  // more than one record holds), in plain words, each naming its file.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Before run(): every topic a record names (AC/DC's HANDBOOK unless it is a page number,
  // DC/DC's INFO1 and INFO2, none when blank) and the selector's own topics are looked up
  // in topics, each one missing a problem. Without it topics are not checked.
  void check_topics_in(HelpTopics& topics) { topics_ = &topics; }

 private:
  runtime::Status check_records();
  void check_record_topics(uint32_t r, const std::vector<uint8_t>& image);
  void check_selector_topics();
  void check_repeated_numbers();
  runtime::Status check_memos();
  runtime::Status check_key();
  void problem(const std::string& path, const std::string& what) { problems_.push_back(path + ": " + what); }
  void note(const std::string& path, const std::string& what) { notes_.push_back(path + ": " + what); }
  void warning(const std::string& path, const std::string& what) { warnings_.push_back(path + ": " + what); }

  const Catalog& cat_;
  storage::DataStore& file_;
  std::vector<std::string> problems_;
  std::vector<std::string> notes_;
  std::vector<std::string> warnings_;
  HelpTopics* topics_ = nullptr;
  std::map<std::string, uint32_t> missing_topics_;  // topic key -> records naming it
  uint32_t records_ = 0;                        // records read: the header's count, or fewer held
  std::vector<storage::RecordPrefix> prefix_;   // by record number, [0] unused
  std::vector<std::string> key_of_;             // key value of each live record
  // The live records in the order of their key values, records of one value by number.
  std::vector<uint32_t> by_key_;
};

}  // namespace kx::kxcat
