// ZOO's LZW method (method 1): codes of 9 to 13 bits packed low bit first, 256 clears the
// table, 257 ends the data. The decoder streams with fixed tables: its memory does not
// depend on the size of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where the decoder takes its packed bytes from.
class ZooLzwInput {
 public:
  virtual ~ZooLzwInput() = default;
  // Points *data at the next packed bytes; *size is 0 when there are no more.
  virtual bool refill(const uint8_t** data, size_t* size, std::string* err) = 0;
};

class ZooLzwDecoder {
 public:
  static constexpr unsigned clear_code = 256;
  static constexpr unsigned end_code = 257;
  static constexpr unsigned first_free = 258;
  static constexpr unsigned max_bits = 13;
  static constexpr unsigned table_size = 1u << max_bits;

  explicit ZooLzwDecoder(ZooLzwInput& input) : input_(input) {}
  // Decodes up to size bytes; *got is 0 once the end code has been read and everything
  // before it delivered. false when the data is damaged or ends before its end code.
  bool read(uint8_t* out, size_t size, size_t* got, std::string* err);

 private:
  bool next_code(unsigned* code, std::string* err);
  void reset_table();

  ZooLzwInput& input_;
  const uint8_t* in_ = nullptr;
  size_t in_left_ = 0;
  uint32_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;

  unsigned nbits_ = 9;
  unsigned max_code_ = 512;
  unsigned free_code_ = first_free;
  unsigned old_code_ = 0;
  uint8_t fin_char_ = 0;
  bool after_clear_ = false;  // the next code starts a fresh table and adds no entry
  bool ended_ = false;

  uint16_t prefix_[table_size] = {};
  uint8_t suffix_[table_size] = {};
  // The string of the last code, spelt from its end back: pending bytes are
  // stack_[stack_pos_ .. table_size).
  uint8_t stack_[table_size] = {};
  unsigned stack_pos_ = table_size;
};
