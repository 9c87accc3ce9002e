// Little-endian reads and writes of records and file formats, byte by byte, so that
// no layout depends on the host's alignment or byte order.
#pragma once
#include <cstdint>
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

inline uint16_t readU16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t readU32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t readI32le(const uint8_t* p) { return static_cast<int32_t>(readU32le(p)); }

inline void putU16le(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void putI32le(uint8_t* p, int32_t v) { putU32le(p, static_cast<uint32_t>(v)); }

}  // namespace pell

PELL_PUBLIC_API_END
