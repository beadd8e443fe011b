#include "archivers/rar/rar_volumes.h"

#include <algorithm>

#include "archivers/kit/crc32.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string rar_next_volume_name(const std::string& name, bool new_numbering) {
  size_t dot = name.rfind('.');
  if (new_numbering) {
    // The last number before the extension counts up, keeping its width.
    size_t end = dot == std::string::npos ? name.size() : dot;
    while (end > 0 && !is_digit(name[end - 1])) --end;
    if (end > 0) {
      // A self-extracting first volume is followed by plain ones: NAME.part2.rar after
      // NAME.part1.exe.
      std::string next = name;
      if (dot != std::string::npos && name.size() - dot == 4) {
        bool upper = name[dot + 1] >= 'A' && name[dot + 1] <= 'Z';
        next.replace(dot + 1, 3, upper ? "RAR" : "rar");
      }
      size_t i = end;
      while (i > 0 && is_digit(next[i - 1])) {
        if (next[i - 1] != '9') {
          ++next[i - 1];
          return next;
        }
        next[i - 1] = '0';
        --i;
      }
      next.insert(i, 1, '1');
      return next;
    }
  }
  if (dot == std::string::npos) return name + ".r00";
  std::string ext = name.substr(dot + 1);
  if (ext.size() == 3 && is_digit(ext[1]) && is_digit(ext[2]) && !is_digit(ext[0])) {
    int number = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
    char letter = ext[0];
    if (number == 100) {
      number = 0;
      ++letter;
    }
    return name.substr(0, dot + 1) + letter + static_cast<char>('0' + number / 10) +
           static_cast<char>('0' + number % 10);
  }
  bool upper = !ext.empty() && ext[0] >= 'A' && ext[0] <= 'Z';
  return name.substr(0, dot + 1) + (upper ? "R00" : "r00");
}

PieceSource::PieceSource(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
  for (const Piece& p : pieces_) total_ += p.size;
}

bool PieceSource::read(void* buf, size_t size, size_t* got, std::string* err) {
  auto* out = static_cast<uint8_t*>(buf);
  *got = 0;
  while (*got < size && index_ < pieces_.size()) {
    const Piece& piece = pieces_[index_];
    if (in_piece_ == piece.size) {
      ++index_;
      in_piece_ = 0;
      crc_ = 0;
      continue;
    }
    if (!piece.volume->seek(piece.offset + in_piece_, err)) return false;
    size_t want = static_cast<size_t>(std::min<uint64_t>(size - *got, piece.size - in_piece_));
    size_t n = 0;
    if (!piece.volume->read(out + *got, want, &n, err)) return false;
    if (n == 0) break;  // the volume is cut short: the member input tells
    if (piece.check_crc) crc_ = crc32_update(crc_, out + *got, n);
    *got += n;
    in_piece_ += n;
    position_ += n;
    if (in_piece_ == piece.size && piece.check_crc && crc_ != piece.crc) {
      damaged_ =
          "volume " + piece.volume_name + " is damaged: its part of the member fails its CRC";
      *err = damaged_;
      return false;
    }
  }
  return true;
}

bool PieceSource::seek(uint64_t offset, std::string* err) {
  if (offset == position_) return true;
  *err = "a member's data is read from its start only";
  return false;
}
