// The parts of a RAR volume set: the name of each next volume, and a member's packed data read
// across the volumes it spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archivers/kit/byte_source.h"

// The name of the volume that follows the one named name: NAME.part2.rar after NAME.part1.rar
// (new_numbering, as wide as the number was, and after NAME.part1.exe too), NAME.r00 after
// NAME.rar or NAME.exe, NAME.r01 after NAME.r00, NAME.s00 after NAME.r99.
std::string rar_next_volume_name(const std::string& name, bool new_numbering);

// One volume's part of a member's packed data.
struct Piece {
  std::shared_ptr<ByteSource> volume;
  std::string volume_name;
  uint64_t offset = 0;
  uint64_t size = 0;
  bool check_crc = false;  // the CRC of this part's packed bytes, where a later part follows
  uint32_t crc = 0;
};

// A member's packed data, its parts in the volumes one after another. A part that fails its
// CRC fails the read and marks the volume damaged.
class PieceSource : public ByteSource {
 public:
  explicit PieceSource(std::vector<Piece> pieces);
  bool read(void* buf, size_t size, size_t* got, std::string* err) override;
  // Only the position it stands at: the parts are read forwards.
  bool seek(uint64_t offset, std::string* err) override;
  uint64_t tell() const override { return position_; }
  uint64_t size() const override { return total_; }
  // Why a volume is damaged, once a part failed its CRC; empty before.
  const std::string& damaged() const { return damaged_; }

 private:
  std::vector<Piece> pieces_;
  uint64_t total_ = 0;
  size_t index_ = 0;
  uint64_t in_piece_ = 0;
  uint64_t position_ = 0;
  uint32_t crc_ = 0;
  std::string damaged_;
};
