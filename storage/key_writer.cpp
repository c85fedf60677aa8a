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
  return std::min<size_t>((kNodeSize - kNodeHeaderSize) / (key_length + 4), 255);
}

KeyFileBuilder::KeyFileBuilder(KeyDeclaration key, size_t node_fill, const runtime::TextTables& tables)
    : key_(std::move(key)), node_fill_(node_fill), strings_(strings_of(key_, tables)) {}

void KeyFileBuilder::add_record(Bytes image, uint32_t record) {
  std::string value(key_.length, '\0');
  build_key_value(key_, strings_, image, reinterpret_cast<uint8_t*>(value.data()));
  add(value, record);
}

void KeyFileBuilder::add(std::string_view value, uint32_t record) {
  const size_t len = key_.length;
  for (size_t i = 0; i < len; ++i) values_.push_back(i < value.size() ? static_cast<uint8_t>(value[i]) : 0);
  records_.push_back(record);
}

namespace {

// One node as it is being laid out: its number and where its greatest key lies.
struct Placed {
  uint32_t number;
  const uint8_t* greatest;
};

}  // namespace

runtime::Status KeyFileBuilder::build(std::vector<uint8_t>& out) const {
  const size_t len = key_.length;
  const size_t entry = len + 4;
  const size_t fits = key_node_capacity(len);
  const size_t cap = node_fill_ ? std::min(std::max<size_t>(node_fill_, 2), fits) : fits;
  const size_t n = records_.size();
  if (n > 1 && cap < 2)
    return {runtime::err::kInvalidKeyDeclaration, "key of " + std::to_string(len) + " bytes: too long for a node"};

  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    int c = std::memcmp(&values_[a * len], &values_[b * len], len);
    return c != 0 ? c < 0 : records_[a] < records_[b];
  });

  // Node counts per level, leaves first; each level spreads its entries evenly.
  std::vector<size_t> level_nodes;
  for (size_t items = n;;) {
    const size_t nodes = items == 0 ? 1 : (items + cap - 1) / cap;
    level_nodes.push_back(nodes);
    if (nodes == 1) break;
    items = nodes;
  }
  const size_t total = std::accumulate(level_nodes.begin(), level_nodes.end(), size_t{0});
  out.assign((total + 1) * kNodeSize, 0);

  uint32_t next_number = 1;
  std::vector<Placed> below;  // the nodes of the level just laid out
  for (size_t level = 0; level < level_nodes.size(); ++level) {
    const size_t items = level == 0 ? n : below.size();
    const size_t nodes = level_nodes[level];
    std::vector<Placed> placed;
    size_t item = 0;
    for (size_t k = 0; k < nodes; ++k) {
      const uint32_t number = next_number++;
      const size_t count = items / nodes + (k < items % nodes ? 1 : 0);
      uint8_t* node = out.data() + number * kNodeSize;
      node[0] = static_cast<uint8_t>(count);
      store_u32(node + 1, k + 1 < nodes ? number + 1 : 0);
      store_u32(node + 5, k > 0 ? number - 1 : 0);
      for (size_t e = 0; e < count; ++e, ++item) {
        uint8_t* p = node + kNodeHeaderSize + e * entry;
        if (level == 0) {
          store_u32(p, records_[order[item]]);
          std::memcpy(p + 4, &values_[order[item] * len], len);
        } else {
          store_u32(p, below[item].number);
          std::memcpy(p + 4, below[item].greatest, len);
        }
      }
      placed.push_back({number, count ? node + kNodeHeaderSize + (count - 1) * entry + 4 : nullptr});
    }
    below = std::move(placed);
  }

  KeyHeader h;
  h.root = next_number - 1;  // the last node
  h.entry_count = static_cast<uint32_t>(n);
  h.node_count = static_cast<uint32_t>(total);
  h.last_leaf = static_cast<uint32_t>(level_nodes.front());
  h.last_record = n ? records_[order.back()] : 0;
  h.first_record = n ? records_[order.front()] : 0;
  h.attributes = key_.attributes;
  h.component_count = static_cast<uint8_t>(key_.components.size());
  h.entry_size = static_cast<uint16_t>(entry);
  h.levels = static_cast<uint16_t>(level_nodes.size());
  encode_key_header(h, out.data());
  return {};
}

runtime::Status KeyFileBuilder::write(const std::string& path) const {
  std::vector<uint8_t> bytes;
  if (auto s = build(bytes); !s.ok()) return s;
  platform::File f;
  if (auto e = f.create(path); e.failed()) return {e.code, path, e.system ? std::strerror(e.system) : ""};
  if (auto e = f.write_at(0, bytes.data(), bytes.size()); e.failed()) return {e.code, path, e.system ? std::strerror(e.system) : ""};
  if (auto e = f.close(); e.failed()) return {e.code, path, e.system ? std::strerror(e.system) : ""};
  return {};
}

}  // namespace kx::storage
