// Writing a data file and its memo file for any declaration: the 85-byte header, the
// descriptor area, the records with their 5-byte prefixes, and the memo blocks.
//
// Records are streamed: add() appends one record (and its memo blocks) to buffered files,
// finish() writes the header with the true counts and live-record numbers, links the
// deleted records into the free chain and closes both files. Nothing is renamed or removed
// here; a caller that wants all-or-nothing writes to temporary names and renames them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "runtime/errors.h"
#include "storage/codec.h"
#include "storage/declaration.h"

namespace kx::storage {

// What a field descriptor of the data file says about one declared field. Array members
// give their first element's offset; element i (from 1) lies element_step × (i − 1) further.
struct FieldDescriptor {
  std::string name;
  FieldType type = FieldType::kString;
  size_t offset = 0;
  size_t length = 0;
  int int_digits = 0;
  int frac_digits = 0;
  int elements = 1;
  size_t element_step = 0;
};

inline constexpr size_t kArrayDescriptorSize = 8;
inline constexpr uint8_t kStatusDeleted = 0x10;

// Bytes from the start of the file to record 1 for this declaration as the writer lays it
// out (header, field, key, and array descriptors).
size_t data_offset(const FileDeclaration& decl);

// The header and descriptor area of a data file (data_offset() bytes).
struct HeaderCounts {
  uint32_t record_count = 0;
  uint32_t deleted_count = 0;
  uint32_t last_live = 0;
  uint32_t first_live = 0;
  uint32_t free_record = 0;
};
std::vector<uint8_t> encode_data_header(const FileDeclaration& decl, const std::vector<FieldDescriptor>& fields,
                                        const HeaderCounts& counts);

class DataFileWriter {
 public:
  DataFileWriter() = default;
  ~DataFileWriter();
  DataFileWriter(const DataFileWriter&) = delete;
  DataFileWriter& operator=(const DataFileWriter&) = delete;

  // Creates (or truncates) the data file and, when the declaration has a memo
  // (attribute bit 3), the memo file. fields fill the field descriptors (missing ones are
  // zero bytes). Fails with the DOS error code, the path as context.
  runtime::Status create(const FileDeclaration& decl, std::vector<FieldDescriptor> fields,
                         const std::string& dat_path, const std::string& mem_path);
  // As create(), but the files get no names yet (platform::File::create_unnamed): nothing
  // appears in the directory until name_files(), and the files are gone if the writer
  // goes without it. The paths are the names they are to get and name the errors.
  runtime::Status create_unnamed(const FileDeclaration& decl, std::vector<FieldDescriptor> fields,
                                 const std::string& dat_path, const std::string& mem_path);
  // Gives the files of create_unnamed() their names; adding goes on.
  runtime::Status name_files();

  // Appends a live record: image must be the declared record length; memo at most the
  // declared memo length (its trailing blanks are not stored; a blank memo gets no blocks).
  // Code 47 with a reason for a wrong size, else DOS errors naming the file.
  runtime::Status add(Bytes image, std::string_view memo = {});
  // Appends a deleted record: it joins the free chain (in record-number order).
  runtime::Status add_deleted(Bytes image);

  // Writes the header and the free chain, flushes and closes both files.
  runtime::Status finish();

  uint32_t record_count() const { return counts_.record_count; }
  uint32_t memo_blocks() const { return memo_blocks_; }

 private:
  runtime::Status start(const FileDeclaration& decl, std::vector<FieldDescriptor> fields, const std::string& dat_path,
                        const std::string& mem_path, bool unnamed);
  runtime::Status append_record(uint8_t status, uint32_t link, Bytes image);
  runtime::Status flush_data();
  runtime::Status flush_memo();

  FileDeclaration decl_;
  std::vector<FieldDescriptor> fields_;
  std::string dat_path_, mem_path_;
  platform::File dat_, mem_;
  bool has_memo_ = false;
  HeaderCounts counts_;
  std::vector<uint32_t> deleted_;
  uint32_t memo_blocks_ = 0;
  std::vector<uint8_t> dat_buf_, mem_buf_;
  uint64_t dat_flushed_ = 0, mem_flushed_ = 0;  // file offsets the buffers start at
};

}  // namespace kx::storage
