#include "tools/kxcat/catalog_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "platform/file.h"
#include "runtime/errors.h"
#include "storage/key_writer.h"

namespace kx::kxcat {

using storage::load_u16;
using storage::load_u32;

namespace {

bool load(const std::string& path, std::vector<uint8_t>& out, int& dos_code) {
  platform::File f;
  if (auto e = f.open(path, platform::Access::kRead, platform::Share::kDenyWrite)) {
    dos_code = e.code;
    return false;
  }
  uint64_t size = 0;
  if (auto e = f.size(size)) {
    dos_code = e.code;
    return false;
  }
  out.resize(size);
  size_t got = 0;
  if (auto e = f.read_at(0, out.data(), out.size(), got)) {
    dos_code = e.code;
    return false;
  }
  out.resize(got);
  return true;
}

std::string replace_extension(const std::string& path, const std::string& ext) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
  return stem + "." + ext;
}

std::string printable(std::string_view key) {
  std::string s;
  for (char c : key) s += (static_cast<unsigned char>(c) < 32) ? ' ' : c;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

bool CatalogFiles::open(const std::string& dat_path, std::string& error) {
  cat_ = catalog_of_file(dat_path);
  if (!cat_) {
    error = dat_path + ": not a catalog file name (AC.DAT or DC.DAT)";
    return false;
  }
  const storage::FileDeclaration& decl = *cat_->decl;
  dat_path_ = dat_path;
  mem_path_ = replace_extension(dat_path, "MEM");
  key_path_ = replace_extension(dat_path, "K01");
  auto fail = [&](const std::string& path, const std::string& why) {
    error = path + ": " + why;
    return false;
  };
  int code = 0;
  if (!load(dat_path_, dat_, code)) return fail(dat_path_, "cannot be opened: " + runtime::error_text(code));
  const uint8_t* h = dat_.data();
  if (dat_.size() < storage::kHeaderSize || load_u16(h) != storage::kDataSignature)
    return fail(dat_path_, "is not a data file (INVALID DATA FILE)");
  const uint16_t attrs = load_u16(h + 2);
  const uint16_t must_agree = storage::kAttrOwnerProtected | storage::kAttrScrambled | storage::kAttrHasMemo |
                              storage::kAttrReuseDeleted;
  if (attrs & storage::kAttrRefused) return fail(dat_path_, "has attribute bit 4 set (DATA FILE DOES NOT MATCH PROGRAM)");
  if ((attrs & must_agree) != (decl.attributes & must_agree))
    return fail(dat_path_, "attribute word " + std::to_string(attrs) + " does not match the declaration " +
                               std::to_string(decl.attributes) + " (INVALID RECORD DECLARATION)");
  record_size_ = load_u16(h + 19);
  if (record_size_ != decl.record_length + storage::kRecordPrefix)
    return fail(dat_path_, "record length " + std::to_string(record_size_) + " is not " +
                               std::to_string(decl.record_length + storage::kRecordPrefix) +
                               " (INVALID RECORD DECLARATION)");
  if (h[4] != decl.keys.size()) return fail(dat_path_, "key count is not 1 (INVALID RECORD DECLARATION)");
  record_count_ = load_u32(h + 5);
  data_offset_ = load_u32(h + 21);
  const size_t fields_end = storage::kHeaderSize + storage::kFieldDescriptorSize * load_u16(h + 13);
  if (fields_end > dat_.size()) return fail(dat_path_, "field descriptors cut short (INVALID RECORD DECLARATION)");
  if (load_u16(h + 67) != decl.memo_length)
    return fail(mem_path_, "memo length " + std::to_string(load_u16(h + 67)) + " is not " +
                               std::to_string(decl.memo_length) + " (INVALID RECORD DECLARATION)");
  if (!load(mem_path_, mem_, code))
    return fail(mem_path_, code == platform::kDosFileNotFound ? "is missing (MEMO FILE NOT FOUND)"
                                                              : "cannot be opened: " + runtime::error_text(code));
  if (mem_.size() < storage::kMemoHeaderSize || load_u16(mem_.data()) != storage::kMemoSignature)
    return fail(mem_path_, "is not a memo file (INVALID MEMO FILE)");
  const storage::KeyDeclaration& key = decl.keys[0];
  const size_t kd = fields_end;
  if (kd + storage::kKeyDescriptorSize > dat_.size()) return fail(key_path_, "key descriptor cut short (INVALID KEY FILE)");
  if (dat_[kd + 18] != key.length || (dat_[kd + 17] & storage::kKeyCheckedBits) != (key.attributes & storage::kKeyCheckedBits))
    return fail(key_path_, "key descriptor does not match the declaration (INVALID KEY DECLARATION)");
  if (!load(key_path_, key_, code))
    return fail(key_path_, code == platform::kDosFileNotFound ? "is missing (KEY FILE MUST BE REBUILT)"
                                                              : "cannot be opened: " + runtime::error_text(code));
  if (key_.size() < storage::kKeyHeaderSize) return fail(key_path_, "header cut short (INVALID KEY FILE)");
  if (load_u16(key_.data() + 31) != key.length + 4)
    return fail(key_path_, "entry size is not " + std::to_string(key.length + 4) + " (DATA FILE DOES NOT MATCH PROGRAM)");
  if ((key_[28] & storage::kKeyCheckedBits) != (key.attributes & storage::kKeyCheckedBits))
    return fail(key_path_, "key attributes do not match the declaration (INVALID KEY DECLARATION)");
  const uint32_t root = load_u32(key_.data());
  if (root == 0 || (uint64_t{root} + 1) * storage::kNodeSize > key_.size())
    return fail(key_path_, "root node " + std::to_string(root) + " cannot be read (INVALID KEY FILE)");
  return true;
}

uint32_t CatalogFiles::records_present() const {
  if (data_offset_ > dat_.size()) return 0;
  return static_cast<uint32_t>((dat_.size() - data_offset_) / record_size_);
}

const uint8_t* CatalogFiles::prefix(uint32_t n) const { return dat_.data() + data_offset_ + (n - 1) * record_size_; }
uint32_t CatalogFiles::link(uint32_t n) const { return load_u32(prefix(n) + 1); }
storage::Bytes CatalogFiles::image(uint32_t n) const {
  return storage::Bytes(prefix(n) + storage::kRecordPrefix, record_size_ - storage::kRecordPrefix);
}

bool CatalogFiles::memo(uint32_t n, std::string& text, std::string& error) const {
  const size_t length = cat_->decl->memo_length;
  text.assign(length, ' ');
  const size_t blocks = (mem_.size() - storage::kMemoHeaderSize) / storage::kMemoBlockSize;
  std::set<uint32_t> visited;
  size_t at = 0;
  for (uint32_t b = link(n); b != 0 && at < length;) {
    if (b > blocks) {
      error = "memo block " + std::to_string(b) + " is beyond the " + std::to_string(blocks) + " blocks of the memo file";
      return false;
    }
    if (!visited.insert(b).second) {
      error = "memo chain loops back to block " + std::to_string(b);
      return false;
    }
    const uint8_t* block = mem_.data() + storage::kMemoHeaderSize + (b - 1) * storage::kMemoBlockSize;
    size_t end = storage::kMemoBlockSize;
    while (end > 4 && block[end - 1] == 0) --end;
    const size_t n_text = std::min(storage::kMemoBlockText, length - at);
    for (size_t i = 0; i < n_text; ++i) text[at + i] = 4 + i < end ? static_cast<char>(block[4 + i]) : ' ';
    at += n_text;
    b = load_u32(block);
  }
  return true;
}

std::vector<std::string> CatalogFiles::check() const {
  std::vector<std::string> problems;
  check_records(problems);
  check_memos(problems);
  check_key(problems);
  return problems;
}

void CatalogFiles::check_records(std::vector<std::string>& p) const {
  const uint8_t* h = dat_.data();
  if (h[2] & storage::kAttrLocked || load_u32(h + 71) != 0)
    p.push_back(dat_path_ + ": is marked locked or busy (the selector would clear it as a stale lock)");
  if ((load_u16(h + 2) & storage::kAttrBit7) != (cat_->decl->attributes & storage::kAttrBit7))
    p.push_back(dat_path_ + ": attribute bit 7 differs from the declaration (the selector would rewrite the header)");
  if (data_offset_ < storage::kHeaderSize || data_offset_ > dat_.size()) {
    p.push_back(dat_path_ + ": data offset " + std::to_string(data_offset_) + " lies outside the file");
    return;
  }
  const uint32_t present = records_present();
  if (record_count_ > present)
    p.push_back(dat_path_ + ": header says " + std::to_string(record_count_) + " records, the file holds " +
                std::to_string(present));
  else if (record_count_ < present)
    p.push_back(dat_path_ + ": the file holds " + std::to_string(present) + " records, the header says " +
                std::to_string(record_count_));
  if ((dat_.size() - data_offset_) % record_size_ != 0)
    p.push_back(dat_path_ + ": ends in a partial record");
  const uint32_t n = std::min(record_count_, present);
  uint32_t deleted_seen = 0, first = 0, last = 0;
  for (uint32_t r = 1; r <= n; ++r) {
    if (deleted(r)) {
      ++deleted_seen;
      continue;
    }
    if (!first) first = r;
    last = r;
    const int outs = image(r)[cat_->outs_offset];
    if (outs < 1 || outs > cat_->max_outputs)
      p.push_back(dat_path_ + ": record " + std::to_string(r) + " has OUTS " + std::to_string(outs) + ", not 1 to " +
                  std::to_string(cat_->max_outputs));
  }
  auto header_says = [&](const char* what, uint32_t stated, uint32_t actual) {
    if (stated != actual)
      p.push_back(dat_path_ + ": header says " + what + " " + std::to_string(stated) + ", it is " + std::to_string(actual));
  };
  header_says("deleted count", load_u32(h + 9), deleted_seen);
  header_says("first live record", load_u32(h + 29), first);
  header_says("last live record", load_u32(h + 25), last);
  // The free chain must run through deleted records only, each once.
  std::set<uint32_t> chain;
  for (uint32_t r = load_u32(h + 33); r != 0; r = link(r)) {
    if (r > n || !deleted(r)) {
      p.push_back(dat_path_ + ": the free record chain leads to record " + std::to_string(r) + ", which is not deleted");
      break;
    }
    if (!chain.insert(r).second) {
      p.push_back(dat_path_ + ": the free record chain loops at record " + std::to_string(r));
      break;
    }
  }
}

void CatalogFiles::check_memos(std::vector<std::string>& p) const {
  const uint32_t n = std::min(record_count_, records_present());
  std::map<uint32_t, uint32_t> owner;  // block -> record
  const size_t blocks = (mem_.size() - storage::kMemoHeaderSize) / storage::kMemoBlockSize;
  for (uint32_t r = 1; r <= n; ++r) {
    if (deleted(r) || link(r) == 0) continue;
    std::string text, why;
    if (!memo(r, text, why)) {
      p.push_back(mem_path_ + ": record " + std::to_string(r) + ": " + why);
      continue;
    }
    size_t at = 0;
    for (uint32_t b = link(r); b != 0 && b <= blocks && at < cat_->decl->memo_length; at += storage::kMemoBlockText) {
      auto [it, fresh] = owner.emplace(b, r);
      if (!fresh) {
        p.push_back(mem_path_ + ": block " + std::to_string(b) + " belongs to the memos of records " +
                    std::to_string(it->second) + " and " + std::to_string(r));
        break;
      }
      b = load_u32(mem_.data() + storage::kMemoHeaderSize + (b - 1) * storage::kMemoBlockSize);
    }
  }
}

void CatalogFiles::check_key(std::vector<std::string>& p) const {
  const storage::KeyDeclaration& key = cat_->decl->keys[0];
  const size_t len = key.length, entry = len + 4;
  const size_t capacity = storage::key_node_capacity(len);
  const uint8_t* h = key_.data();
  const uint32_t nodes_in_file = static_cast<uint32_t>(key_.size() / storage::kNodeSize) - 1;
  const uint32_t node_count = load_u32(h + 8);
  auto problem = [&](const std::string& s) { p.push_back(key_path_ + ": " + s); };
  if (node_count > nodes_in_file)
    problem("header says " + std::to_string(node_count) + " nodes, the file holds " + std::to_string(nodes_in_file));
  const uint32_t limit = std::min(node_count, nodes_in_file);
  auto node = [&](uint32_t n) { return key_.data() + n * storage::kNodeSize; };
  auto valid = [&](uint32_t n) { return n >= 1 && n <= limit; };

  // Walk each level from its first node; the first entry of a node leads one level down.
  std::vector<std::vector<uint32_t>> levels;
  std::set<uint32_t> seen;
  const unsigned declared_levels = load_u16(h + 33);
  uint32_t first = load_u32(h);
  while (valid(first) && levels.size() < declared_levels && levels.size() < 64) {
    std::vector<uint32_t> level;
    uint32_t previous = 0;
    for (uint32_t n = first; n != 0; n = load_u32(node(n) + 1)) {
      if (!valid(n)) {
        problem("node " + std::to_string(previous) + " links to node " + std::to_string(n) + ", outside the file");
        break;
      }
      if (!seen.insert(n).second) {
        problem("node " + std::to_string(n) + " is met twice");
        break;
      }
      if (load_u32(node(n) + 5) != previous)
        problem("node " + std::to_string(n) + " names node " + std::to_string(load_u32(node(n) + 5)) +
                " as previous, not " + std::to_string(previous));
      if (node(n)[0] > capacity) problem("node " + std::to_string(n) + " claims more entries than fit");
      level.push_back(n);
      previous = n;
    }
    levels.push_back(level);
    if (levels.size() < declared_levels) {
      if (node(first)[0] == 0) break;
      first = load_u32(node(first) + storage::kNodeHeaderSize);
    }
  }
  if (levels.size() != declared_levels)
    problem("header says " + std::to_string(declared_levels) + " levels, the tree has " + std::to_string(levels.size()));
  if (levels.empty()) return;
  if (levels.front().size() != 1) problem("the root level holds more than one node");
  if (seen.size() != node_count) problem(std::to_string(node_count - seen.size()) + " nodes lie on no level");

  auto entries = [&](uint32_t n) { return std::min<size_t>(node(n)[0], capacity); };
  auto key_at = [&](uint32_t n, size_t i) {
    return std::string(reinterpret_cast<const char*>(node(n) + storage::kNodeHeaderSize + i * entry + 4), len);
  };
  auto number_at = [&](uint32_t n, size_t i) { return load_u32(node(n) + storage::kNodeHeaderSize + i * entry); };
  for (size_t l = 0; l + 1 < levels.size(); ++l) {
    std::vector<uint32_t> children;
    for (uint32_t n : levels[l])
      for (size_t i = 0; i < entries(n); ++i) {
        const uint32_t child = number_at(n, i);
        children.push_back(child);
        if (!valid(child) || entries(child) == 0) continue;
        if (key_at(n, i) != key_at(child, entries(child) - 1))
          problem("node " + std::to_string(n) + " entry " + std::to_string(i + 1) +
                  " does not hold the greatest key under node " + std::to_string(child));
      }
    if (children != levels[l + 1])
      problem("the entries of level " + std::to_string(l + 1) + " do not lead to the nodes of level " +
              std::to_string(l + 2) + " in order");
  }

  // The leaves against the live records.
  const uint32_t n_records = std::min(record_count_, records_present());
  std::map<uint32_t, std::string> live;
  for (uint32_t r = 1; r <= n_records; ++r)
    if (!deleted(r)) live.emplace(r, storage::key_value(key, image(r)));
  std::string prev_key;
  uint32_t prev_record = 0, count = 0, first_record = 0, last_record = 0;
  std::set<uint32_t> in_key;
  for (uint32_t leaf : levels.back())
    for (size_t i = 0; i < entries(leaf); ++i) {
      const std::string k = key_at(leaf, i);
      const uint32_t r = number_at(leaf, i);
      if (count > 0 && (k < prev_key || (k == prev_key && r <= prev_record)))
        problem("entry \"" + printable(k) + "\" for record " + std::to_string(r) + " is out of order");
      if (!count) first_record = r;
      last_record = r;
      prev_key = k;
      prev_record = r;
      ++count;
      auto it = live.find(r);
      if (it == live.end())
        problem("entry \"" + printable(k) + "\" names record " + std::to_string(r) + ", which is not a live record");
      else if (it->second != k)
        problem("entry for record " + std::to_string(r) + " holds \"" + printable(k) + "\", the record's key is \"" +
                printable(it->second) + "\"");
      if (!in_key.insert(r).second) problem("record " + std::to_string(r) + " is in the key twice");
    }
  for (const auto& [r, k] : live)
    if (!in_key.count(r)) problem("record " + std::to_string(r) + " (\"" + printable(k) + "\") is missing from the key");
  auto header_says = [&](const char* what, uint32_t stated, uint32_t actual) {
    if (stated != actual)
      problem("header says " + std::string(what) + " " + std::to_string(stated) + ", it is " + std::to_string(actual));
  };
  header_says("entry count", load_u32(h + 4), count);
  header_says("last leaf", load_u32(h + 12), levels.back().back());
  header_says("first record", load_u32(h + 20), first_record);
  header_says("last record", load_u32(h + 16), last_record);
  header_says("component count", h[30], static_cast<uint32_t>(key.components.size()));
}

}  // namespace kx::kxcat
