// How a program declares a data file: the values its header and descriptors are checked
// against when the file is opened, and the layout of the key values built from a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::storage {

enum class FieldType { kByte, kShort, kLong, kReal, kDecimal, kString, kPictured, kGroup };

// One component of a key: a field of the record image.
struct KeyComponent {
  FieldType type = FieldType::kString;
  size_t offset = 0;  // in the record image
  size_t length = 0;  // bytes in the record image
  int int_digits = 0;   // decimal only
  int frac_digits = 0;  // decimal only
};

// Key attribute bits (data file key descriptor byte 17, key file header byte 28).
inline constexpr uint8_t kKeyCaseInsensitive = 0x20;
inline constexpr uint8_t kKeyCheckedBits = 0x70;  // bits 4-6 must agree with the declaration

struct KeyDeclaration {
  bool is_index = false;  // an index rather than a key (named .Inn)
  uint8_t attributes = kKeyCaseInsensitive;
  size_t length = 0;  // key length in bytes
  std::vector<KeyComponent> components;
};

// File attribute bits (header offset 2).
inline constexpr uint16_t kAttrLocked = 0x0001;
inline constexpr uint16_t kAttrOwnerProtected = 0x0002;
inline constexpr uint16_t kAttrScrambled = 0x0004;
inline constexpr uint16_t kAttrHasMemo = 0x0008;
inline constexpr uint16_t kAttrRefused = 0x0010;
inline constexpr uint16_t kAttrReuseDeleted = 0x0020;
inline constexpr uint16_t kAttrBit7 = 0x0080;

struct FileDeclaration {
  std::string name;            // as declared, e.g. "AC.DAT" or "AC"
  uint16_t attributes = 0x0028;
  size_t record_length = 0;    // the record image, without the 5-byte prefix
  std::vector<KeyDeclaration> keys;  // keys and indexes, in declaration order
  size_t memo_length = 0;      // 0: no memo
  // What a writer puts into the header and descriptor area; readers do not check these.
  std::string record_name = "RECORD";
  std::string memo_name;
  std::string prefix;
  uint16_t field_descriptors = 0;
  uint16_t array_descriptors = 0;
};

inline constexpr size_t kRecordPrefix = 5;
inline constexpr size_t kHeaderSize = 85;
inline constexpr size_t kFieldDescriptorSize = 27;
inline constexpr size_t kKeyDescriptorSize = 19;
inline constexpr size_t kKeyComponentDescriptorSize = 6;
inline constexpr size_t kMemoHeaderSize = 6;
inline constexpr size_t kMemoBlockSize = 256;
inline constexpr size_t kMemoBlockText = 252;
inline constexpr size_t kKeyHeaderSize = 35;
inline constexpr size_t kNodeSize = 512;
inline constexpr size_t kNodeHeaderSize = 13;
inline constexpr uint16_t kDataSignature = 0x3346;
inline constexpr uint16_t kMemoSignature = 0x334D;

}  // namespace kx::storage
