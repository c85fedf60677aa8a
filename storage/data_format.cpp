#include "storage/data_format.h"

#include "runtime/errors.h"

namespace kx::storage {

bool decode_header(Bytes bytes, DataHeader& h) {
  Reader r(bytes);
  return r.u16(h.signature) && r.u16(h.attributes) && r.u8(h.key_count) && r.u32(h.record_count) &&
         r.u32(h.deleted_count) && r.u16(h.field_descriptors) && r.u16(h.picture_descriptors) &&
         r.u16(h.array_descriptors) && r.u16(h.record_length) && r.u32(h.data_offset) && r.u32(h.last_live) &&
         r.u32(h.first_live) && r.u32(h.free_record) && r.text(12, h.record_name) && r.text(12, h.memo_name) &&
         r.text(3, h.prefix) && r.text(3, h.second_prefix) && r.u16(h.memo_length) && r.u16(h.memo_second) &&
         r.u32(h.busy) && r.u32(h.stamp_a) && r.u32(h.stamp_b) && r.u16(h.checksum);
}

namespace {
void put_text(uint8_t* p, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = i < s.size() ? static_cast<uint8_t>(s[i]) : ' ';
}
}  // namespace

void encode_header(const DataHeader& h, uint8_t out[kHeaderSize]) {
  store_u16(out + 0, h.signature);
  store_u16(out + 2, h.attributes);
  out[4] = h.key_count;
  store_u32(out + 5, h.record_count);
  store_u32(out + 9, h.deleted_count);
  store_u16(out + 13, h.field_descriptors);
  store_u16(out + 15, h.picture_descriptors);
  store_u16(out + 17, h.array_descriptors);
  store_u16(out + 19, h.record_length);
  store_u32(out + 21, h.data_offset);
  store_u32(out + 25, h.last_live);
  store_u32(out + 29, h.first_live);
  store_u32(out + 33, h.free_record);
  put_text(out + 37, h.record_name, 12);
  put_text(out + 49, h.memo_name, 12);
  put_text(out + 61, h.prefix, 3);
  put_text(out + 64, h.second_prefix, 3);
  store_u16(out + 67, h.memo_length);
  store_u16(out + 69, h.memo_second);
  store_u32(out + 71, h.busy);
  store_u32(out + 75, h.stamp_a);
  store_u32(out + 79, h.stamp_b);
  store_u16(out + 83, h.checksum);
}

void RecordReader::attach(platform::File* file, std::string path, uint32_t data_offset, uint16_t record_length) {
  file_ = file;
  path_ = std::move(path);
  data_offset_ = data_offset;
  record_length_ = record_length;
  buffer_.reset();
}

RecordReader::Result RecordReader::fail(uint32_t n) {
  if (buffer_.failure().failed())
    fault_ = dos_failure(path_, buffer_.failure());
  else
    fault_ = fatal(runtime::err::kInvalidDataFile, path_, "record " + std::to_string(n) + " is cut short by the end of the file");
  return Result::kFailed;
}

}  // namespace kx::storage
