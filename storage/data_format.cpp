/*
 * Converts the data file header between raw bytes and struct through one shared field table, and
 * gives the record reader its file and its error reports.
 */
#include "storage/data_format.h"

#include "runtime/errors.h"

namespace kx::storage {

bool decode_header(Bytes bytes, DataHeader& h) { return decode_fields<DataHeader>(kDataHeaderFields, bytes, h); }

void encode_header(const DataHeader& h, uint8_t out[kHeaderSize]) {
  encode_fields<DataHeader>(kDataHeaderFields, h, out);
}

void RecordReader::attach(platform::File* file, std::string path, uint32_t data_offset, uint16_t record_length) {
  file_ = file;
  path_ = std::move(path);
  data_offset_ = data_offset;
  record_length_ = record_length;
  buffer_.reset();
}

// A DOS failure takes precedence, since it can itself leave the read short.
RecordReader::Result RecordReader::fail(uint32_t n) {
  if (buffer_.failure().failed())
    fault_ = dos_failure(path_, buffer_.failure());
  else
    fault_ = fatal(runtime::err::kInvalidDataFile, path_, "record " + std::to_string(n) + " is cut short by the end of the file");
  return Result::kFailed;
}

}  // namespace kx::storage
