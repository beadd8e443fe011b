#include "archivers/kit/bit_reader.h"

void MsbBitReader::refill() {
  settle_padding(count_, &padding_, &overrun_);
  while (count_ <= 56) {
    int c = in_->get();
    if (c < 0) {
      c = 0;
      padding_ += 8;
    }
    bits_ |= static_cast<uint64_t>(c) << (56 - count_);
    count_ += 8;
    ++fed_;
  }
}
