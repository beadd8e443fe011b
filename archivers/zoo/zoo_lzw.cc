#include "archivers/zoo/zoo_lzw.h"

#include <algorithm>
#include <cstring>

void ZooLzwDecoder::reset_table() {
  nbits_ = 9;
  max_code_ = 512;
  free_code_ = first_free;
}

bool ZooLzwDecoder::next_code(unsigned* code, std::string* err) {
  while (bit_count_ < nbits_) {
    if (in_left_ == 0) {
      if (!input_.refill(&in_, &in_left_, err)) return false;
      if (in_left_ == 0) {
        *err = "LZW data ends before its end code";
        return false;
      }
    }
    bit_buffer_ |= static_cast<uint32_t>(*in_++) << bit_count_;
    --in_left_;
    bit_count_ += 8;
  }
  *code = bit_buffer_ & ((1u << nbits_) - 1);
  bit_buffer_ >>= nbits_;
  bit_count_ -= nbits_;
  return true;
}

bool ZooLzwDecoder::read(uint8_t* out, size_t size, size_t* got, std::string* err) {
  *got = 0;
  while (*got < size) {
    if (stack_pos_ < table_size) {
      size_t n = std::min<size_t>(size - *got, table_size - stack_pos_);
      std::memcpy(out + *got, stack_ + stack_pos_, n);
      *got += n;
      stack_pos_ += static_cast<unsigned>(n);
      continue;
    }
    if (ended_) break;
    unsigned code;
    if (!next_code(&code, err)) return false;
    if (code == end_code) {
      ended_ = true;
      break;
    }
    if (code == clear_code) {
      reset_table();
      after_clear_ = true;
      continue;
    }
    if (after_clear_) {
      if (code > 255) {
        *err = "LZW data damaged: a table code right after a clear";
        return false;
      }
      after_clear_ = false;
      old_code_ = code;
      fin_char_ = static_cast<uint8_t>(code);
      stack_[--stack_pos_] = fin_char_;
      continue;
    }
    // A code may name the entry about to be made (the string of the last code and its
    // first byte again), never one beyond it.
    if (code > free_code_) {
      *err = "LZW data damaged: a code beyond the table";
      return false;
    }
    unsigned in_code = code;
    unsigned pos = table_size;
    if (code == free_code_) {
      stack_[--pos] = fin_char_;
      code = old_code_;
    }
    // Each entry's prefix is an earlier code, so the walk ends within the table's size.
    while (code > 255) {
      stack_[--pos] = suffix_[code];
      code = prefix_[code];
    }
    fin_char_ = static_cast<uint8_t>(code);
    stack_[--pos] = fin_char_;
    stack_pos_ = pos;
    if (free_code_ < table_size) {
      suffix_[free_code_] = fin_char_;
      prefix_[free_code_] = static_cast<uint16_t>(old_code_);
      if (++free_code_ >= max_code_ && nbits_ < max_bits) {
        ++nbits_;
        max_code_ <<= 1;
      }
    }
    old_code_ = in_code;
  }
  return true;
}
