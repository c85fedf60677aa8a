/*
 * Checks an opened catalog for damage and returns what it finds as a list of sentences. The record
 * pass comes first and fills records_, prefix_ and key_of_; the memo pass follows the block chains
 * that start in those prefixes, and the key pass compares the tree with those key values. Numbers
 * read from the files are range checked before they index anything, and chains are watched for
 * loops, so that a damaged file yields problems and not an endless walk. The header marks are
 * checked separately, straight from the file.
 */
#include "tools/kxcat/catalog_reader.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/file.h"
#include "storage/dos_name.h"
#include "storage/io.h"
#include "storage/key_file.h"

namespace kx::kxcat {

using storage::Bytes;
using storage::load_u32;

namespace {

// Makes a key fit for a message: control bytes become blanks and trailing blanks are cut, so a key
// of A, B and two zero bytes prints as AB. The cast keeps bytes from 128 up from counting as
// negative and being blanked too.
std::string printable(std::string_view key) {
  std::string s;
  for (char c : key) s += (static_cast<unsigned char>(c) < 32) ? ' ' : c;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Opens a file of the catalog for reading beside the file layer's own handle.
void open_beside(platform::File& f, const std::string& path, uint64_t& size) {
  // Asks for writers to be denied while the check reads. A failure here goes to fatal_dos_error
  // and does not become an entry in the problem list.
  if (auto e = f.open(path, platform::Access::kRead, platform::Share::kDenyWrite); e.failed()) storage::fatal_dos_error(path, e);
  if (auto e = f.size(size); e.failed()) storage::fatal_dos_error(path, e);
}

}  // namespace

// Reads the header from disk by itself, without an opened catalog. An empty result can also mean
// that the file could not be read or has no valid data header, so it does not prove the header
// good.
std::vector<std::string> check_header_marks(const Catalog& cat, const std::string& dat_path) {
  std::vector<std::string> out;
  platform::File f;
  uint8_t raw[storage::kHeaderSize];
  size_t got = 0;
  storage::DataHeader h;
  if (f.open(dat_path, platform::Access::kRead, platform::Share::kCompat).failed() || f.read_at(0, raw, sizeof raw, got).failed() ||
      !storage::decode_header(Bytes(raw, got), h) || h.signature != storage::kDataSignature)
    return out;
  if (h.locked())
    out.push_back(dat_path + ": is marked locked or busy (the selector's open takes it as a stale lock and clears "
                             "the lock bit)");
  // The XOR leaves the bits in which the two differ and the mask keeps bit 7 of them: 0x91 against
  // 0x11 gives 0x80 and is reported, while differences in other bits are passed over here.
  if ((h.attributes ^ cat.decl->attributes) & storage::kAttrBit7)
    out.push_back(dat_path + ": attribute bit 7 differs from the declaration (the selector's open rewrites the header)");
  return out;
}

// The order matters: check_memos() and check_key() rely on the record count, prefixes and key
// values that check_records() collects. Clearing the list first keeps a second run from repeating
// the problems of the first.
std::vector<std::string> CatalogCheck::run() {
  problems_.clear();
  check_records();
  check_memos();
  check_key();
  return problems_;
}

void CatalogCheck::check_records() {
  const storage::DataHeader& h = file_.header();
  const std::string& path = file_.path();
  platform::File f;
  uint64_t size = 0;
  open_beside(f, path, size);
  // Checked before the subtraction below, which is unsigned and would wrap to a huge record count
  // if the offset lay past the end.
  if (h.data_offset < storage::kHeaderSize || h.data_offset > size) {
    problem(path, "data offset " + std::to_string(h.data_offset) + " lies outside the file");
    return;
  }
  // Whole records only. With 326 bytes after the data offset and records of 100 bytes, 3 are
  // present, and the 26 bytes left over are reported below as a partial record.
  const uint64_t present = (size - h.data_offset) / h.record_length;
  if (h.record_count > present)
    problem(path, "header says " + std::to_string(h.record_count) + " records, the file holds " +
                      std::to_string(present));
  else if (h.record_count < present)
    problem(path, "the file holds " + std::to_string(present) + " records, the header says " +
                      std::to_string(h.record_count));
  if ((size - h.data_offset) % h.record_length != 0) problem(path, "ends in a partial record");

  // The smaller of the two counts bounds all later passes: a header claiming 5 records in a file
  // of 3 must not lead to reads past the end, and records beyond the header's count are not looked
  // at.
  records_ = static_cast<uint32_t>(std::min<uint64_t>(h.record_count, present));
  // One element more than there are records, so that record numbers, which start at 1, index
  // directly. Element 0 stays unused, and the key of a deleted record stays empty.
  prefix_.assign(records_ + 1, {});
  key_of_.assign(records_ + 1, {});
  storage::RecordReader reader;
  reader.attach(&f, path, h.data_offset, h.record_length);
  std::vector<uint8_t> image(cat_.record_length());
  std::vector<uint8_t> value;
  storage::KeyFile& key = file_.key(0);
  uint32_t deleted = 0, first = 0, last = 0;
  for (uint32_t r = 1; r <= records_; ++r) {
    // The prefix is kept for deleted records too, because its link carries the free chain that is
    // followed below.
    if (!reader.read(r, prefix_[r], image)) {
      ++deleted;
      continue;
    }
    // Zero means no live record has been met yet. If none is, first and last both stay 0, and the
    // header is expected to say 0 as well.
    if (!first) first = r;
    last = r;
    const int outs = image[cat_.outs_offset];
    if (outs < 1 || outs > cat_.max_outputs)
      problem(path, "record " + std::to_string(r) + " has OUTS " + std::to_string(outs) + ", not 1 to " +
                        std::to_string(cat_.max_outputs));
    key.value_of(image, value);
    key_of_[r].assign(value.begin(), value.end());
  }
  auto header_says = [&](const char* what, uint32_t stated, uint32_t actual) {
    if (stated != actual)
      problem(path, std::string("header says ") + what + " " + std::to_string(stated) + ", it is " +
                        std::to_string(actual));
  };
  header_says("deleted count", h.deleted_count, deleted);
  header_says("first live record", h.first_live, first);
  header_says("last live record", h.last_live, last);
  // The free chain must run through deleted records only, each once.
  std::vector<bool> chained(records_ + 1);
  // In a deleted record the link names the next free record, and 0 ends the chain. The range is
  // tested before the prefix is touched. A chain 5, 2, 5 stops at the second 5 because chained
  // already holds it. Deleted records that the chain misses are not reported.
  for (uint32_t r = h.free_record; r != 0; r = prefix_[r].link) {
    if (r > records_ || !prefix_[r].deleted()) {
      problem(path, "the free record chain leads to record " + std::to_string(r) + ", which is not deleted");
      break;
    }
    if (chained[r]) {
      problem(path, "the free record chain loops at record " + std::to_string(r));
      break;
    }
    chained[r] = true;
  }
}

void CatalogCheck::check_memos() {
  if (!(cat_.decl->attributes & storage::kAttrHasMemo)) return;
  const std::string path = storage::replace_extension(file_.path(), ".MEM");
  platform::File f;
  uint64_t size = 0;
  open_beside(f, path, size);
  const uint64_t blocks = (size - storage::kMemoHeaderSize) / storage::kMemoBlockSize;
  storage::ReadAhead buffer(64 * 1024);
  std::map<uint32_t, uint32_t> owner;  // block -> record
  const size_t length = cat_.decl->memo_length;
  for (uint32_t r = 1; r <= records_ && r < prefix_.size(); ++r) {
    // For a live record the link is its first memo block, 0 meaning no memo; for a deleted one it
    // is a free chain link and must not be read as a block number.
    if (prefix_[r].deleted() || prefix_[r].link == 0) continue;
    // As the reader does: block after block until the memo field is full.
    std::set<uint32_t> chain;
    // The walk ends at block 0 or once the blocks passed cover the memo length, so a link in the
    // block that fills the field is not followed.
    for (uint32_t b = prefix_[r].link, at = 0; b != 0 && at < length; at += storage::kMemoBlockText) {
      if (b > blocks) {
        problem(path, "record " + std::to_string(r) + ": memo block " + std::to_string(b) + " is beyond the " +
                          std::to_string(blocks) + " blocks of the memo file");
        break;
      }
      // Tested before the owner map, so that a chain returning to its own block is told apart from
      // a block shared between two records.
      if (!chain.insert(b).second) {
        problem(path, "record " + std::to_string(r) + ": memo chain loops back to block " + std::to_string(b));
        break;
      }
      // emplace leaves an existing entry alone, so the message names the record that claimed the
      // block first. The walk stops there, as the rest of the chain would be shared as well.
      if (auto [it, fresh] = owner.emplace(b, r); !fresh) {
        problem(path, "block " + std::to_string(b) + " belongs to the memos of records " + std::to_string(it->second) +
                          " and " + std::to_string(r));
        break;
      }
      // Blocks count from 1 and block 1 follows the memo header directly. The first four bytes of
      // a block hold the number of the next one.
      const uint64_t at_byte = storage::kMemoHeaderSize + uint64_t{b - 1} * storage::kMemoBlockSize;
      b = load_u32(buffer.fetch(f, path, at_byte, 4).data());
    }
  }
}

void CatalogCheck::check_key() {
  storage::KeyFile& key = file_.key(0);
  const storage::KeyHeader& h = key.header();
  const std::string path = file_.key_path(0);
  // Remembers how many problems the earlier passes found, so that the search test at the end is
  // skipped for faults in the key file alone and not for those in records or memos.
  const size_t problems_before = problems_.size();
  auto complain = [&](const std::string& what) { problem(path, what); };

  platform::File f;
  uint64_t size = 0;
  open_beside(f, path, size);
  // Node n lies at n × 512; the header fills the place of node 0.
  std::vector<storage::Node> nodes(size / storage::kNodeSize);
  size_t got = 0;
  if (auto e = f.read_at(0, nodes.data(), nodes.size() * storage::kNodeSize, got); e.failed()) storage::fatal_dos_error(path, e);
  // One is taken off for the header: a file of 5120 bytes has 10 places and so 9 nodes, numbered 1
  // to 9.
  const uint32_t nodes_in_file = static_cast<uint32_t>(got / storage::kNodeSize) - 1;
  if (h.node_count > nodes_in_file)
    complain("header says " + std::to_string(h.node_count) + " nodes, the file holds " + std::to_string(nodes_in_file));
  // Both limits apply: a node past the header's count is treated as invalid even if the file has
  // room for it.
  const uint32_t limit = std::min(h.node_count, nodes_in_file);
  const size_t len = key.key_length(), capacity = storage::node_capacity(h.entry_size);
  auto valid = [&](uint32_t n) { return n >= 1 && n <= limit; };
  // Clamped to what a node can hold, so that a damaged entry count cannot send the loops past the
  // end of the node.
  auto entries = [&](uint32_t n) { return std::min<size_t>(storage::node_entries(nodes[n]), capacity); };
  auto entry = [&](uint32_t n, size_t i) { return nodes[n].data() + storage::kNodeHeaderSize + i * h.entry_size; };
  // An entry is a four-byte number followed by the key. The number is a child node in the upper
  // levels and a record in the leaves.
  auto key_at = [&](uint32_t n, size_t i) { return std::string(reinterpret_cast<const char*>(entry(n, i) + 4), len); };
  auto number_at = [&](uint32_t n, size_t i) { return load_u32(entry(n, i)); };

  // Walk each level from its first node; the first entry of a node leads one level down.
  std::vector<std::vector<uint32_t>> levels;
  std::vector<bool> seen(limit + 1);
  size_t seen_count = 0;
  uint32_t first = h.root;
  // The cap of 64 bounds the walk when a damaged header claims a huge number of levels.
  while (valid(first) && levels.size() < h.levels && levels.size() < 64) {
    std::vector<uint32_t> level;
    uint32_t previous = 0;
    for (uint32_t n = first; n != 0; n = storage::node_next(nodes[n])) {
      if (!valid(n)) {
        complain("node " + std::to_string(previous) + " links to node " + std::to_string(n) + ", outside the file");
        break;
      }
      // seen is shared by all levels, so it stops a loop among siblings as well as a link to a
      // node of another level.
      if (seen[n]) {
        complain("node " + std::to_string(n) + " is met twice");
        break;
      }
      seen[n] = true;
      ++seen_count;
      if (storage::node_previous(nodes[n]) != previous)
        complain("node " + std::to_string(n) + " names node " + std::to_string(storage::node_previous(nodes[n])) +
                 " as previous, not " + std::to_string(previous));
      if (storage::node_entries(nodes[n]) > capacity)
        complain("node " + std::to_string(n) + " claims more entries than fit");
      level.push_back(n);
      previous = n;
    }
    levels.push_back(level);
    if (levels.size() < h.levels) {
      // An empty node has no first entry to lead down. The walk ends short, and the level count
      // below reports it.
      if (storage::node_entries(nodes[first]) == 0) break;
      first = number_at(first, 0);
    }
  }
  if (levels.size() != h.levels)
    complain("header says " + std::to_string(h.levels) + " levels, the tree has " + std::to_string(levels.size()));
  if (levels.empty()) return;
  if (levels.front().size() != 1) complain("the root level holds more than one node");
  if (seen_count != h.node_count)
    complain(std::to_string(h.node_count - std::min<size_t>(seen_count, h.node_count)) + " nodes lie on no level");

  for (size_t l = 0; l + 1 < levels.size(); ++l) {
    // Collects the child numbers in entry order, which must match the sibling chain of the next
    // level: entries leading to 2, 3, 5 need a chain 2, 3, 5. Invalid children are collected too,
    // so they show up as a mismatch.
    std::vector<uint32_t> children;
    for (uint32_t n : levels[l])
      for (size_t i = 0; i < entries(n); ++i) {
        const uint32_t child = number_at(n, i);
        children.push_back(child);
        if (!valid(child) || entries(child) == 0) continue;
        // An upper entry repeats the last, and so greatest, key of its child. A search picks its
        // way down by these keys, so a wrong one can hide records that are in the leaves.
        if (key_at(n, i) != key_at(child, entries(child) - 1))
          complain("node " + std::to_string(n) + " entry " + std::to_string(i + 1) +
                   " does not hold the greatest key under node " + std::to_string(child));
      }
    if (children != levels[l + 1])
      complain("the entries of level " + std::to_string(l + 1) + " do not lead to the nodes of level " +
               std::to_string(l + 2) + " in order");
  }

  // The leaves against the live records.
  auto live = [&](uint32_t r) { return r >= 1 && r <= records_ && !prefix_[r].deleted(); };
  std::string prev_key;
  uint32_t prev_record = 0, count = 0, first_record = 0, last_record = 0;
  std::vector<bool> in_key(records_ + 1);
  for (uint32_t leaf : levels.back())
    for (size_t i = 0; i < entries(leaf); ++i) {
      const std::string k = key_at(leaf, i);
      const uint32_t r = number_at(leaf, i);
      // Entries run by key and, within equal keys, by rising record number: A/3 then A/7 passes,
      // A/7 then A/3 is reported. Repeated keys are therefore allowed here.
      if (count > 0 && (k < prev_key || (k == prev_key && r <= prev_record)))
        complain("entry \"" + printable(k) + "\" for record " + std::to_string(r) + " is out of order");
      if (!count) first_record = r;
      last_record = r;
      prev_key = k;
      prev_record = r;
      ++count;
      // Guards the lines below as well, which index key_of_ and in_key by a record number taken
      // from the file.
      if (!live(r)) {
        complain("entry \"" + printable(k) + "\" names record " + std::to_string(r) + ", which is not a live record");
        continue;
      }
      if (key_of_[r] != k)
        complain("entry for record " + std::to_string(r) + " holds \"" + printable(k) + "\", the record's key is \"" +
                 printable(key_of_[r]) + "\"");
      if (in_key[r]) complain("record " + std::to_string(r) + " is in the key twice");
      in_key[r] = true;
    }
  // The opposite direction: the leaves were checked for entries without a live record, and this
  // finds live records without an entry.
  for (uint32_t r = 1; r <= records_; ++r)
    if (live(r) && !in_key[r])
      complain("record " + std::to_string(r) + " (\"" + printable(key_of_[r]) + "\") is missing from the key");
  auto header_says = [&](const char* what, uint32_t stated, uint32_t actual) {
    if (stated != actual)
      complain("header says " + std::string(what) + " " + std::to_string(stated) + ", it is " + std::to_string(actual));
  };
  header_says("entry count", h.entry_count, count);
  header_says("last leaf", h.last_leaf, levels.back().back());
  header_says("first record", h.first_record, first_record);
  header_says("last record", h.last_record, last_record);
  header_says("component count", h.component_count, static_cast<uint32_t>(cat_.decl->keys[0].components.size()));

  // A sound tree: every live record must be found by the file layer's own search for its
  // key value and record number.
  if (problems_.size() != problems_before) return;
  for (uint32_t r = 1; r <= records_; ++r) {
    if (!live(r)) continue;
    const Bytes value(reinterpret_cast<const uint8_t*>(key_of_[r].data()), key_of_[r].size());
    // The record number is part of the search, so among records with equal keys it has to land on
    // this very one.
    const storage::KeyPosition pos = key.search(value, r);
    if (pos.status != storage::KeyPosition::Status::kExact || pos.record != r)
      complain("the key search for record " + std::to_string(r) + " (\"" + printable(key_of_[r]) +
               "\") does not find it");
  }
}

}  // namespace kx::kxcat
