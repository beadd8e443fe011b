#include "archivers/arc/pak_distilled.h"

#include <algorithm>

namespace {

constexpr unsigned kWindowBits = 13;
constexpr unsigned kMaxNodes = 628;  // a whole tree of the 315 symbols
constexpr unsigned kSymbols = 315;
constexpr unsigned kEnd = 256;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = kMinMatch + kSymbols - kEnd - 2;  // 60
constexpr unsigned kMaxNodeBits = 16;

// The fixed code of an offset's top six bits: each code as it is read, its first bit lowest,
// and its length.
constexpr uint8_t kOffsetCodes[64] = {
    0x00, 0x02, 0x04, 0x0c, 0x01, 0x06, 0x0a, 0x0e, 0x11, 0x16, 0x1a, 0x1e, 0x05, 0x09, 0x0d, 0x15,
    0x19, 0x1d, 0x25, 0x29, 0x2d, 0x35, 0x39, 0x3d, 0x03, 0x07, 0x0b, 0x13, 0x17, 0x1b, 0x23, 0x27,
    0x2b, 0x33, 0x37, 0x3b, 0x43, 0x47, 0x4b, 0x53, 0x57, 0x5b, 0x63, 0x67, 0x6b, 0x73, 0x77, 0x7b,
    0x0f, 0x1f, 0x2f, 0x3f, 0x4f, 0x5f, 0x6f, 0x7f, 0x8f, 0x9f, 0xaf, 0xbf, 0xcf, 0xdf, 0xef, 0xff,
};
constexpr uint8_t kOffsetLengths[64] = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

uint16_t reversed(unsigned code, unsigned length) {
  unsigned r = 0;
  for (unsigned i = 0; i < length; ++i) r |= ((code >> i) & 1) << (length - 1 - i);
  return static_cast<uint16_t>(r);
}

// The low bits of an offset: enough that the farthest offset, 64 << bits, reaches the 60
// spaces before the data from where decoding stands.
unsigned offset_low_bits(uint64_t position) {
  unsigned bits = 0;
  while (bits < 7 && position + kMaxMatch >= (uint64_t{64} << bits)) ++bits;
  return bits;
}

}  // namespace

DistilledStage::DistilledStage(MemberInput& in) : bits_(in), window_(kWindowBits, ' ') {
  uint16_t codes[64];
  for (unsigned i = 0; i < 64; ++i) codes[i] = reversed(kOffsetCodes[i], kOffsetLengths[i]);
  std::string unused;
  offsets_.build_codes(codes, kOffsetLengths, 64, true, &unused);
}

bool DistilledStage::read_tree(std::string* err) {
  const unsigned count = bits_.get(16);
  const unsigned width = bits_.get(8);
  if (count < 2 || count > kMaxNodes || width == 0 || width > kMaxNodeBits) {
    *err = "the distilled data has an invalid code tree";
    return false;
  }
  nodes_.resize(count);
  for (uint16_t& node : nodes_) node = static_cast<uint16_t>(bits_.get(width));
  if (bits_.overrun()) {
    *err = "the distilled data's code tree is cut short";
    return false;
  }
  leaves_ = count;
  // Every node reached from the root once, and only nodes within the table: a loop or a
  // shared branch is no tree.
  std::vector<bool> seen(count, false);
  std::vector<unsigned> stack = {count - 2};
  while (!stack.empty()) {
    const unsigned n = stack.back();
    stack.pop_back();
    if (n + 1 >= count || seen[n]) {
      *err = "the distilled data has an invalid code tree";
      return false;
    }
    seen[n] = true;
    for (unsigned side = 0; side < 2; ++side) {
      const unsigned child = nodes_[n + side];
      if (child < count) {
        stack.push_back(child);
      } else if (child - count >= kSymbols) {
        *err = "the distilled data's code tree has a symbol out of range";
        return false;
      }
    }
  }
  // The root table: each way the next root bits may go, walked down from the root.
  root_.assign(size_t{1} << kRootBits, Entry{});
  for (unsigned pattern = 0; pattern < root_.size(); ++pattern) {
    unsigned n = count - 2;
    unsigned depth = 0;
    unsigned child;
    for (;;) {
      child = nodes_[n + ((pattern >> depth) & 1)];
      ++depth;
      if (child >= count || depth == kRootBits) break;
      n = child;
    }
    root_[pattern] = child >= count
                         ? Entry{static_cast<uint16_t>(child - count), static_cast<uint8_t>(depth)}
                         : Entry{static_cast<uint16_t>(child), 0};
  }
  return true;
}

// The next symbol of the stored tree; codes longer than the root bits go on a bit at a time.
int DistilledStage::decode_symbol() {
  bits_.need(kRootBits);
  const Entry e = root_[bits_.peek(kRootBits)];
  if (e.length != 0) {
    bits_.skip(e.length);
    return e.value;
  }
  bits_.skip(kRootBits);
  unsigned n = e.value;
  for (;;) {
    const unsigned child = nodes_[n + bits_.get(1)];
    if (child >= leaves_) return static_cast<int>(child - leaves_);
    n = child;
  }
}

// One literal, match or the end.
bool DistilledStage::step(std::string* err) {
  const int symbol = decode_symbol();
  if (symbol < static_cast<int>(kEnd)) {
    window_.put(static_cast<uint8_t>(symbol));
  } else if (symbol == static_cast<int>(kEnd)) {
    done_ = true;
  } else {
    const size_t length = static_cast<size_t>(symbol) - kEnd - 1 + kMinMatch;
    const int high = offsets_.decode(bits_);
    const unsigned low_bits = offset_low_bits(window_.total());
    const size_t offset = (static_cast<size_t>(high) << low_bits) + bits_.get(low_bits) + 1;
    window_.copy(offset, length);
  }
  if (bits_.overrun()) {
    *err = "the distilled data ends early";
    return false;
  }
  return true;
}

bool DistilledStage::read(uint8_t* buf, size_t size, size_t* got, std::string* err) {
  *got = 0;
  if (!started_) {
    started_ = true;
    if (!read_tree(err)) return false;
  }
  while (*got < size) {
    if (window_.pending() > 0) {
      *got += window_.take(buf + *got, size - *got);
      continue;
    }
    if (done_) break;
    // A window's worth of codes at a time, each leaving room for the longest match.
    while (!done_ && window_.room() > kMaxMatch && window_.pending() < size - *got) {
      if (!step(err)) return false;
    }
  }
  return true;
}
