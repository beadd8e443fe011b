#include "archivers/rar/rar_lz.h"

#include <algorithm>
#include <vector>

bool rar_lz_window_bits(uint64_t dictionary_size, uint64_t floor, unsigned* bits,
                        std::string* err) {
  constexpr uint64_t kLargest = uint64_t{4} << 20;
  if (dictionary_size > kLargest) {
    *err = "the header states a dictionary of " + std::to_string(dictionary_size) +
           " bytes, more than RAR 1.5 to 4.x can use";
    return false;
  }
  uint64_t want = std::max(dictionary_size, floor);
  unsigned b = 0;
  while ((uint64_t{1} << b) < want) ++b;
  *bits = b;
  return true;
}

void read_rar_level_lengths(MsbBitReader& in, uint8_t* lengths, size_t count) {
  for (size_t i = 0; i < count;) {
    auto length = static_cast<uint8_t>(in.get(4));
    if (length != 15) {
      lengths[i++] = length;
      continue;
    }
    unsigned zeros = in.get(4);
    if (zeros == 0) {
      lengths[i++] = 15;
      continue;
    }
    for (zeros += 2; zeros > 0 && i < count; --zeros) lengths[i++] = 0;
  }
}

bool read_rar_code_lengths(MsbBitReader& in, const HuffmanTable& levels, const uint8_t* old,
                           std::span<const RarLengthRun> runs, uint8_t* lengths, size_t count) {
  for (size_t i = 0; i < count;) {
    if (in.overrun()) return false;
    int c = levels.decode(in);
    if (c < 0) return false;
    if (c < 16) {
      lengths[i] = static_cast<uint8_t>((c + old[i]) & 0xf);
      ++i;
      continue;
    }
    if (static_cast<size_t>(c - 16) >= runs.size()) return false;
    const RarLengthRun& run = runs[static_cast<size_t>(c - 16)];
    if (!run.zeros && i == 0) return false;
    unsigned n = in.get(run.bits) + run.base;
    for (; n > 0 && i < count; --n, ++i) lengths[i] = run.zeros ? 0 : lengths[i - 1];
  }
  return true;
}

bool RarLzDecoder::fail(std::string why) {
  if (failure_.empty()) failure_ = std::move(why);
  return false;
}

bool RarLzDecoder::damaged() {
  if (!bits_ || !bits_->overrun()) return fail(kDataDamaged);
  const std::string& input_error = bits_->input().error();
  return fail(input_error.empty() || bits_->input().cut_short() ? kDataEndsEarly : input_error);
}

bool RarLzDecoder::start_member(MemberInput& input, uint64_t size, bool solid, std::string* err) {
  if (solid && failure_.empty() && !finished_ && bits_) {
    // The member before was not read to its end: what it leaves is needed all the same.
    std::vector<uint8_t> scratch(1 << 16);
    size_t got = 0;
    std::string ignored;
    while (read(scratch.data(), scratch.size(), &got, &ignored) && got > 0) {
    }
  }
  if (solid && !failure_.empty()) {
    *err = "the member before it in the solid archive could not be unpacked (" + failure_ + ")";
    return false;
  }
  failure_.clear();
  window_.discard_pending();
  member_start_ = window_.total();
  size_ = size;
  delivered_ = 0;
  ended_ = false;
  finished_ = false;
  bits_.emplace(input);
  if (!begin(solid) || (bits_->overrun() && !damaged())) {
    *err = failure_;
    return false;
  }
  if (size_ == 0) {
    finished_ = true;
    finish();
  }
  return true;
}

bool RarLzDecoder::read(uint8_t* buf, size_t size, size_t* got, std::string* err) {
  *got = 0;
  if (!failure_.empty() || !deliver(buf, size, got)) {
    *err = failure_;
    return false;
  }
  if (!finished_ && delivered_ >= size_) {
    finished_ = true;
    finish();
  }
  return true;
}

bool RarLzDecoder::deliver(uint8_t* buf, size_t size, size_t* got) {
  while (*got < size && delivered_ < size_) {
    if (window_.pending() == 0) {
      // The data's own end: a member of unknown size ends here; a short one is the caller's
      // to tell.
      if (ended_ || produced() >= size_) break;
      uint64_t want = std::min<uint64_t>({size_ - produced(), window_.size() - kMaxMatch,
                                          std::max<uint64_t>(size - *got, 1 << 16)});
      if (!decode(produced() + want) || (bits_->overrun() && !damaged())) return false;
    }
    size_t n = window_.take(buf + *got, std::min<uint64_t>(size - *got, size_ - delivered_));
    *got += n;
    delivered_ += n;
  }
  return true;
}
