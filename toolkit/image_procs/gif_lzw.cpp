#include "pell/toolkit/image_procs/gif_lzw.h"


namespace pell {

namespace {

constexpr uint32_t kMaxCodes = 4095;  // giflib clears when the next code would be this
constexpr uint32_t kSymbols = 16;     // table row: one entry per index of a 16-colour picture

class LzwWriter {
 public:
  LzwWriter(int minCodeSize, std::vector<uint8_t>& out)
      : minCodeSize_(minCodeSize), clear_(1u << minCodeSize), out_(out) {
    restart();
  }

  // Writes a code at the current width; the width grows once the next code to be made
  // needs it, exactly when a decoder's does.
  void put(uint32_t code) {
    bits_ |= uint64_t{code} << bitCount_;
    bitCount_ += width_;
    while (bitCount_ >= 8) {
      out_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      bitCount_ -= 8;
    }
    if (next_ >= limit_ && code <= kMaxCodes) limit_ = 1u << ++width_;
  }
  void flush() {
    if (bitCount_ > 0) out_.push_back(static_cast<uint8_t>(bits_));
    bits_ = 0;
    bitCount_ = 0;
  }
  uint32_t clear() const { return clear_; }
  uint32_t next() const { return next_; }
  uint32_t make() { return next_++; }
  void restart() {
    next_ = clear_ + 2;
    width_ = minCodeSize_ + 1;
    limit_ = 1u << width_;
  }

 private:
  int minCodeSize_;
  uint32_t clear_;
  uint32_t next_ = 0, width_ = 0, limit_ = 0;
  uint64_t bits_ = 0;
  uint32_t bitCount_ = 0;
  std::vector<uint8_t>& out_;
};

}  // namespace

void codeGifLzw(const uint8_t* indexes, std::size_t count, int minCodeSize, std::vector<uint8_t>& out) {
  // table[code * 16 + index]: the code for that string followed by that index, 0 for none
  // (no string's code is 0: those are the single indexes). made[] lists the entries set
  // since the last clear, so that a clear undoes only them.
  thread_local std::vector<uint16_t> tableMemory(std::size_t{4096} * kSymbols, 0);
  thread_local std::vector<uint32_t> madeMemory(4096);
  uint16_t* table = tableMemory.data();
  uint32_t* made = madeMemory.data();
  std::size_t madeCount = 0;
  out.clear();
  LzwWriter writer(minCodeSize, out);
  writer.put(writer.clear());
  if (count == 0) {
    writer.put(writer.clear() + 1);
    writer.flush();
    return;
  }
  uint32_t current = indexes[0];
  for (std::size_t i = 1; i < count; ++i) {
    uint32_t index = indexes[i];
    uint32_t slot = current * kSymbols + index;
    if (table[slot] != 0) {
      current = table[slot];
      continue;
    }
    writer.put(current);
    current = index;
    if (writer.next() >= kMaxCodes) {
      writer.put(writer.clear());
      writer.restart();
      for (std::size_t k = 0; k < madeCount; ++k) table[made[k]] = 0;
      madeCount = 0;
    } else {
      made[madeCount++] = slot;
      table[slot] = static_cast<uint16_t>(writer.make());
    }
  }
  writer.put(current);
  writer.put(writer.clear() + 1);
  writer.flush();
  for (std::size_t k = 0; k < madeCount; ++k) table[made[k]] = 0;
}

}  // namespace pell
