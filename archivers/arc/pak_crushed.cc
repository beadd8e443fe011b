#include "archivers/arc/pak_crushed.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned kManyStrings = 375;
constexpr uint8_t kUsed = 4;  // the mark of a string just used
constexpr uint8_t kMade = 2;  // the mark of a string just made

}  // namespace

CrushTable::CrushTable() {
  for (unsigned c = 0; c < 256; ++c) {
    parent_[c] = -1;
    byte_[c] = static_cast<uint8_t>(c);
  }
  std::fill(parent_ + 256, parent_ + kSize, int16_t{-1});
  std::fill(byte_ + 256, byte_ + kSize, uint8_t{0});
  std::fill(usage_, usage_ + kSize, uint8_t{0});
}

bool CrushTable::first_byte(unsigned code, uint8_t* byte) const {
  for (unsigned steps = 0; steps < kSize; ++steps) {
    if (parent_[code] < 0) {
      *byte = byte_[code];
      return true;
    }
    code = static_cast<unsigned>(parent_[code]);
  }
  return false;
}

// The full table's next place: the first string after where the last search stopped whose
// mark wears out as the search passes it, or, when none does all the way round, the least
// marked.
unsigned CrushTable::least_used() {
  unsigned index = search_from_;
  unsigned least = index;
  unsigned least_usage = 256;
  do {
    if (++index == kSize) index = kFirstString;
    if (usage_[index] < least_usage) {
      least = index;
      least_usage = usage_[index];
    }
    if (--usage_[index] == 0) break;
  } while (index != search_from_);
  search_from_ = index;
  return least;
}

bool CrushTable::take(unsigned code) {
  change_ = Change{};
  // A code may be the string about to be made: the previous one and its own first byte.
  const bool made_now = code == count_ && previous_ >= 0 && count_ < kSize;
  if (code == kEnd || (code >= count_ && !made_now)) return false;
  if (!made_now) {
    unsigned marked = code;
    for (unsigned steps = 0;; ++steps) {
      if (steps == kSize) return false;
      usage_[marked] = kUsed;
      if (parent_[marked] < 0) break;
      marked = static_cast<unsigned>(parent_[marked]);
    }
  }

  const bool string = code >= kFirstString;
  if (recent_string_[recent_at_]) --recent_strings_;
  recent_string_[recent_at_] = string;
  if (string) ++recent_strings_;
  recent_at_ = (recent_at_ + 1) % kRecent;
  const bool many_literals = recent_strings_ < kManyStrings;
  if (many_literals != flagged_) {
    flagged_ = many_literals;
    widen_at_ = (1 << width_) - (flagged_ ? 0 : 256);
  }

  if (previous_ >= 0) {
    unsigned place;
    if (count_ < kSize) {
      place = count_++;
    } else {
      place = least_used();
    }
    change_ = Change{static_cast<int>(place), parent_[place], byte_[place]};
    // The place takes its new prefix first: the code's own string may run through it.
    parent_[place] = static_cast<int16_t>(previous_);
    if (!first_byte(made_now ? static_cast<unsigned>(previous_) : code, &byte_[place])) {
      return false;
    }
    usage_[place] = kMade;
  }
  previous_ = static_cast<int>(code);

  if (static_cast<int>(count_ - kFirstString) >= widen_at_) {
    ++width_;
    widen_at_ = (1 << width_) - (flagged_ ? 0 : 256);
  }
  return true;
}

bool CrushTable::spell(unsigned code, uint8_t* out, size_t* first) const {
  size_t at = kSize;
  for (;;) {
    if (at == 0) return false;
    out[--at] = byte_[code];
    if (parent_[code] < 0) break;
    code = static_cast<unsigned>(parent_[code]);
  }
  *first = at;
  return true;
}

bool CrushedStage::step(std::string* err) {
  unsigned code;
  if (table_.flagged()) {
    code = bits_.get(1) ? bits_.get(table_.width()) + CrushTable::kEnd : bits_.get(8);
  } else {
    code = bits_.get(table_.width());
    if (code < 256) code ^= 0xFF;
  }
  if (bits_.overrun()) {
    *err = "the crushed data ends early";
    return false;
  }
  if (code == CrushTable::kEnd) {
    done_ = true;
    return true;
  }
  if (!table_.take(code) || !table_.spell(code, out_, &out_at_)) {
    *err = "the crushed data is corrupt";
    return false;
  }
  return true;
}

bool CrushedStage::read(uint8_t* buf, size_t size, size_t* got, std::string* err) {
  *got = 0;
  while (*got < size) {
    if (out_at_ < CrushTable::kSize) {
      const size_t n = std::min(size - *got, CrushTable::kSize - out_at_);
      std::memcpy(buf + *got, out_ + out_at_, n);
      out_at_ += n;
      *got += n;
      continue;
    }
    if (done_) break;
    if (!step(err)) return false;
  }
  return true;
}
