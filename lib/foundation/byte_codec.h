// Explicit little-endian (and one big-endian) encoders for file fields.
// No struct is ever laid over a file buffer; every multi-byte field of the
// data and index files goes through these helpers.
#ifndef KORVAL_FOUNDATION_BYTE_CODEC_H
#define KORVAL_FOUNDATION_BYTE_CODEC_H

#include <cstdint>

namespace korval::detail {

inline std::uint16_t DecodeU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline void EncodeU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// 24-bit counters and record numbers: a 16-bit word, then the high byte.
inline std::uint32_t DecodeU24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16);
}
inline void EncodeU24(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}
inline std::uint32_t DecodeU32(const std::uint8_t* p) {
  return DecodeU24(p) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void EncodeU32(std::uint8_t* p, std::uint32_t v) {
  EncodeU24(p, v);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
// The duplicate suffix of engine keys is stored high byte first so that byte
// order equals numeric order.
inline std::uint16_t DecodeU16HighFirst(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline void EncodeU16HighFirst(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

}  // namespace korval::detail

#endif
