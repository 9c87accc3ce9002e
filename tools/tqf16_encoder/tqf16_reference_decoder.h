// The plain TQF16 decoder, one code at a time straight into the planes block, as the format
// reads: the yardstick that the library's fast decoding cores are held to in tests.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pell::testsupport {

// The 131120-byte planes block (palette green, red, blue; planes 32768 bytes apart), or
// nothing for a rectangle that is empty, inverted or off the screen, or a stream that ends
// before the last plane column is complete. Runs past a plane column's end are clipped.
std::optional<std::vector<uint8_t>> referenceDecodeTqf16(std::span<const uint8_t> file);

}  // namespace pell::testsupport
