// Little-endian fields of the binary files (catalog, memo, key and help files), in two
// layers: tiny unchecked primitives over raw bytes, and a checked reader over a span that
// advances and says whether the bytes were there. Nothing else touches raw offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace kx::platform {

inline uint16_t load_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t load_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline int16_t load_s16(const uint8_t* p) { return static_cast<int16_t>(load_u16(p)); }
inline int32_t load_s32(const uint8_t* p) { return static_cast<int32_t>(load_u32(p)); }
inline double load_f64(const uint8_t* p) {
  uint64_t v = static_cast<uint64_t>(load_u32(p)) | (static_cast<uint64_t>(load_u32(p + 4)) << 32);
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

inline void store_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void store_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void store_f64(uint8_t* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, sizeof v);
  store_u32(p, static_cast<uint32_t>(v));
  store_u32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void append_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads fields in order from a span; every read says whether its bytes were there, and a
// failed read leaves the position unchanged.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t position() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }

  bool skip(size_t n) {
    if (remaining() < n) return false;
    pos_ += n;
    return true;
  }
  bool u8(uint8_t& v) {
    if (remaining() < 1) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool u16(uint16_t& v) { return fixed(2, v, load_u16); }
  bool u32(uint32_t& v) { return fixed(4, v, load_u32); }
  bool s16(int16_t& v) { return fixed(2, v, load_s16); }
  bool s32(int32_t& v) { return fixed(4, v, load_s32); }
  bool f64(double& v) { return fixed(8, v, load_f64); }
  // The next n bytes, as a view into the span or as text.
  bool bytes(size_t n, std::span<const uint8_t>& out) {
    if (remaining() < n) return false;
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  bool text(size_t n, std::string& out) {
    std::span<const uint8_t> b;
    if (!bytes(n, b)) return false;
    out.assign(reinterpret_cast<const char*>(b.data()), b.size());
    return true;
  }

 protected:
  // The next n bytes, unread, when they are there (for a field type of a layer above).
  const uint8_t* peek(size_t n) const { return remaining() < n ? nullptr : bytes_.data() + pos_; }
  void advance(size_t n) { pos_ += n; }

 private:
  template <class T, class Load>
  bool fixed(size_t n, T& v, Load load) {
    if (remaining() < n) return false;
    v = load(bytes_.data() + pos_);
    pos_ += n;
    return true;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace kx::platform
