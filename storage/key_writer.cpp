/*
 * Gathers record numbers with their key values in fixed blocks and lays them out as a key file
 * from the leaves up. Adding only appends; the key order comes from sort(), or is worked out
 * inside emit() when entries were added since. emit() first settles how many nodes each level has,
 * then fills one node buffer at a time and hands it to a callback, the header last. build() places
 * those nodes in memory and write() puts them on disk.
 */
#include "storage/key_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/file.h"
#include "storage/key_file.h"

namespace kx::storage {

namespace {
ByteMap strings_of(const KeyDeclaration& key, const runtime::TextTables& tables) {
  return key_string_map(tables, (key.attributes & kKeyCaseInsensitive) != 0);
}
}  // namespace

std::string key_value(const KeyDeclaration& key, Bytes image, const runtime::TextTables& tables) {
  // The same bytes the reader builds for a record, so that searches find what we store.
  std::string out(key.length, '\0');
  build_key_value(key, strings_of(key, tables), image, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

size_t key_node_capacity(size_t key_length) {
  // A 20-byte key gives 499 / 24 = 20 entries. From 246 bytes on only one entry fits, which emit()
  // refuses for more than one entry.
  return std::min<size_t>((kNodeSize - kNodeHeaderSize) / (key_length + 4), 255);
}

// The tables are mapped from key_, not from key, which has been moved from by then; key_ must
// therefore stay declared before strings_.
KeyFileBuilder::KeyFileBuilder(KeyDeclaration key, size_t node_fill, const runtime::TextTables& tables)
    : key_(std::move(key)), node_fill_(node_fill), strings_(strings_of(key_, tables)) {}

uint8_t* KeyFileBuilder::append_entry() {
  // A new block is needed only when count_ reaches a multiple of kBlockEntries. Existing blocks
  // never move, so pointers and views into them outlast later additions.
  if (count_ % kBlockEntries == 0 && count_ / kBlockEntries == blocks_.size())
    blocks_.push_back(std::make_unique<uint8_t[]>(kBlockEntries * (key_.length + 4)));
  sorted_ = false;
  return entry_at(count_++);
}

void KeyFileBuilder::add_record(Bytes image, uint32_t record) {
  uint8_t* e = append_entry();
  store_u32(e, record);
  build_key_value(key_, strings_, image, e + 4);
}

void KeyFileBuilder::add(std::string_view value, uint32_t record) {
  uint8_t* e = append_entry();
  store_u32(e, record);
  const size_t n = std::min(value.size(), key_.length);
  std::memcpy(e + 4, value.data(), n);
  std::memset(e + 4 + n, 0, key_.length - n);
}

std::string_view KeyFileBuilder::value(size_t n) const {
  return {reinterpret_cast<const char*>(entry_at(n) + 4), key_.length};
}

uint32_t KeyFileBuilder::record(size_t n) const { return load_u32(entry_at(n)); }

std::vector<uint32_t> KeyFileBuilder::ordered() const {
  std::vector<uint32_t> order(count_);
  std::iota(order.begin(), order.end(), 0u);
  const size_t len = key_.length;
  // Entry numbers are sorted, not the entries themselves. Two entries equal in both key and record
  // may land either way round, but their bytes are identical, so the file does not change.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const uint8_t* ea = entry_at(a);
    const uint8_t* eb = entry_at(b);
    const int c = std::memcmp(ea + 4, eb + 4, len);
    return c != 0 ? c < 0 : load_u32(ea) < load_u32(eb);
  });
  return order;
}

void KeyFileBuilder::sort() {
  if (sorted_) return;
  // The old order is given up before the new one is made, so that both need not be in memory
  // together; ordered() reads only the blocks.
  order_.clear();
  order_.shrink_to_fit();
  order_ = ordered();
  sorted_ = true;
}

std::vector<KeyFileBuilder::Duplicate> KeyFileBuilder::duplicates() const {
  std::vector<Duplicate> out;
  const size_t len = key_.length;
  size_t first = 0;
  for (size_t k = 0; sorted_ && k < order_.size(); ++k) {
    // first marks the start of a run of equal values. If records 5, 7 and 9 share a value, 7 and 9
    // are each listed with the entry of 5. Without a current sort the list stays empty.
    if (k == 0 || std::memcmp(entry_at(order_[k]) + 4, entry_at(order_[first]) + 4, len) != 0) {
      first = k;
      continue;
    }
    out.push_back({order_[k], order_[first]});
  }
  std::sort(out.begin(), out.end(), [&](const Duplicate& a, const Duplicate& b) {
    return record(a.entry) != record(b.entry) ? record(a.entry) < record(b.entry) : a.entry < b.entry;
  });
  return out;
}

runtime::Status KeyFileBuilder::emit(const std::function<bool(uint32_t, const uint8_t*)>& put, uint32_t& total) const {
  const size_t len = key_.length;
  const size_t entry = len + 4;
  const size_t fits = key_node_capacity(len);
  // A fill of 1 is raised to 2: with one entry per node each level would be as wide as the one
  // below, and no root would ever be reached.
  const size_t cap = node_fill_ ? std::min(std::max<size_t>(node_fill_, 2), fits) : fits;
  const size_t n = count_;
  if (n > 1 && cap < 2)
    return {runtime::err::kInvalidKeyDeclaration, "key of " + std::to_string(len) + " bytes: too long for a node"};
  std::vector<uint32_t> own;
  if (!sorted_) own = ordered();
  const std::vector<uint32_t>& order = sorted_ ? order_ : own;

  // Node counts per level, leaves first; each level spreads its entries evenly.
  std::vector<size_t> level_nodes;
  for (size_t items = n;;) {
    // Rounded up: 47 entries at 20 per node need 3 leaves, then 1 root above them. No entries
    // still make one node.
    const size_t nodes = items == 0 ? 1 : (items + cap - 1) / cap;
    level_nodes.push_back(nodes);
    if (nodes == 1) break;
    items = nodes;
  }
  total = static_cast<uint32_t>(std::accumulate(level_nodes.begin(), level_nodes.end(), size_t{0}));

  // Numbering starts at 1 because node 0 is the header, which also lets a link of 0 mean no
  // neighbour.
  uint32_t next_number = 1;
  uint8_t node[kNodeSize];
  // The nodes of the level just laid out: their numbers and greatest key values.
  std::vector<uint32_t> below;
  std::vector<uint8_t> below_greatest;
  for (size_t level = 0; level < level_nodes.size(); ++level) {
    const size_t items = level == 0 ? n : below.size();
    const size_t nodes = level_nodes[level];
    std::vector<uint32_t> placed;
    std::vector<uint8_t> placed_greatest;
    placed.reserve(nodes);
    placed_greatest.reserve(nodes * len);
    size_t item = 0;
    for (size_t k = 0; k < nodes; ++k) {
      const uint32_t number = next_number++;
      // The first items % nodes nodes take one extra: 47 entries over 3 leaves give 16, 16 and 15.
      const size_t count = items / nodes + (k < items % nodes ? 1 : 0);
      std::memset(node, 0, sizeof node);
      node[0] = static_cast<uint8_t>(count);
      store_u32(node + 1, k + 1 < nodes ? number + 1 : 0);
      store_u32(node + 5, k > 0 ? number - 1 : 0);
      for (size_t e = 0; e < count; ++e, ++item) {
        uint8_t* p = node + kNodeHeaderSize + e * entry;
        if (level == 0) {
          // A stored entry already has the leaf layout, number then key, so it is copied whole.
          std::memcpy(p, entry_at(order[item]), entry);
        } else {
          store_u32(p, below[item]);
          std::memcpy(p + 4, &below_greatest[item * len], len);
        }
      }
      placed.push_back(number);
      // Entries ascend, so the last one's key is the greatest under this node, at upper levels
      // too. An empty leaf adds zeros to keep len bytes per node.
      if (count) placed_greatest.insert(placed_greatest.end(), node + kNodeHeaderSize + (count - 1) * entry + 4,
                                        node + kNodeHeaderSize + count * entry);
      else placed_greatest.resize(placed_greatest.size() + len, 0);
      // Stopping here still returns Ok; the callback has to keep its own error, as write() does.
      if (!put(number, node)) return {};
    }
    below = std::move(placed);
    below_greatest = std::move(placed_greatest);
  }

  KeyHeader h;
  h.root = next_number - 1;  // the last node
  h.entry_count = static_cast<uint32_t>(n);
  h.node_count = total;
  // Leaves are numbered first, from 1, so their count is also the last leaf's number.
  h.last_leaf = static_cast<uint32_t>(level_nodes.front());
  // These are the records at the two ends of the key order, not the highest and lowest record
  // numbers.
  h.last_record = n ? record(order.back()) : 0;
  h.first_record = n ? record(order.front()) : 0;
  h.attributes = key_.attributes;
  h.component_count = static_cast<uint8_t>(key_.components.size());
  h.entry_size = static_cast<uint16_t>(entry);
  h.levels = static_cast<uint16_t>(level_nodes.size());
  std::memset(node, 0, sizeof node);
  encode_key_header(h, node);
  put(0, node);
  return {};
}

runtime::Status KeyFileBuilder::build(std::vector<uint8_t>& out) const {
  out.clear();
  uint32_t total = 0;
  return emit(
      [&](uint32_t number, const uint8_t* node) {
        // Node 1 already makes room for node 0, so the header arriving last overwrites zeros at
        // the front.
        if (out.size() < (size_t{number} + 1) * kNodeSize) out.resize((size_t{number} + 1) * kNodeSize, 0);
        std::memcpy(out.data() + size_t{number} * kNodeSize, node, kNodeSize);
        return true;
      },
      total);
}

runtime::Status KeyFileBuilder::write(const std::string& path) const {
  auto failed = [&](platform::DosError e) -> runtime::Status {
    return {e.code, path, e.system ? std::strerror(e.system) : ""};
  };
  platform::File f;
  if (auto e = f.create(path); e.failed()) return failed(e);
  // Nodes 1 on come in order and are written in large pieces; the header last.
  constexpr size_t kFlushAt = size_t{1} << 20;
  std::vector<uint8_t> buf;
  buf.reserve(kFlushAt + kNodeSize);
  uint64_t at = kNodeSize;
  platform::DosError error{};
  auto flush = [&] {
    // After one failed write nothing more is written, and the first error is kept.
    if (!buf.empty() && error.ok()) error = f.write_at(at, buf.data(), buf.size());
    at += buf.size();
    buf.clear();
    return error.ok();
  };
  uint32_t total = 0;
  auto s = emit(
      [&](uint32_t number, const uint8_t* node) {
        if (number == 0) {
          // The nodes still buffered go out before the header, so a failure among them leaves the
          // header unwritten.
          if (!flush()) return false;
          error = f.write_at(0, node, kNodeSize);
          return error.ok();
        }
        buf.insert(buf.end(), node, node + kNodeSize);
        return buf.size() < kFlushAt || flush();
      },
      total);
  if (!s.ok()) return s;
  if (error.failed()) return failed(error);
  if (auto e = f.close(); e.failed()) return failed(e);
  return {};
}

}  // namespace kx::storage
