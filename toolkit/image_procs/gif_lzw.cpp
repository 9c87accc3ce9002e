#include "pell/toolkit/image_procs/gif_lzw.h"

namespace pell {

namespace {

constexpr uint32_t kMaxCodes = 4095;  // giflib clears when the next code would be this
constexpr uint32_t kSymbols = 16;     // table row: one entry per index of a 16-colour picture

// Each thread keeps its table (all zero between pictures) and list, so that a batch does
// not make them again for every picture.
struct Dictionary {
  std::vector<uint16_t> table = std::vector<uint16_t>(std::size_t{4096} * kSymbols, 0);
  std::vector<uint32_t> made = std::vector<uint32_t>(4096);
};

}  // namespace

GifLzwCoder::GifLzwCoder(int minCodeSize, std::vector<uint8_t>& out)
    : out_(out), minCodeSize_(static_cast<uint32_t>(minCodeSize)), clear_(1u << minCodeSize) {
  thread_local Dictionary dictionary;
  table_ = dictionary.table.data();
  made_ = dictionary.made.data();
  out_.clear();
  restart();
  put(clear_);
}

GifLzwCoder::~GifLzwCoder() {
  for (std::size_t k = 0; k < madeCount_; ++k) table_[made_[k]] = 0;
}

// Writes a code at the current width; the width grows once the next code to be made needs
// it, exactly when a decoder's does.
void GifLzwCoder::put(uint32_t code) {
  bits_ |= uint64_t{code} << bitCount_;
  bitCount_ += width_;
  while (bitCount_ >= 8) {
    out_.push_back(static_cast<uint8_t>(bits_));
    bits_ >>= 8;
    bitCount_ -= 8;
  }
  if (next_ >= limit_ && code <= kMaxCodes) limit_ = 1u << ++width_;
}

void GifLzwCoder::restart() {
  next_ = clear_ + 2;
  width_ = minCodeSize_ + 1;
  limit_ = 1u << width_;
  for (std::size_t k = 0; k < madeCount_; ++k) table_[made_[k]] = 0;
  madeCount_ = 0;
}

void GifLzwCoder::code(const uint8_t* indexes, std::size_t count) {
  std::size_t i = 0;
  if (current_ < 0 && count > 0) current_ = indexes[i++];
  auto current = static_cast<uint32_t>(current_);
  for (; i < count; ++i) {
    uint32_t index = indexes[i];
    uint32_t slot = current * kSymbols + index;
    if (table_[slot] != 0) {
      current = table_[slot];
      continue;
    }
    put(current);
    current = index;
    if (next_ >= kMaxCodes) {
      put(clear_);
      restart();
    } else {
      made_[madeCount_++] = slot;
      table_[slot] = static_cast<uint16_t>(next_++);
    }
  }
  if (current_ >= 0) current_ = current;
}

void GifLzwCoder::finish() {
  if (current_ >= 0) put(static_cast<uint32_t>(current_));
  put(clear_ + 1);
  if (bitCount_ > 0) out_.push_back(static_cast<uint8_t>(bits_));
  bits_ = 0;
  bitCount_ = 0;
}

}  // namespace pell
