/*
 * Builds key values from record images and walks the tree of 512-byte nodes that holds them in
 * order. open checks the header against the declaration, keeps the root in memory and sets the
 * limit on node loads that the walks depend on. Searches go down from the root and then right
 * along the node links, with load checking the nodes they reach. A failed load leaves its status
 * in fault_, and the walk returns an empty result, so callers must tell a failure from an ordinary
 * end. A position carries a copy of its leaf, which lets next step without reading again.
 */
#include "storage/key_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kx::storage {

namespace err = runtime::err;

bool decode_key_header(Bytes bytes, KeyHeader& h) { return decode_fields<KeyHeader>(kKeyHeaderFields, bytes, h); }

void encode_key_header(const KeyHeader& h, uint8_t out[kKeyHeaderSize]) {
  encode_fields<KeyHeader>(kKeyHeaderFields, h, out);
}

// Lays the converted components end to end in key.length bytes. The zero fill stands wherever they
// fall short, and what goes past the end is cut: in a 6-byte key, a 4-byte string followed by a
// long keeps the long's first two converted bytes.
void build_key_value(const KeyDeclaration& key, const ByteMap& strings, Bytes image, uint8_t* out) {
  std::memset(out, 0, key.length);
  size_t at = 0;
  uint8_t tmp[8];
  for (const KeyComponent& c : key.components) {
    if (at >= key.length) break;
    // A component lying partly outside the image takes only the bytes that are there.
    Bytes field = c.offset < image.size() ? image.subspan(c.offset, std::min(c.length, image.size() - c.offset))
                                          : Bytes();
    const uint8_t* bytes = field.data();
    size_t n = field.size();
    switch (c.type) {
      case FieldType::kString:
      case FieldType::kPictured:
      case FieldType::kGroup:
        // A text component counts for at most 300 bytes, so the next one starts no more than 300
        // further on.
        n = std::min<size_t>(n, 300);
        for (size_t i = 0; i < n && at + i < key.length; ++i) out[at + i] = strings[field[i]];
        at += n;
        continue;
      case FieldType::kByte:
        break;
      case FieldType::kShort:
        // A number cut short by the end of the image cannot be converted; the bytes that are there
        // go into the key as they stand. The long and real cases do the same.
        if (n < 2) break;
        key_short(load_s16(bytes), tmp);
        bytes = tmp, n = 2;
        break;
      case FieldType::kLong:
        if (n < 4) break;
        key_long(load_s32(bytes), tmp);
        bytes = tmp, n = 4;
        break;
      case FieldType::kReal:
        if (n < 8) break;
        key_real(load_f64(bytes), tmp);
        bytes = tmp, n = 8;
        break;
      case FieldType::kDecimal: {
        key_decimal(bytes, n, c.int_digits + c.frac_digits, out + at, key.length - at);
        at += n;
        continue;
      }
    }
    // The test at the top of the loop keeps at below key.length here, so the subtraction cannot
    // wrap.
    const size_t k = std::min(n, key.length - at);
    if (k) std::memcpy(out + at, bytes, k);
    at += n;
  }
}

// An index that is missing, has a short header or has an unusable root is left closed without an
// error code, where a key in the same state is an error. A caller must therefore check that an
// index is open before using it. The tables are turned into the string map here, so later changes
// to them do not reach this file.
Status KeyFile::open(const std::string& path, const KeyDeclaration& decl, platform::Access access,
                     const runtime::TextTables& tables, const std::function<bool(const std::string&)>& in_use) {
  path_ = path;
  decl_ = decl;
  header_ = {};
  fault_ = {};
  if (auto e = file_.open(path, access, platform::Share::kDenyWrite); e.failed()) {
    // A missing index is left closed; any other failure ends the open, for an index too.
    const bool missing = e.code == platform::kDosFileNotFound;
    if (missing && decl.is_index) return open_failure(err::kNone, path, {}, e);
    if (missing) return open_failure(err::kKeyFileMustBeRebuilt, path, "is missing", e);
    return open_failure(e.code, path, "cannot be opened", e);
  }
  uint8_t raw[kKeyHeaderSize];
  size_t got = 0;
  if (auto e = file_.read_at(0, raw, sizeof raw, got); e.failed()) return dos_failure(path, e);
  if (got < kKeyHeaderSize) {
    static_cast<void>(file_.close());
    if (decl.is_index) return {};
    return reported(err::kInvalidKeyFile, path, "the header is cut short: " + std::to_string(got) + " of 35 bytes");
  }
  decode_key_header(Bytes(raw, got), header_);
  // An entry is a 4-byte number followed by the key, so a declared length of 10 needs an entry
  // size of 14.
  if (header_.entry_size != decl.length + 4) {
    static_cast<void>(file_.close());
    return reported(err::kDataFileMismatch, path,
                    "entry size " + std::to_string(header_.entry_size) + " in the header, " +
                        std::to_string(decl.length + 4) + " for the declared key length " + std::to_string(decl.length));
  }
  // Only bits 4 to 6 are compared: 0x21 agrees with a declared 0x20, 0x60 does not.
  if ((header_.attributes & kKeyCheckedBits) != (decl.attributes & kKeyCheckedBits)) {
    char found[8], declared[8];
    std::snprintf(found, sizeof found, "0x%02X", header_.attributes);
    std::snprintf(declared, sizeof declared, "0x%02X", decl.attributes);
    return fatal(err::kInvalidKeyDeclaration, path,
                 std::string("key attributes ") + found + " in the header, " + declared +
                     " declared (bits 4-6 must agree)");
  }
  if (in_use && in_use(file_.path())) {
    static_cast<void>(file_.close());
    return reported(err::kFileAlreadyOpen, path, "is open already");
  }
  // Node n lies at n * 512 and node 0 is the header, so a root of 0 is as wrong as one above the
  // node count.
  const bool root_in_range = header_.root >= 1 && header_.root <= header_.node_count;
  size_t root_got = 0;
  if (root_in_range) {
    if (auto e = file_.read_at(static_cast<uint64_t>(header_.root) * kNodeSize, root_.data(), kNodeSize, root_got);
        e.failed())
      return dos_failure(path, e);
  }
  // The entry count must be checked before any entry is read, because entries are addressed by
  // index and a count too large would lead past the node's 512 bytes.
  const bool root_ok =
      root_in_range && root_got == kNodeSize && node_entries(root_) <= node_capacity(header_.entry_size);
  if (!root_ok) {
    if (!decl.is_index)
      return fatal(err::kInvalidKeyFile, path,
                   !root_in_range ? "root node " + std::to_string(header_.root) + " is not among nodes 1 to " +
                                        std::to_string(header_.node_count)
                   : node_entries(root_) > node_capacity(header_.entry_size)
                       ? "root node " + std::to_string(header_.root) + " claims " +
                             std::to_string(node_entries(root_)) + " entries, at most " +
                             std::to_string(node_capacity(header_.entry_size)) + " fit"
                       : "root node " + std::to_string(header_.root) + " is cut short by the end of the file");
    static_cast<void>(file_.close());
    return {};
  }
  // A walk of a sound tree meets each node once at most, and no more nodes than the
  // header claims or the file holds: a walk that goes on longer is going round a cycle.
  uint64_t size = 0;
  if (auto e = file_.size(size); e.failed()) return dos_failure(path, e);
  // A file of 5120 bytes holds 10 blocks, so 9 nodes; with 12 claimed in the header the limit
  // becomes 9 + 1 = 10 loads.
  const uint64_t held = size / kNodeSize > 0 ? size / kNodeSize - 1 : 0;  // node 0 is the header
  most_loads_ = std::min<uint64_t>(header_.node_count, held) + 1;
  strings_ = key_string_map(tables, (decl.attributes & kKeyCaseInsensitive) != 0);
  value_.assign(decl.length, 0);
  // The smallest stretch of the record image that covers the components: offset 10 length 4 and
  // offset 30 length 2 give 10 to 32. Without components the start stays above the end, and both
  // become 0.
  source_from_ = SIZE_MAX;
  source_to_ = 0;
  for (const KeyComponent& c : decl.components) {
    source_from_ = std::min(source_from_, c.offset);
    source_to_ = std::max(source_to_, c.offset + c.length);
  }
  if (source_from_ > source_to_) source_from_ = source_to_ = 0;
  source_.clear();
  value_stale_ = false;
  return {};
}

platform::DosError KeyFile::close() {
  if (!file_.is_open()) return {};
  return file_.close();
}

void KeyFile::value_of(Bytes image, std::vector<uint8_t>& out) const {
  out.assign(decl_.length, 0);
  build_key_value(decl_, strings_, image, out.data());
}

// The value is built only when asked for after it went stale. The span returned looks into value_,
// so a later rebuild changes what it shows.
Bytes KeyFile::current_value() {
  if (value_stale_) {
    build_key_value(decl_, strings_, source_, value_.data());
    value_stale_ = false;
  }
  return value_;
}

// Returns false so that load can record the fault and fail in one statement.
bool KeyFile::damaged(const std::string& reason) {
  fault_ = fatal(err::kInvalidKeyFile, path_, reason);
  return false;
}

// Reads node n into out, or returns false with fault_ set. The caller owns loads and must pass the
// same counter through a whole walk, or a cycle would not be noticed.
bool KeyFile::load(uint32_t n, Node& out, uint32_t& loads) {
  if (n < 1 || n > header_.node_count)
    return damaged("a link names node " + std::to_string(n) + ", not among nodes 1 to " +
                   std::to_string(header_.node_count));
  if (++loads > most_loads_) return damaged("a walk of the tree meets more nodes than the file holds (a cycle)");
  // The root was checked by open and is copied from memory, but it still counts as a load.
  if (n == header_.root) {
    out = root_;
    return true;
  }
  size_t got = 0;
  if (auto e = file_.read_at(static_cast<uint64_t>(n) * kNodeSize, out.data(), kNodeSize, got); e.failed()) {
    fault_ = dos_failure(path_, e);
    return false;
  }
  if (got < kNodeSize) return damaged("node " + std::to_string(n) + " is cut short by the end of the file");
  if (node_entries(out) > node_capacity(header_.entry_size))
    return damaged("node " + std::to_string(n) + " claims " + std::to_string(node_entries(out)) +
                   " entries, at most " + std::to_string(node_capacity(header_.entry_size)) + " fit");
  return true;
}

// With 10-byte keys, entry 2 starts at 13 + 2 * 14 = 41: its number is in bytes 41 to 44 and its
// key in 45 to 54.
Bytes KeyFile::entry_key(const Node& n, size_t i) const {
  return Bytes(n.data() + kNodeHeaderSize + i * header_.entry_size + 4, decl_.length);
}

// In a leaf this is a record number, on the levels above it the number of the child node.
uint32_t KeyFile::entry_number(const Node& n, size_t i) const {
  return load_u32(n.data() + kNodeHeaderSize + i * header_.entry_size);
}

// The position after the last entry: the last leaf, with an index equal to its entry count. An
// empty tree gives node 1 without loading anything.
KeyPosition KeyFile::past_end() {
  KeyPosition pos;
  pos.status = KeyPosition::Status::kPastEnd;
  if (header_.entry_count == 0) {
    pos.node = 1;
    return pos;
  }
  uint32_t loads = 0;
  if (!load(header_.last_leaf, pos.leaf, loads)) return KeyPosition{};
  pos.node = header_.last_leaf;
  pos.index = node_entries(pos.leaf);
  return pos;
}

// Follows entry 0 down levels - 1 times; with one level the root itself is the leaf. Returns 0,
// which is no valid node number, when a load fails or an upper node is empty.
uint32_t KeyFile::first_leaf(Node& node, uint32_t& loads) {
  uint32_t number = header_.root;
  if (!load(number, node, loads)) return 0;
  for (uint32_t level = 1; level < header_.levels; ++level) {
    if (node_entries(node) == 0) {
      damaged("node " + std::to_string(number) + " on level " + std::to_string(level) +
              " has no entries to lead one level down");
      return 0;
    }
    number = entry_number(node, 0);
    if (!load(number, node, loads)) return 0;
  }
  return number;
}

// False means either the end of the chain or a failed load, which fault_ tells apart. number and
// node may have moved on even then, so a caller that must keep its place passes copies.
bool KeyFile::next_filled(uint32_t& number, Node& node, uint32_t& loads) {
  do {
    const uint32_t next = node_next(node);
    if (next == 0) return false;
    number = next;
    if (!load(number, node, loads)) return false;
  } while (node_entries(node) == 0);
  return true;
}

// Finds the first entry not below value, comparing only as many bytes as value has, so a short
// value matches as a prefix. Equal keys are ordered by record number: with key 8 held by records 3
// and 7, asking for record 7 is exact, while 5 stops at record 7 as greater.
KeyPosition KeyFile::search(Bytes value, std::optional<uint32_t> record) {
  begin_walk();
  if (header_.entry_count == 0) return past_end();
  const size_t len = std::min(value.size(), decl_.length);
  uint32_t loads = 0;
  KeyPosition pos;
  uint32_t number = header_.root;
  if (!load(number, pos.leaf, loads)) return KeyPosition{};
  uint32_t level = 1;
  for (;;) {
    const bool leaf_level = level >= header_.levels;
    bool descended = false;
    for (size_t i = 0; i < node_entries(pos.leaf); ++i) {
      const int cmp = std::memcmp(entry_key(pos.leaf, i).data(), value.data(), len);
      if (cmp < 0) continue;
      // The first entry not below the value leads to the child to search. Loading it overwrites
      // the node being scanned, so the scan must stop at once.
      if (!leaf_level) {
        number = entry_number(pos.leaf, i);
        if (!load(number, pos.leaf, loads)) return KeyPosition{};
        ++level;
        descended = true;
        break;
      }
      const uint32_t rec = entry_number(pos.leaf, i);
      if (cmp == 0 && record && rec < *record) continue;
      pos.status = cmp == 0 && (!record || rec == *record) ? KeyPosition::Status::kExact
                                                            : KeyPosition::Status::kGreater;
      pos.record = rec;
      pos.node = number;
      pos.index = i;
      return pos;
    }
    if (descended) continue;
    // Everything in this node is below the target, so the search goes on in its right neighbour on
    // the same level.
    const uint32_t next = node_next(pos.leaf);
    if (next == 0) return past_end();
    number = next;
    if (!load(number, pos.leaf, loads)) return KeyPosition{};
  }
}

// Counts from 1 and skips whole leaves by their entry counts: with leaves of 20 entries, k = 25
// leaves 5 after the first and lands on index 4 of the second. Zero or a k beyond the last entry
// gives the past-end position.
KeyPosition KeyFile::kth(uint64_t k) {
  begin_walk();
  if (header_.entry_count == 0 || k == 0) return past_end();
  uint32_t loads = 0;
  KeyPosition pos;
  uint32_t number = first_leaf(pos.leaf, loads);
  if (failed()) return KeyPosition{};
  for (;;) {
    const size_t n = node_entries(pos.leaf);
    if (k <= n) {
      pos.status = KeyPosition::Status::kExact;
      pos.node = number;
      pos.index = static_cast<size_t>(k - 1);
      pos.record = entry_number(pos.leaf, pos.index);
      return pos;
    }
    k -= n;
    const uint32_t next = node_next(pos.leaf);
    if (next == 0) return past_end();
    number = next;
    if (!load(number, pos.leaf, loads)) return KeyPosition{};
  }
}

bool KeyFile::next(KeyPosition& pos) {
  begin_walk();
  if (pos.status == KeyPosition::Status::kPastEnd) return false;
  if (pos.index + 1 < node_entries(pos.leaf)) {
    ++pos.index;
  } else {
    // The position's own hop count bounds a walk made of many single steps.
    uint32_t loads = pos.hops;
    // The step works on copies, so pos keeps its place when there is no further entry or a load
    // fails.
    Node node = pos.leaf;
    uint32_t number = pos.node;
    if (!next_filled(number, node, loads)) return false;
    pos.hops = loads;
    pos.leaf = node;
    pos.node = number;
    pos.index = 0;
  }
  pos.status = KeyPosition::Status::kExact;
  pos.record = entry_number(pos.leaf, pos.index);
  return true;
}

KeyPosition KeyFile::last() {
  begin_walk();
  if (header_.entry_count == 0) return past_end();
  KeyPosition pos;
  uint32_t loads = 0;
  if (!load(header_.last_leaf, pos.leaf, loads)) return KeyPosition{};
  // Without this test the index below would wrap for an empty leaf.
  if (node_entries(pos.leaf) == 0) return past_end();
  pos.status = KeyPosition::Status::kExact;
  pos.node = header_.last_leaf;
  pos.index = node_entries(pos.leaf) - 1u;
  pos.record = entry_number(pos.leaf, pos.index);
  return pos;
}

// The inverse of kth: scans the leaves from the first and counts entries until the record turns
// up, so the cost grows with its place in the order. Returns 0 when the record is not found, the
// tree is empty or a load fails.
uint64_t KeyFile::ordinal(uint32_t record) {
  begin_walk();
  if (header_.entry_count == 0) return 0;
  uint32_t loads = 0;
  Node node;
  uint32_t number = first_leaf(node, loads);
  if (failed()) return 0;
  uint64_t count = 0;
  for (;;) {
    for (size_t i = 0; i < node_entries(node); ++i) {
      ++count;
      if (entry_number(node, i) == record) return count;
    }
    if (!next_filled(number, node, loads)) return 0;
  }
}

}  // namespace kx::storage
