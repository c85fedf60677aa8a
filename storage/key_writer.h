// Building a key file bottom-up from (key value, record number) pairs.
//
// The entries are sorted by key value (unsigned bytes) and, for equal values, by record
// number. They fill the leaves evenly, at most 499 div (key length + 4) per node (and at
// most 255, the node's count byte); each level above holds, per child, the child's number
// and the greatest key value under it, until one node — the root — remains. Nodes are
// numbered level by level from the leaves up, so the root is the last node; the nodes of
// every level are linked next and previous. An empty key is a root leaf without entries.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "storage/codec.h"
#include "storage/declaration.h"

namespace kx::storage {

// The key value of a record image: its components in order, each encoded as the key file
// compares it (strings upper-cased for a case-insensitive key), cut or padded with zero
// bytes to the key length. The tables are the letter and collating tables of the
// program that will search the key (the defaults for the catalogs).
std::string key_value(const KeyDeclaration& key, Bytes image, const runtime::TextTables& tables = {});

// Entries per node for a key length.
size_t key_node_capacity(size_t key_length);

class KeyFileBuilder {
 public:
  // node_fill: at most this many entries in a node (0: as many as fit), for trees of
  // several levels from few entries. String components map through the tables as
  // key_value() maps them.
  explicit KeyFileBuilder(KeyDeclaration key, size_t node_fill = 0, const runtime::TextTables& tables = {});

  // value is cut or padded with zero bytes to the key length. The entries are kept in
  // blocks, key length + 4 bytes an entry: the builder never holds more than one block
  // beyond them, and never copies them as it grows.
  void add(std::string_view value, uint32_t record);
  void add_record(Bytes image, uint32_t record);
  size_t size() const { return count_; }
  // The key value and record number of the entry added n-th (from 0).
  std::string_view value(size_t n) const;
  uint32_t record(size_t n) const;

  // Orders the entries (key value, then record number) for duplicates(), build() and
  // write(), which otherwise order them themselves; add() drops the order. 4 bytes an entry.
  void sort();
  // An entry whose key value an entry of a lower record number holds too.
  struct Duplicate {
    size_t entry;     // the later entry (as value() and record() number it)
    size_t first;     // the entry of the lowest record number with that value
  };
  // Every such entry, by record number; sort() first.
  std::vector<Duplicate> duplicates() const;

  // The bytes of the whole key file. Code 42 when the key is too long for two entries in
  // a node and there is more than one entry.
  runtime::Status build(std::vector<uint8_t>& out) const;
  // Builds and writes the file a node at a time (the same bytes as build()); DOS errors
  // name the path.
  runtime::Status write(const std::string& path) const;

 private:
  static constexpr size_t kBlockEntries = size_t{1} << 14;
  uint8_t* entry_at(size_t n) const { return blocks_[n / kBlockEntries].get() + (n % kBlockEntries) * (key_.length + 4); }
  uint8_t* append_entry();
  std::vector<uint32_t> ordered() const;
  // Lays the nodes out in their order (the header is node 0, given last); each goes to
  // put(number, bytes).
  runtime::Status emit(const std::function<bool(uint32_t, const uint8_t*)>& put, uint32_t& nodes) const;

  KeyDeclaration key_;
  size_t node_fill_ = 0;
  ByteMap strings_;  // how string components map, fixed when the builder is made
  // Entries: the record number (4 bytes) then the key value, kBlockEntries a block.
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t count_ = 0;
  std::vector<uint32_t> order_;  // from sort(): entry numbers in key order
  bool sorted_ = false;
};

}  // namespace kx::storage
