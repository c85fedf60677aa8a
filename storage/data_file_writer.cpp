/*
 * Lays a data file and its optional memo file out front to back through two memory buffers, then
 * returns to fill in what is known only at the end. start() puts zeros of the header's size at the
 * head of each buffer, the add methods append behind them, and the flushes write each buffer at
 * the file offset it starts at. The counts and deleted record numbers gathered on the way feed
 * finish(), which overwrites links and headers in place. One of the create methods comes first and
 * finish() last, with name_files() before it for unnamed files.
 */
#include "storage/data_file_writer.h"

#include <algorithm>
#include <cstring>

#include "storage/data_format.h"

namespace kx::storage {

namespace {

// A threshold, not a limit: it is tested after an append, so a buffer can pass it by one record or
// one memo's blocks.
constexpr size_t kFlushAt = 1 << 20;

// No terminator is written: a text of n bytes or more fills the field completely.
void put_text(uint8_t* p, size_t n, std::string_view text) {
  for (size_t i = 0; i < n; ++i) p[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

size_t key_descriptors_size(const FileDeclaration& decl) {
  size_t n = 0;
  for (const auto& key : decl.keys) n += kKeyDescriptorSize + kKeyComponentDescriptorSize * key.components.size();
  return n;
}

// The DOS code, and the system's own reason for a tool to show ("No space left on device").
runtime::Status dos_status(platform::DosError e, const std::string& path) {
  // With no system error number the reason stays empty, instead of the text strerror has for 0.
  return {e.code, path, e.system ? std::strerror(e.system) : ""};
}

// Field descriptor: name (12), type, offset, length, digits, elements and step.
void encode_field(uint8_t* p, const FieldDescriptor& f) {
  put_text(p, 12, f.name);
  p[12] = static_cast<uint8_t>(f.type);
  store_u16(p + 13, static_cast<uint16_t>(f.offset));
  store_u16(p + 15, static_cast<uint16_t>(f.length));
  p[17] = static_cast<uint8_t>(f.int_digits);
  p[18] = static_cast<uint8_t>(f.frac_digits);
  store_u16(p + 19, static_cast<uint16_t>(f.elements));
  store_u16(p + 21, static_cast<uint16_t>(f.element_step));
}

}  // namespace

size_t data_offset(const FileDeclaration& decl) {
  // Counts the descriptors declared, not the fields handed over, so start() and finish() get the
  // same size from the same declaration. Key descriptors vary in size with their number of
  // components and are summed key by key.
  return kHeaderSize + kFieldDescriptorSize * decl.field_descriptors + key_descriptors_size(decl) +
         kArrayDescriptorSize * decl.array_descriptors;
}

std::vector<uint8_t> encode_data_header(const FileDeclaration& decl, const std::vector<FieldDescriptor>& fields,
                                        const HeaderCounts& c) {
  // Zero-filled because the code below skips bytes, such as 3 to 16 of each key descriptor, and
  // these have to be 0 in the file.
  std::vector<uint8_t> out(data_offset(decl), 0);
  DataHeader header;
  header.attributes = decl.attributes;
  header.key_count = static_cast<uint8_t>(decl.keys.size());
  header.record_count = c.record_count;
  header.deleted_count = c.deleted_count;
  header.field_descriptors = decl.field_descriptors;
  header.array_descriptors = decl.array_descriptors;
  // The stored length includes the prefix: a declared length of 100 is written as 105.
  header.record_length = static_cast<uint16_t>(decl.record_length + kRecordPrefix);
  header.data_offset = static_cast<uint32_t>(out.size());
  header.last_live = c.last_live;
  header.first_live = c.first_live;
  header.free_record = c.free_record;
  header.record_name = decl.record_name;
  header.memo_name = decl.memo_name;
  header.prefix = decl.prefix;
  header.memo_length = static_cast<uint16_t>(decl.memo_length);
  // Memo second value, busy marker, both change stamps and the checksum stay 0.
  uint8_t* h = out.data();
  encode_header(header, h);

  size_t pos = kHeaderSize;
  // pos moves on for a missing field too, so the key descriptors start at the same place however
  // many fields were given.
  for (size_t i = 0; i < decl.field_descriptors; ++i, pos += kFieldDescriptorSize)
    if (i < fields.size()) encode_field(h + pos, fields[i]);
  for (size_t k = 0; k < decl.keys.size(); ++k) {
    const KeyDeclaration& key = decl.keys[k];
    h[pos] = static_cast<uint8_t>(key.components.size());
    h[pos + 1] = static_cast<uint8_t>(k + 1);
    h[pos + 2] = key.is_index ? 1 : 0;
    h[pos + 17] = key.attributes;
    h[pos + 18] = static_cast<uint8_t>(key.length);
    pos += kKeyDescriptorSize;
    for (const KeyComponent& c : key.components) {
      h[pos] = static_cast<uint8_t>(c.type);
      store_u16(h + pos + 1, static_cast<uint16_t>(c.offset));
      store_u16(h + pos + 3, static_cast<uint16_t>(c.length));
      pos += kKeyComponentDescriptorSize;
    }
  }
  // Array descriptors: field number (from 1), dimensions, elements, element step.
  size_t arrays = 0;
  // The bound on arrays keeps the writes inside the area data_offset() reserved. With element
  // counts 1, 12, 1, 3 and two array descriptors declared, fields 2 and 4 get one each.
  for (size_t i = 0; i < fields.size() && arrays < decl.array_descriptors; ++i) {
    if (fields[i].elements <= 1) continue;
    uint8_t* a = h + pos + kArrayDescriptorSize * arrays++;
    store_u16(a, static_cast<uint16_t>(i + 1));
    store_u16(a + 2, 1);
    store_u16(a + 4, static_cast<uint16_t>(fields[i].elements));
    store_u16(a + 6, static_cast<uint16_t>(fields[i].element_step));
  }
  return out;
}

DataFileWriter::~DataFileWriter() = default;

runtime::Status DataFileWriter::create(const FileDeclaration& decl, std::vector<FieldDescriptor> fields,
                                       const std::string& dat_path, const std::string& mem_path) {
  return start(decl, std::move(fields), dat_path, mem_path, false);
}

runtime::Status DataFileWriter::create_unnamed(const FileDeclaration& decl, std::vector<FieldDescriptor> fields,
                                               const std::string& dat_path, const std::string& mem_path) {
  return start(decl, std::move(fields), dat_path, mem_path, true);
}

runtime::Status DataFileWriter::name_files() {
  // finish() closes the data file, so the names have to be given before it.
  if (!dat_.is_open()) return {runtime::err::kFileNotOpen, dat_path_};
  if (auto e = dat_.give_name(); e.failed()) return dos_status(e, dat_path_);
  if (has_memo_)
    if (auto e = mem_.give_name(); e.failed()) return dos_status(e, mem_path_);
  return {};
}

runtime::Status DataFileWriter::start(const FileDeclaration& decl, std::vector<FieldDescriptor> fields,
                                      const std::string& dat_path, const std::string& mem_path, bool unnamed) {
  decl_ = decl;
  fields_ = std::move(fields);
  dat_path_ = dat_path;
  mem_path_ = mem_path;
  counts_ = {};
  deleted_.clear();
  memo_blocks_ = 0;
  has_memo_ = (decl.attributes & kAttrHasMemo) != 0;
  if (auto e = unnamed ? dat_.create_unnamed(dat_path) : dat_.create(dat_path); e.failed())
    return dos_status(e, dat_path);
  // The header is written again by finish(); until then the file starts with zeros.
  dat_buf_.assign(data_offset(decl), 0);
  // The buffer starts at offset 0 with the placeholder included, so record 1 lands at
  // data_offset() with no further arithmetic.
  dat_flushed_ = 0;
  if (has_memo_) {
    if (auto e = unnamed ? mem_.create_unnamed(mem_path) : mem_.create(mem_path); e.failed())
      return dos_status(e, mem_path);
    mem_buf_.assign(kMemoHeaderSize, 0);
    mem_flushed_ = 0;
  }
  return {};
}

runtime::Status DataFileWriter::flush_data() {
  if (dat_buf_.empty()) return {};
  if (auto e = dat_.write_at(dat_flushed_, dat_buf_.data(), dat_buf_.size()); e.failed()) return dos_status(e, dat_path_);
  // Moved on only after a successful write: after a failure the buffer and its offset still match,
  // and another flush writes the same bytes to the same place.
  dat_flushed_ += dat_buf_.size();
  dat_buf_.clear();
  return {};
}

runtime::Status DataFileWriter::flush_memo() {
  if (mem_buf_.empty()) return {};
  if (auto e = mem_.write_at(mem_flushed_, mem_buf_.data(), mem_buf_.size()); e.failed()) return dos_status(e, mem_path_);
  mem_flushed_ += mem_buf_.size();
  mem_buf_.clear();
  return {};
}

runtime::Status DataFileWriter::append_record(uint8_t status, uint32_t link, Bytes image) {
  if (!dat_.is_open()) return {runtime::err::kFileNotOpen, dat_path_};
  if (image.size() != decl_.record_length)
    return {runtime::err::kInvalidRecordDeclaration, "record image of " + std::to_string(image.size()) +
                                                         " bytes, declared " + std::to_string(decl_.record_length)};
  uint8_t prefix[kRecordPrefix];
  prefix[0] = status;
  store_u32(prefix + 1, link);
  dat_buf_.insert(dat_buf_.end(), prefix, prefix + kRecordPrefix);
  dat_buf_.insert(dat_buf_.end(), image.begin(), image.end());
  // Record numbers start at 1, so after this the count is the new record's own number, which add()
  // and add_deleted() take from here.
  ++counts_.record_count;
  if (dat_buf_.size() >= kFlushAt) return flush_data();
  return {};
}

runtime::Status DataFileWriter::add(Bytes image, std::string_view memo) {
  // Trimmed before the length check, so padding never makes a memo too long: 3 letters and 20
  // blanks pass a declared length of 10. Zero bytes at the end go as well.
  size_t len = memo.size();
  while (len > 0 && (memo[len - 1] == ' ' || memo[len - 1] == '\0')) --len;
  memo = memo.substr(0, len);
  if (memo.size() > decl_.memo_length)
    return {runtime::err::kInvalidRecordDeclaration, "memo of " + std::to_string(memo.size()) +
                                                         " bytes, declared " + std::to_string(decl_.memo_length)};
  uint32_t link = 0;
  if (!memo.empty()) {
    if (!has_memo_) return {runtime::err::kInvalidRecordDeclaration, "memo for a file without a memo"};
    // Blocks are numbered from 1, which leaves link 0 to mean a record without a memo.
    link = memo_blocks_ + 1;
    for (size_t at = 0; at < memo.size(); at += kMemoBlockText) {
      ++memo_blocks_;
      const size_t n = std::min(kMemoBlockText, memo.size() - at);
      uint8_t block[kMemoBlockSize] = {};
      // Each block starts with the number of the next one, 0 in the last. With 7 blocks written, a
      // memo needing three gets link 8 and the chain 8, 9, 10, 0.
      store_u32(block, at + n < memo.size() ? memo_blocks_ + 1 : 0);
      std::copy_n(reinterpret_cast<const uint8_t*>(memo.data() + at), n, block + 4);
      mem_buf_.insert(mem_buf_.end(), block, block + kMemoBlockSize);
    }
    if (mem_buf_.size() >= kFlushAt)
      if (auto s = flush_memo(); !s.ok()) return s;
  }
  if (auto s = append_record(0, link, image); !s.ok()) return s;
  // 0 means no live record yet. For deleted, live, deleted, live the result is first 2 and last 4.
  if (counts_.first_live == 0) counts_.first_live = counts_.record_count;
  counts_.last_live = counts_.record_count;
  return {};
}

runtime::Status DataFileWriter::add_deleted(Bytes image) {
  // Link 0 is provisional: finish() overwrites it in all but the last deleted record, where it
  // ends the chain.
  if (auto s = append_record(kStatusDeleted, 0, image); !s.ok()) return s;
  deleted_.push_back(counts_.record_count);
  ++counts_.deleted_count;
  return {};
}

runtime::Status DataFileWriter::finish() {
  if (!dat_.is_open()) return {runtime::err::kFileNotOpen, dat_path_};
  // Must come before the writes below: the buffer may still hold the zero header and deleted
  // records with link 0, and flushing it later would overwrite the real values.
  if (auto s = flush_data(); !s.ok()) return s;
  counts_.free_record = deleted_.empty() ? 0 : deleted_.front();
  const uint64_t record_size = decl_.record_length + kRecordPrefix;
  const uint64_t offset = data_offset(decl_);
  // Deleted records 2, 5 and 9 give free_record 2 and the links 2 to 5 and 5 to 9.
  for (size_t i = 0; i + 1 < deleted_.size(); ++i) {
    uint8_t link[4];
    store_u32(link, deleted_[i + 1]);
    // The + 1 steps over the status byte to the link. With data at 500 and records of 105 bytes,
    // the link of record 3 is at 500 + 2 × 105 + 1 = 711.
    if (auto e = dat_.write_at(offset + (deleted_[i] - 1) * record_size + 1, link, 4); e.failed()) return dos_status(e, dat_path_);
  }
  // Has exactly the placeholder's size, as decl_ is unchanged since start(), so it ends where
  // record 1 begins.
  const std::vector<uint8_t> header = encode_data_header(decl_, fields_, counts_);
  if (auto e = dat_.write_at(0, header.data(), header.size()); e.failed()) return dos_status(e, dat_path_);
  if (auto e = dat_.close(); e.failed()) return dos_status(e, dat_path_);
  if (has_memo_) {
    if (auto s = flush_memo(); !s.ok()) return s;
    uint8_t head[kMemoHeaderSize];
    store_u16(head, kMemoSignature);
    // The block count is final only now, which is why the memo header too is written last, over
    // its zeros.
    store_u32(head + 2, memo_blocks_);
    if (auto e = mem_.write_at(0, head, sizeof head); e.failed()) return dos_status(e, mem_path_);
    if (auto e = mem_.close(); e.failed()) return dos_status(e, mem_path_);
  }
  return {};
}

}  // namespace kx::storage
