#include "archivers/kit/lz_window.h"

#include <algorithm>

size_t LzWindow::take(uint8_t* out, size_t max) {
  size_t n = std::min(max, pending_);
  // An empty block may come with no buffer at all.
  if (n == 0) return 0;
  size_t from = (total_ - pending_) & mask_;
  size_t first = std::min(n, ring_.size() - from);
  std::memcpy(out, ring_.data() + from, first);
  std::memcpy(out + first, ring_.data(), n - first);
  pending_ -= n;
  return n;
}
