// Reading a catalog back for dump and check: the data, memo and key files loaded whole,
// opened with the selector's checks (a catalog that fails them is one the selector
// refuses), then walked record by record, block by block and node by node with every
// count and link checked before use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kxcat/catalog_csv.h"

namespace kx::kxcat {

class CatalogFiles {
 public:
  // Loads the three files beside dat_path and makes the selector's open checks. False with
  // the reason (naming the file) when the selector would not open the catalog.
  bool open(const std::string& dat_path, std::string& error);

  const Catalog& catalog() const { return *cat_; }
  uint32_t record_count() const { return record_count_; }
  // Records physically in the file (whole ones).
  uint32_t records_present() const;
  bool deleted(uint32_t n) const { return prefix(n)[0] & 0x10; }
  uint32_t link(uint32_t n) const;
  storage::Bytes image(uint32_t n) const;
  // The memo of live record n as the selector reads it (blank padded to the memo length).
  // False with the reason when its chain is broken (a block missing or out of range, a loop).
  bool memo(uint32_t n, std::string& text, std::string& error) const;

  // Every problem a deeper check finds, in plain words.
  std::vector<std::string> check() const;

  const std::string& dat_path() const { return dat_path_; }
  const std::string& mem_path() const { return mem_path_; }
  const std::string& key_path() const { return key_path_; }

 private:
  const uint8_t* prefix(uint32_t n) const;
  void check_records(std::vector<std::string>& problems) const;
  void check_memos(std::vector<std::string>& problems) const;
  void check_key(std::vector<std::string>& problems) const;

  const Catalog* cat_ = nullptr;
  std::string dat_path_, mem_path_, key_path_;
  std::vector<uint8_t> dat_, mem_, key_;
  uint32_t record_count_ = 0;
  size_t data_offset_ = 0, record_size_ = 0;
};

}  // namespace kx::kxcat
