// Catalog files for tests, the benchmark and the fuzz seeds: files built from simple
// descriptions with the storage layer's own writers, then helpers that damage them (set one
// field, flip a byte, truncate), the offsets they damage, and a temporary working directory.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "storage/data_file_writer.h"
#include "storage/codec.h"
#include "storage/data_format.h"
#include "storage/declaration.h"
#include "storage/dos_name.h"
#include "storage/key_file.h"
#include "storage/key_writer.h"

namespace kx::storage::testing {

using ByteVec = std::vector<uint8_t>;

struct TestRecord {
  ByteVec image;  // the record image; cut or zero-padded to the declared length
  bool deleted = false;
  std::string memo;  // empty: no memo (link 0)
};

struct BuildOptions {
  size_t node_fill = 0;  // at most this many entries per key node, 0 = as many as fit
};

struct CatalogFiles {
  ByteVec data;
  ByteVec memo;
  std::vector<ByteVec> keys;  // one per declared key or index
  size_t data_offset = 0;
  size_t key_descriptors_at = 0;  // offset of the first key descriptor in the data file
};

// Where the damage helpers strike: the offsets of the fields tests change.
namespace at {
// Data file header.
inline constexpr size_t kAttributes = 2;
inline constexpr size_t kKeyCount = 4;
inline constexpr size_t kRecordCount = 5;
inline constexpr size_t kDeletedCount = 9;
inline constexpr size_t kFieldDescriptors = 13;
inline constexpr size_t kRecordLength = 19;
inline constexpr size_t kLastLive = 25;
inline constexpr size_t kMemoLength = 67;
inline constexpr size_t kBusy = 71;
inline constexpr size_t kStampA = 75;
inline constexpr size_t kChecksum = 83;
// A key descriptor, from CatalogFiles::key_descriptors_at.
inline constexpr size_t kDescriptorComponents = 0;
inline constexpr size_t kDescriptorAttributes = 17;
inline constexpr size_t kDescriptorKeyLength = 18;
// A record's prefix, the memo file's header and a memo block.
inline constexpr size_t kPrefixLink = 1;
inline constexpr size_t kMemoHeaderSignature = 0;
inline constexpr size_t kBlockNext = 0;
// Key file header and a key node.
inline constexpr size_t kKeyRoot = 0;
inline constexpr size_t kKeyNodeCount = 8;
inline constexpr size_t kKeyAttributes = 28;
inline constexpr size_t kKeyEntrySize = 31;
inline constexpr size_t kNodeEntryCount = 0;
inline constexpr size_t kNodeNext = 1;
}  // namespace at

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

inline void write_bytes(const std::string& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline ByteVec read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds the files with the storage layer's own writers (DataFileWriter, KeyFileBuilder),
// written in a scratch directory and read back, so that tests damage what the tools write.
// A writer's failure is a std::runtime_error.
inline CatalogFiles build_catalog(const FileDeclaration& decl, const std::vector<TestRecord>& records,
                                  BuildOptions opt = {}) {
  auto check = [](const runtime::Status& s) {
    if (!s.ok()) throw std::runtime_error("building test files: " + std::to_string(s.code) + " " + s.context);
  };
  char tmpl[] = "/tmp/kxfilesXXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("building test files: no scratch directory");
  const std::filesystem::path dir = tmpl;
  struct Remove {
    std::filesystem::path dir;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remove{dir};
  const std::string dat = (dir / "T.DAT").string(), mem = (dir / "T.MEM").string();

  std::vector<KeyFileBuilder> keys;
  for (const KeyDeclaration& k : decl.keys) keys.emplace_back(k, opt.node_fill);
  DataFileWriter writer;
  check(writer.create(decl, {}, dat, mem));
  for (size_t i = 0; i < records.size(); ++i) {
    ByteVec image = records[i].image;
    image.resize(decl.record_length, 0);
    if (records[i].deleted) {
      check(writer.add_deleted(image));
      continue;
    }
    check(writer.add(image, std::string_view(records[i].memo).substr(0, decl.memo_length)));
    for (KeyFileBuilder& k : keys) k.add_record(image, static_cast<uint32_t>(i + 1));
  }
  check(writer.finish());

  CatalogFiles files;
  files.data = read_bytes(dat);
  if (decl.attributes & kAttrHasMemo) files.memo = read_bytes(mem);
  for (const KeyFileBuilder& k : keys) check(k.build(files.keys.emplace_back()));
  files.data_offset = data_offset(decl);
  files.key_descriptors_at = kHeaderSize + decl.field_descriptors * kFieldDescriptorSize;
  return files;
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

// The catalog's declaration with a short record: the model and five more bytes.
inline FileDeclaration short_catalog_declaration() {
  FileDeclaration d = catalog_declaration("AC.DAT");
  d.record_length = 20;
  return d;
}

// A whole file's bytes as text ("" when it cannot be read).
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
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
