// The key file of one declared key: a 35-byte header and a tree of 512-byte nodes whose
// leaves pair key values with record numbers, and the searches the file layer makes in it.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "runtime/text.h"
#include "storage/io.h"
#include "storage/codec.h"
#include "storage/declaration.h"

namespace kx::storage {

struct KeyHeader {
  uint32_t root = 0;
  uint32_t entry_count = 0;
  uint32_t node_count = 0;
  uint32_t last_leaf = 0;
  uint32_t last_record = 0;
  uint32_t first_record = 0;
  uint32_t reserved = 0;
  uint8_t attributes = 0;
  uint8_t attributes2 = 0;
  uint8_t component_count = 0;
  uint16_t entry_size = 0;
  uint16_t levels = 0;
};

// The header's layout: its fields in file order.
inline constexpr HeaderField<KeyHeader> kKeyHeaderFields[] = {
    number_field(&KeyHeader::root),           number_field(&KeyHeader::entry_count),
    number_field(&KeyHeader::node_count),     number_field(&KeyHeader::last_leaf),
    number_field(&KeyHeader::last_record),    number_field(&KeyHeader::first_record),
    number_field(&KeyHeader::reserved),       number_field(&KeyHeader::attributes),
    number_field(&KeyHeader::attributes2),    number_field(&KeyHeader::component_count),
    number_field(&KeyHeader::entry_size),     number_field(&KeyHeader::levels),
};
static_assert(header_size<KeyHeader>(kKeyHeaderFields) == kKeyHeaderSize);

bool decode_key_header(Bytes bytes, KeyHeader& out);  // false when fewer than 35 bytes
void encode_key_header(const KeyHeader& h, uint8_t out[kKeyHeaderSize]);

using Node = std::array<uint8_t, kNodeSize>;

// Node fields.
inline uint8_t node_entries(const Node& n) { return n[0]; }
inline uint32_t node_next(const Node& n) { return load_u32(n.data() + 1); }
inline uint32_t node_previous(const Node& n) { return load_u32(n.data() + 5); }
// The most entries of entry_size bytes that fit in a node.
inline size_t node_capacity(size_t entry_size) { return (kNodeSize - kNodeHeaderSize) / entry_size; }

// The key value of a record image: the components' encodings concatenated, cut or padded
// with zero bytes to the key length. strings maps the bytes of string, pictured and group
// components (key_string_map).
void build_key_value(const KeyDeclaration& key, const ByteMap& strings, Bytes image, uint8_t* out);

struct KeyPosition {
  enum class Status { kExact, kGreater, kPastEnd };
  Status status = Status::kPastEnd;
  uint32_t record = 0;
  uint32_t node = 0;
  size_t index = 0;  // within the leaf, from 0
  Node leaf{};
  uint32_t hops = 0;  // leaves stepped through since the position was found
};

class KeyFile {
 public:
  // Opens the key file at path and checks it against the declaration; string components
  // map through the tables from then on. Reported (context the path): 46 when a key's
  // file does not exist, another open failure its DOS code, 38 when the header is short,
  // 27 when the entry size is not the key length + 4, 51 when in_use(path) says the path
  // is open already. Fatal: 42 when attribute bits 4-6 differ, 38 when the root node
  // cannot be read, a DOS failure reading the file. An index whose file is missing or whose
  // header or root is unreadable (38) is left closed with an Ok status (carrying the DOS
  // error of a missing file); its other errors are a key's.
  Status open(const std::string& path, const KeyDeclaration& decl, platform::Access access,
              const runtime::TextTables& tables, const std::function<bool(const std::string&)>& in_use);
  platform::DosError close();
  bool is_open() const { return file_.is_open(); }
  int handle() const { return file_.handle(); }
  const std::string& path() const { return path_; }
  const std::string& opened_path() const { return file_.path(); }  // after the letter-case fallback
  const KeyHeader& header() const { return header_; }
  size_t key_length() const { return decl_.length; }

  // The key value of a record image, held as the key's current value. (The image is kept
  // and the value built when it is first asked for.)
  void take_value(Bytes image) {
    // Only the bytes the components cover are kept; the rest of source_ is never looked at,
    // but it has the image's size so that components are cut at the same place.
    if (source_.size() != image.size()) source_.resize(image.size());
    const size_t from = std::min(source_from_, image.size());
    const size_t to = std::min(source_to_, image.size());
    if (from < to) copy_words(source_.data() + from, image.data() + from, to - from);
    value_stale_ = true;
  }
  Bytes current_value();
  void value_of(Bytes image, std::vector<uint8_t>& out) const;

  // Every walk below reads nodes other than the root from the file. A link to node 0 or
  // past the node count, a node claiming more entries than fit, a walk that meets more
  // nodes than the header claims or the file holds (whichever is fewer), or a node the
  // file does not hold in full is fatal 38 naming the key file; a DOS failure is fatal too.
  // A walk that fails so ends as at the key's end (past-the-end, false, 0) with failed()
  // set and fault() giving the error, until the next walk starts.

  // The first entry not less than value (of the key length), with record as tie-break.
  KeyPosition search(Bytes value, std::optional<uint32_t> record = std::nullopt);
  // The k-th entry, from 1 (past-the-end when there are fewer).
  KeyPosition kth(uint64_t k);
  // Steps to the next entry in key order; false at the end (pos unchanged then).
  bool next(KeyPosition& pos);
  // The last entry (past-the-end for an empty key).
  KeyPosition last();
  // The ordinal of the entry holding record, from 1; 0 when none does.
  uint64_t ordinal(uint32_t record);
  bool failed() const { return fault_.failed(); }
  const Status& fault() const { return fault_; }

 private:
  // Reads node n (the root from memory), counting the read against loads; false when
  // the walk fails there.
  bool load(uint32_t n, Node& out, uint32_t& loads);
  void begin_walk() {
    if (fault_.failed()) fault_ = {};
  }
  Bytes entry_key(const Node& n, size_t i) const;
  uint32_t entry_number(const Node& n, size_t i) const;
  KeyPosition past_end();
  // Descends through the first entry of every level; returns the first leaf's number (0
  // when the walk fails).
  uint32_t first_leaf(Node& node, uint32_t& loads);
  // Follows next links from node until one with entries; false at the end of the level
  // or when the walk fails.
  bool next_filled(uint32_t& number, Node& node, uint32_t& loads);
  bool damaged(const std::string& reason);  // fault_ fatal 38 naming the key file; false

  platform::File file_;
  std::string path_;
  KeyDeclaration decl_;
  KeyHeader header_;
  uint64_t most_loads_ = 0;  // node reads one walk may make: nodes held or claimed, the smaller, + 1
  Node root_{};
  ByteMap strings_{};
  std::vector<uint8_t> value_;
  std::vector<uint8_t> source_;  // the image the current value comes from
  size_t source_from_ = 0;       // the bytes of the image the components cover
  size_t source_to_ = 0;
  bool value_stale_ = false;
  Status fault_;
};

}  // namespace kx::storage
