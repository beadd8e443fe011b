// The ARC and PAK method decoders of their own, as stages that fill the caller's buffer a chunk
// at a time: the 0x90 run-length layer, squeezed (Huffman) and the old 12-bit crunch
// with its hashed string table. Crunched and squashed members (methods 8 and 9) go through the
// kit's LZW decoder. Every table has a fixed size, so memory does not depend on the member's
// size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/backend.h"
#include "archivers/kit/member_input.h"
#include "archivers/kit/stored_stage.h"

// Runs: 0x90 n repeats the byte before it so that it stands n times in all; 0x90 0 is 0x90.
class RleStage : public Stage {
 public:
  explicit RleStage(std::unique_ptr<Stage> inner) : inner_(std::move(inner)) {}
  [[nodiscard]] bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override;

 private:
  std::unique_ptr<Stage> inner_;
  uint8_t in_[8192];
  size_t pos_ = 0;
  size_t fill_ = 0;
  bool in_end_ = false;
  bool after_flag_ = false;  // the last byte read was 0x90: a count follows
  uint8_t last_ = 0;
  uint32_t repeat_ = 0;  // copies of last_ still to give
};

// Huffman codes read low bit first through a tree of up to 256 nodes stored before the data.
class SqueezeStage : public Stage {
 public:
  explicit SqueezeStage(MemberInput& in) : in_(in) {}
  [[nodiscard]] bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override;

 private:
  bool read_tree(std::string* err);
  MemberInput& in_;
  bool started_ = false;
  bool done_ = false;
  int16_t child_[256][2];
  int bits_left_ = 0;
  uint32_t byte_ = 0;
};

// Methods 5 to 7: fixed 12-bit codes, two in three bytes, high nibble first; a code is the
// slot its string took in a 4096-entry table placed by hashing (old or new hash).
class CrunchStage : public Stage {
 public:
  CrunchStage(MemberInput& in, bool new_hash);
  [[nodiscard]] bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override;

 private:
  struct Entry {
    uint16_t next;         // the next slot that hashed alike, 0 for none
    uint16_t predecessor;  // the string's code without its last byte, kNoPred for one byte
    uint8_t follower;
    bool used;
  };
  static constexpr int kTable = 4096;
  static constexpr uint16_t kNoPred = 0xFFFF;
  int get_code();
  void add(uint16_t pred, uint8_t follower);
  MemberInput& in_;
  bool new_hash_;
  bool started_ = false;
  bool done_ = false;
  int half_ = -1;  // low nibble of a code pair's middle byte, -1 on a pair's boundary
  int free_left_ = kTable - 256;
  uint16_t oldcode_ = 0;
  uint8_t finchar_ = 0;
  Entry table_[kTable];
  uint8_t stack_[kTable];
  int sp_ = 0;
};
