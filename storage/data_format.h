// The data file format: the 85-byte header and the fixed-length records after the
// descriptor area.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "platform/file.h"
#include "storage/codec.h"
#include "storage/declaration.h"
#include "storage/io.h"

namespace kx::storage {

struct DataHeader {
  uint16_t signature = kDataSignature;
  uint16_t attributes = 0;
  uint8_t key_count = 0;
  uint32_t record_count = 0;  // highest record number, deleted records included
  uint32_t deleted_count = 0;
  uint16_t field_descriptors = 0;
  uint16_t picture_descriptors = 0;
  uint16_t array_descriptors = 0;
  uint16_t record_length = 0;  // with the 5-byte prefix
  uint32_t data_offset = 0;
  uint32_t last_live = 0;
  uint32_t first_live = 0;
  uint32_t free_record = 0;
  std::string record_name = std::string(12, ' ');
  std::string memo_name = std::string(12, ' ');
  std::string prefix = std::string(3, ' ');
  std::string second_prefix = std::string(3, ' ');
  uint16_t memo_length = 0;
  uint16_t memo_second = 0;
  uint32_t busy = 0;
  uint32_t stamp_a = 0;
  uint32_t stamp_b = 0;
  uint16_t checksum = 0;

  bool locked() const { return (attributes & kAttrLocked) != 0 || busy != 0; }
  uint32_t live_count() const { return record_count >= deleted_count ? record_count - deleted_count : 0; }
};

// The header's layout: its fields in file order.
inline constexpr HeaderField<DataHeader> kDataHeaderFields[] = {
    number_field(&DataHeader::signature),
    number_field(&DataHeader::attributes),
    number_field(&DataHeader::key_count),
    number_field(&DataHeader::record_count),
    number_field(&DataHeader::deleted_count),
    number_field(&DataHeader::field_descriptors),
    number_field(&DataHeader::picture_descriptors),
    number_field(&DataHeader::array_descriptors),
    number_field(&DataHeader::record_length),
    number_field(&DataHeader::data_offset),
    number_field(&DataHeader::last_live),
    number_field(&DataHeader::first_live),
    number_field(&DataHeader::free_record),
    text_field(&DataHeader::record_name, 12),
    text_field(&DataHeader::memo_name, 12),
    text_field(&DataHeader::prefix, 3),
    text_field(&DataHeader::second_prefix, 3),
    number_field(&DataHeader::memo_length),
    number_field(&DataHeader::memo_second),
    number_field(&DataHeader::busy),
    number_field(&DataHeader::stamp_a),
    number_field(&DataHeader::stamp_b),
    number_field(&DataHeader::checksum),
};
static_assert(header_size<DataHeader>(kDataHeaderFields) == kHeaderSize);

// Offsets of the header fields that the file layer changes in place.
inline constexpr size_t kHeaderAttributesAt = field_offset<DataHeader>(kDataHeaderFields, &DataHeader::attributes);
inline constexpr size_t kHeaderBusyAt = field_offset<DataHeader>(kDataHeaderFields, &DataHeader::busy);
inline constexpr size_t kHeaderChecksumAt = field_offset<DataHeader>(kDataHeaderFields, &DataHeader::checksum);

// Decodes 85 header bytes; false when fewer are given. The signature is not checked.
bool decode_header(Bytes bytes, DataHeader& out);
void encode_header(const DataHeader& h, uint8_t out[kHeaderSize]);

inline constexpr uint8_t kRecordDeleted = 0x10;
inline constexpr uint8_t kRecordHeld = 0x40;

struct RecordPrefix {
  uint8_t status = 0;
  uint32_t link = 0;  // first memo block of a live record; next free record of a deleted one
  bool deleted() const { return (status & kRecordDeleted) != 0; }
};

// Reads records of an open data file through a read-ahead buffer.
class RecordReader {
 public:
  static constexpr size_t kWindow = 512 * 1024;  // bytes read ahead at a time
  RecordReader() : buffer_(kWindow) {}
  void attach(platform::File* file, std::string path, uint32_t data_offset, uint16_t record_length);
  // The bytes read ahead at a time (kWindow by default).
  void set_window(size_t bytes) { buffer_.set_window(bytes); }

  enum class Result : uint8_t { kLive, kDeleted, kFailed };
  // Reads record n (1 to the record count): its prefix, and for a live record its image
  // (image.size() = record length - 5). A deleted record leaves image untouched. kFailed:
  // the file does not hold the record in full (fatal 36) or a DOS failure (fatal, naming
  // the file); fault() gives the error.
  Result read(uint32_t n, RecordPrefix& prefix, std::span<uint8_t> image) {
    Bytes got = buffer_.fetch(*file_, offset_of(n), kRecordPrefix + image.size());
    if (got.size() < kRecordPrefix) return fail(n);
    if (got[0] & kRecordDeleted) {
      prefix = {got[0], load_u32(got.data() + 1)};
      return Result::kDeleted;
    }
    if (got.size() < kRecordPrefix + image.size()) return fail(n);
    take(got.data(), prefix, image);
    return Result::kLive;
  }
  // The error of the last read that failed.
  const Status& fault() const { return fault_; }

  // The fast path of reading in record-number order: reads nothing, looks only at what the
  // read-ahead window holds. From record n on (up to last), skips the deleted records whose
  // prefix the window holds, counting them in skipped, and returns the bytes of the first
  // live record that it holds whole, n set to that record. Otherwise returns null with n at
  // the first record the window cannot settle (read() must read it) or past last.
  const uint8_t* live_in_window(uint64_t& n, uint64_t last, uint32_t& skipped) const {
    if (n == 0 || n > last) return nullptr;
    Bytes held = buffer_.held_from(offset_of(static_cast<uint32_t>(n)));
    const uint8_t* p = held.data();
    size_t left = held.size();
    while (n <= last && left >= kRecordPrefix) {
      if ((p[0] & kRecordDeleted) == 0) return left >= record_length_ ? p : nullptr;
      ++n;
      ++skipped;
      if (left <= record_length_) break;
      p += record_length_;
      left -= record_length_;
    }
    return nullptr;
  }

  // Takes a live record's prefix and image from its bytes in the window (the record length
  // of them, as read() or live_in_window() gave).
  static void take(const uint8_t* bytes, RecordPrefix& prefix, std::span<uint8_t> image) {
    prefix.status = bytes[0];
    prefix.link = load_u32(bytes + 1);
    copy_words(image.data(), bytes + kRecordPrefix, image.size());
  }

 private:
  uint64_t offset_of(uint32_t n) const { return data_offset_ + static_cast<uint64_t>(n - 1) * record_length_; }
  Result fail(uint32_t n);  // fault_ set: the DOS failure of the read, else fatal 36
  platform::File* file_ = nullptr;
  std::string path_;
  uint64_t data_offset_ = 0;
  uint16_t record_length_ = 0;
  ReadAhead buffer_;
  Status fault_;
};

}  // namespace kx::storage
