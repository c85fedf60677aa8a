// One catalog as kxfind reads it: AC.DAT or DC.DAT in a directory, opened for reading
// only, every live record loaded, and the memo of a record read when it is asked for.
// Every failure is a value: the problem in plain words, naming the file.
//
// The entries are in the selector's table order (ascending model number, equal numbers in
// record-number order) when loaded sorted, otherwise in record-number order: a search
// over the whole catalog needs no order, only its result lists do (order_like_table).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/catalog.h"

namespace kx::kxfind {

// Memory for a million-entry load: whole 2 MiB pages where the system gives them (far
// fewer page faults than 4 KiB pages), plain pages otherwise.
template <class T>
struct BulkAllocator {
  using value_type = T;
  BulkAllocator() = default;
  template <class U>
  BulkAllocator(const BulkAllocator<U>&) {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t n);
  bool operator==(const BulkAllocator&) const { return true; }
};
void* bulk_allocate(size_t bytes);
void bulk_free(void* p, size_t bytes);
template <class T>
T* BulkAllocator<T>::allocate(size_t n) {
  return static_cast<T*>(bulk_allocate(n * sizeof(T)));
}
template <class T>
void BulkAllocator<T>::deallocate(T* p, size_t n) {
  bulk_free(p, n * sizeof(T));
}

class CatalogSource {
 public:
  // ac: AC.DAT (AC/DC models), else DC.DAT.
  explicit CatalogSource(bool ac);
  ~CatalogSource();
  CatalogSource(const CatalogSource&) = delete;
  CatalogSource& operator=(const CatalogSource&) = delete;

  bool ac() const { return ac_; }
  // "AC.DAT" or "DC.DAT".
  const char* file_name() const { return ac_ ? "AC.DAT" : "DC.DAT"; }

  // Opens DIR's catalog and loads every live record. False with the problem
  // ("DIR/AC.DAT: is missing ...").
  bool load(const std::string& dir, bool sorted, std::string& problem);

  bool sorted() const { return sorted_; }
  // The entries; only those of this catalog's type are filled. Entry n is at index n - 1.
  std::span<const app::AcEntry> ac_entries() { return sorted_ ? ac_table_.view() : std::span<const app::AcEntry>(ac_records_); }
  std::span<const app::DcEntry> dc_entries() { return sorted_ ? dc_table_.view() : std::span<const app::DcEntry>(dc_records_); }
  // The selector's tables (loaded sorted), for look-ups by model number.
  app::AcTable& ac_table() { return ac_table_; }
  app::DcTable& dc_table() { return dc_table_; }

  // The memos COMMENTS (code page 437, trailing blanks cut) of the records numbered, read
  // in record-number order. False with the problem when a record or its memo cannot be read.
  bool read_memos(std::vector<int32_t> recnos, std::unordered_map<int32_t, std::string>& memos, std::string& problem);

 private:
  struct Impl;
  bool ac_;
  bool sorted_ = false;
  std::unique_ptr<Impl> impl_;
  std::vector<app::AcEntry, BulkAllocator<app::AcEntry>> ac_records_;
  std::vector<app::DcEntry, BulkAllocator<app::DcEntry>> dc_records_;
  app::AcTable ac_table_;
  app::DcTable dc_table_;
};

}  // namespace kx::kxfind
