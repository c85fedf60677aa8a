// A small writer of data, memo and key files for tests, the benchmark and the fuzz seeds:
// files built from simple descriptions, then helpers that set one field, flip a byte or
// truncate, and a temporary working directory.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "storage/codec.h"
#include "storage/data_file.h"
#include "storage/declaration.h"
#include "storage/dos_name.h"
#include "storage/key_file.h"

namespace kx::storage::testing {

using ByteVec = std::vector<uint8_t>;

struct TestRecord {
  ByteVec image;  // the record image; cut or zero-padded to the declared length
  bool deleted = false;
  std::string memo;  // empty: no memo (link 0)
};

struct BuildOptions {
  size_t leaf_fill = 0;   // entries per leaf node, 0 = as many as fit
  size_t inner_fill = 0;  // entries per node above the leaves, 0 = as many as fit
};

struct CatalogFiles {
  ByteVec data;
  ByteVec memo;
  std::vector<ByteVec> keys;  // one per declared key or index
  size_t data_offset = 0;
  size_t key_descriptors_at = 0;  // offset of the first key descriptor in the data file
};

inline void put_u16(ByteVec& b, size_t at, uint16_t v) { store_u16(b.data() + at, v); }
inline void put_u32(ByteVec& b, size_t at, uint32_t v) { store_u32(b.data() + at, v); }
inline void flip(ByteVec& b, size_t at, uint8_t mask = 0xFF) { b.at(at) ^= mask; }
inline void truncate_to(ByteVec& b, size_t n) { b.resize(std::min(n, b.size())); }

inline void put_text(ByteVec& b, size_t at, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) b.at(at + i) = static_cast<uint8_t>(s[i]);
}

// A record image of len bytes, blank-filled, with text placed at the given offsets.
inline ByteVec image_of(size_t len, std::initializer_list<std::pair<size_t, std::string_view>> texts) {
  ByteVec b(len, ' ');
  for (const auto& [at, s] : texts) put_text(b, at, s);
  return b;
}

// The key file of one key over the live records: leaves numbered first, from 1, then each
// level above, the root last.
inline ByteVec build_key_file(const KeyDeclaration& key, const std::vector<TestRecord>& records, size_t record_length,
                              BuildOptions opt = {}) {
  const size_t entry_size = key.length + 4;
  const size_t cap = node_capacity(entry_size);
  const size_t leaf_fill = opt.leaf_fill ? std::min(opt.leaf_fill, cap) : cap;
  const size_t inner_fill = opt.inner_fill ? std::min(std::max<size_t>(opt.inner_fill, 2), cap) : cap;
  const ByteMap map = key_string_map((key.attributes & kKeyCaseInsensitive) != 0);

  struct Entry {
    ByteVec value;
    uint32_t number;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].deleted) continue;
    ByteVec image = records[i].image;
    image.resize(record_length, 0);
    Entry e{ByteVec(key.length), static_cast<uint32_t>(i + 1)};
    build_key_value(key, map, image, e.value.data());
    entries.push_back(std::move(e));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.value != b.value ? a.value < b.value : a.number < b.number;
  });

  std::vector<Node> nodes;  // nodes[i] is node i + 1
  auto make_level = [&](const std::vector<Entry>& level, size_t fill) {
    std::vector<Entry> parents;
    const size_t first = nodes.size() + 1;
    const size_t count = std::max<size_t>(1, (level.size() + fill - 1) / fill);
    for (size_t n = 0; n < count; ++n) {
      Node node{};
      const size_t begin = n * fill, end = std::min(level.size(), begin + fill);
      node[0] = static_cast<uint8_t>(end - begin);
      store_u32(node.data() + 1, n + 1 < count ? static_cast<uint32_t>(first + n + 1) : 0);
      store_u32(node.data() + 5, n > 0 ? static_cast<uint32_t>(first + n - 1) : 0);
      for (size_t i = begin; i < end; ++i) {
        uint8_t* p = node.data() + kNodeHeaderSize + (i - begin) * entry_size;
        store_u32(p, level[i].number);
        std::copy(level[i].value.begin(), level[i].value.end(), p + 4);
      }
      nodes.push_back(node);
      if (end > begin) parents.push_back({level[end - 1].value, static_cast<uint32_t>(first + n)});
    }
    return parents;
  };
  std::vector<Entry> level = make_level(entries, leaf_fill);
  KeyHeader h;
  h.last_leaf = static_cast<uint32_t>(nodes.size());
  h.levels = 1;
  while (level.size() > 1) {
    level = make_level(level, inner_fill);
    ++h.levels;
  }
  h.root = static_cast<uint32_t>(nodes.size());
  h.entry_count = static_cast<uint32_t>(entries.size());
  h.node_count = static_cast<uint32_t>(nodes.size());
  h.first_record = entries.empty() ? 0 : entries.front().number;
  h.last_record = entries.empty() ? 0 : entries.back().number;
  h.attributes = key.attributes;
  h.component_count = static_cast<uint8_t>(key.components.size());
  h.entry_size = static_cast<uint16_t>(entry_size);

  ByteVec out(kNodeSize * (nodes.size() + 1), 0);
  encode_key_header(h, out.data());
  for (size_t i = 0; i < nodes.size(); ++i) std::copy(nodes[i].begin(), nodes[i].end(), out.begin() + (i + 1) * kNodeSize);
  return out;
}

inline CatalogFiles build_catalog(const FileDeclaration& decl, const std::vector<TestRecord>& records,
                                  BuildOptions opt = {}) {
  CatalogFiles files;
  DataHeader h;
  h.attributes = decl.attributes;
  h.key_count = static_cast<uint8_t>(decl.keys.size());
  h.record_count = static_cast<uint32_t>(records.size());
  h.field_descriptors = decl.field_descriptors;
  h.array_descriptors = decl.array_descriptors;
  h.record_length = static_cast<uint16_t>(decl.record_length + kRecordPrefix);
  h.record_name = decl.record_name;
  h.memo_name = decl.memo_name;
  h.prefix = decl.prefix;
  h.memo_length = static_cast<uint16_t>(decl.memo_length);

  ByteVec& d = files.data;
  d.assign(kHeaderSize + decl.field_descriptors * kFieldDescriptorSize, 0);
  files.key_descriptors_at = d.size();
  for (const KeyDeclaration& k : decl.keys) {
    ByteVec desc(kKeyDescriptorSize + k.components.size() * kKeyComponentDescriptorSize, 0);
    desc[0] = static_cast<uint8_t>(k.components.size());
    desc[17] = k.attributes;
    desc[18] = static_cast<uint8_t>(k.length);
    d.insert(d.end(), desc.begin(), desc.end());
  }
  d.resize(d.size() + decl.array_descriptors * 10u, 0);
  files.data_offset = d.size();
  h.data_offset = static_cast<uint32_t>(d.size());

  ByteVec& m = files.memo;
  m.assign(kMemoHeaderSize, 0);
  store_u16(m.data(), kMemoSignature);
  uint32_t blocks = 0;
  uint32_t previous_deleted = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const TestRecord& r = records[i];
    const auto number = static_cast<uint32_t>(i + 1);
    ByteVec rec(kRecordPrefix, 0);
    if (r.deleted) {
      rec[0] = kRecordDeleted;
      ++h.deleted_count;
      if (previous_deleted == 0) h.free_record = number;
      else put_u32(d, files.data_offset + (previous_deleted - 1) * h.record_length + 1, number);
      previous_deleted = number;
    } else {
      rec[0] = 0x01;
      if (h.first_live == 0) h.first_live = number;
      h.last_live = number;
      const std::string text = r.memo.substr(0, decl.memo_length);
      if (!text.empty()) {
        store_u32(rec.data() + 1, blocks + 1);
        for (size_t at = 0; at < text.size(); at += kMemoBlockText) {
          ByteVec block(kMemoBlockSize, 0);
          ++blocks;
          if (at + kMemoBlockText < text.size()) store_u32(block.data(), blocks + 1);
          const std::string part = text.substr(at, kMemoBlockText);
          std::copy(part.begin(), part.end(), block.begin() + 4);
          m.insert(m.end(), block.begin(), block.end());
        }
      }
    }
    ByteVec image = r.image;
    image.resize(decl.record_length, 0);
    rec.insert(rec.end(), image.begin(), image.end());
    d.insert(d.end(), rec.begin(), rec.end());
  }
  encode_header(h, d.data());
  for (const KeyDeclaration& k : decl.keys) files.keys.push_back(build_key_file(k, records, decl.record_length, opt));
  return files;
}

inline void write_bytes(const std::string& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline ByteVec read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes base + ".DAT", ".MEM" (when the declaration has a memo) and ".K01"... in the
// current directory.
inline void write_catalog(const std::string& base, const FileDeclaration& decl, const CatalogFiles& files) {
  write_bytes(base + ".DAT", files.data);
  if (decl.attributes & kAttrHasMemo) write_bytes(base + ".MEM", files.memo);
  for (size_t k = 0; k < files.keys.size(); ++k) {
    write_bytes(base + key_extension(static_cast<int>(k + 1), decl.keys[k].is_index), files.keys[k]);
  }
}

// A declaration shaped like the AC/DC catalog: an 82-byte record keyed case-insensitively
// on its first 15 bytes, a 539-byte memo.
inline FileDeclaration catalog_declaration(std::string name = "AC") {
  FileDeclaration d;
  d.name = std::move(name);
  d.attributes = kAttrHasMemo | kAttrReuseDeleted;
  d.record_length = 82;
  d.memo_length = 539;
  d.memo_name = "COMMENTS";
  d.prefix = "AC";
  d.field_descriptors = 18;
  d.array_descriptors = 4;
  KeyDeclaration k;
  k.attributes = kKeyCaseInsensitive;
  k.length = 15;
  k.components = {{FieldType::kString, 0, 15}};
  d.keys = {k};
  return d;
}

// The current directory for one test: a fresh temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kxstorXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
  std::filesystem::path old_;
};

}  // namespace kx::storage::testing
