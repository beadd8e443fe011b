#include "archivers/kit/lzw.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kZooEnd = 257;
constexpr unsigned kShrinkWider = 1;
constexpr unsigned kShrinkPartialClear = 2;

}  // namespace

LzwStage::LzwStage(MemberInput& in, LzwDialect dialect)
    : dialect_(dialect), codes_(in), history_(new uint8_t[kFirst + kHistory + kSlack]) {
  max_bits_ = dialect == LzwDialect::arc_crunch ? 12 : 13;
  // Entries above the single bytes are written before any code may name them; until then
  // they lie nowhere in the history.
  std::memset(entries_, 0xFF, sizeof(entries_));
  for (unsigned c = 0; c < 256; ++c) {
    entries_[c] = Entry{static_cast<int32_t>(c), 1, 0};
    last_[c] = static_cast<uint8_t>(c);
    history_[c] = static_cast<uint8_t>(c);
  }
  std::memset(history_.get() + 256, 0, kFirst - 256);
  std::memset(in_use_, 0, sizeof(in_use_));
  std::memset(in_use_, 1, 257);
  std::memset(has_child_, 0, sizeof(has_child_));
  switch (dialect) {
    case LzwDialect::arc_crunch:
    case LzwDialect::arc_squash:
      codes_.free = 257;
      codes_.max_code = 511;
      break;
    case LzwDialect::zoo:
      codes_.free = 258;
      codes_.max_code = 512;
      // ZOO's packer starts with a clear code; its decoder takes the first code as it comes.
      codes_.literal_next = false;
      break;
    case LzwDialect::shrink:
      codes_.free = 257;
      break;
  }
}

bool LzwStage::start(std::string* err) {
  started_ = true;
  if (dialect_ != LzwDialect::arc_crunch) return true;
  // Crunched data starts with its largest code width.
  int width = codes_.bits.input().get();
  if (width < 0) {
    ended_ = true;
  } else if (static_cast<unsigned>(width) != max_bits_) {
    *err = "the crunched data was packed with " + std::to_string(width) + "-bit codes; only " +
           std::to_string(max_bits_) + " are known";
    return false;
  }
  return true;
}

// The member input's cursor, held in locals while codes are decoded: the writes to the history
// would otherwise make the compiler load it again for every code.
struct LzwStage::Cursor {
  explicit Cursor(MemberInput& in) : in(in), start(in.cursor()), p(start), left(in.buffered()) {}
  void give_back() {
    in.advance(static_cast<size_t>(p - start));
    start = p;
  }
  void take_again() {
    start = p = in.cursor();
    left = in.buffered();
  }
  MemberInput& in;
  const uint8_t* start;
  const uint8_t* p;
  size_t left;
};

// The next code that stands for a string; control codes are acted on here. *end at the end
// of the data.
template <LzwDialect D>
[[gnu::always_inline]] inline bool LzwStage::read_code(Codes& s, Cursor& input, unsigned* code,
                                                       bool* end, std::string* err) {
  *end = false;
  for (;;) {
    if constexpr (D == LzwDialect::arc_crunch || D == LzwDialect::arc_squash) {
      // The packer wrote each group of eight codes whole, and began a new one when the width
      // changed or the table was cleared.
      // That is looked at only as often as it can happen: the table grows by at most one
      // entry a code.
      if (s.check_in == 0) {
        if (s.clear_pending || s.group_codes == 8 || s.free > s.max_code) {
          if (s.group_codes != 0 && s.group_codes != 8) {
            input.give_back();
            s.bits.drop((8 - s.group_codes) * s.n_bits);
            input.take_again();
          }
          if (s.free > s.max_code) {
            ++s.n_bits;
            s.max_code = s.n_bits == max_bits_ ? 1u << max_bits_ : (1u << s.n_bits) - 1;
          }
          if (s.clear_pending) {
            s.n_bits = 9;
            s.max_code = (1u << s.n_bits) - 1;
            s.clear_pending = false;
          }
          s.group_codes = 0;
        }
        s.check_in = 8 - s.group_codes;
        if (s.n_bits < max_bits_) s.check_in = std::min(s.check_in, s.max_code + 1 - s.free);
      }
      --s.check_in;
      ++s.group_codes;
    }
    if (input.left >= 8) {
      s.bits.top_up_from(input.p, input.left);
    } else {
      input.give_back();
      s.bits.need(s.n_bits);
      input.take_again();
    }
    *code = s.bits.peek(s.n_bits);
    s.bits.skip(s.n_bits);
    if (s.bits.overrun()) {
      if constexpr (D == LzwDialect::zoo) {
        *err = "LZW data ends before its end code";
        return false;
      }
      // ARC and shrink data simply ends.
      *end = true;
      return true;
    }
    // ZOO's end and clear codes count even where a byte must come next.
    if (s.literal_next && D != LzwDialect::zoo) return true;
    switch (D) {
      case LzwDialect::arc_crunch:
      case LzwDialect::arc_squash:
        if (*code != kClear) return true;
        // Compress's clear: the next code makes an entry in slot 256, which no code names.
        s.clear_pending = true;
        s.check_in = 0;
        s.free = kClear;
        s.epoch = static_cast<int64_t>(s.out);
        s.frozen = false;
        work_ = 0;
        break;
      case LzwDialect::zoo:
        if (*code == kZooEnd) {
          *end = true;
          return true;
        }
        if (*code != kClear) return true;
        s.n_bits = 9;
        s.max_code = 512;
        s.free = 258;
        s.literal_next = true;
        s.epoch = static_cast<int64_t>(s.out);
        s.frozen = false;
        work_ = 0;
        break;
      case LzwDialect::shrink: {
        if (*code != kClear) return true;
        input.give_back();
        unsigned sub = s.bits.get(s.n_bits);
        input.take_again();
        if (sub == kShrinkWider && s.n_bits < max_bits_) {
          ++s.n_bits;
        } else if (sub == kShrinkPartialClear) {
          s.free = partial_clear();
        } else if (!s.bits.overrun()) {
          *err = "the shrunk data is damaged (escape code 256 " + std::to_string(sub) + ")";
          return false;
        }
        break;
      }
    }
  }
}

// Frees every entry that no other entry continues. Only the entries up to the last one made
// take part; a mark that an entry above them has a child stays until a later clear reaches
// it. Shrunk data is read that way by the decoders it has always been read with.
unsigned LzwStage::partial_clear() {
  // Without branches: a mark on a single byte's entry is never read.
  for (unsigned c = 257; c <= last_made_; ++c) {
    has_child_[in_use_[c] ? entries_[c].prefix : 0] = 1;
  }
  for (unsigned c = 257; c <= last_made_; ++c) {
    in_use_[c] &= has_child_[c];
    has_child_[c] = 0;
  }
  last_made_ = 256;
  unsigned next = 257;
  while (next < kTableSize && in_use_[next]) ++next;
  return next;
}

bool LzwStage::spell(unsigned code, unsigned length, uint8_t* out, std::string* err) const {
  // A shrunk stream can free and reuse a slot that an entry's string went through.
  for (unsigned left = length; left > 0; --left) {
    const Entry& e = entries_[code];
    if (e.length != left) {
      *err = "the data is corrupt (a string's entries do not chain up)";
      return false;
    }
    out[left - 1] = last_[code];
    code = e.prefix;
  }
  return true;
}

void LzwStage::move_down(Codes& s, size_t from, size_t to) {
  const size_t delta = from - to;
  std::memmove(history_.get() + to, history_.get() + from, s.out - from);
  auto moved = [&](size_t at) { return at >= from ? at - delta : at; };
  s.out -= delta;
  s.old_at = moved(s.old_at);
  given_ = moved(given_);
  if (s.epoch >= static_cast<int64_t>(from)) {
    s.epoch -= static_cast<int64_t>(delta);
  } else if (s.epoch >= static_cast<int64_t>(to)) {
    s.epoch = -1;
  }
  for (unsigned c = 256; c < kTableSize; ++c) {
    int32_t& at = entries_[c].at;
    if (at >= static_cast<int32_t>(from)) {
      at -= static_cast<int32_t>(delta);
    } else if (at >= static_cast<int32_t>(to)) {
      at = -1;
    }
  }
}

// Makes room for the longest string. What the entries may still name is kept: a full table's
// strings, else everything since the last clear where that fits in half the history, else the
// newer half; and always the last string.
void LzwStage::slide() {
  Codes& s = codes_;
  if (s.frozen && work_ != 0) {
    // The full table's strings go to the front and the last string after them.
    const size_t span = work_ - frozen_at_;
    const size_t delta = frozen_at_ - kFirst;
    uint8_t* history = history_.get();
    std::memmove(history + kFirst, history + frozen_at_, span);
    for (unsigned c = 256; c < kTableSize; ++c) {
      int32_t& at = entries_[c].at;
      at = at >= static_cast<int32_t>(frozen_at_) ? at - static_cast<int32_t>(delta) : -1;
    }
    s.epoch = kFirst;
    frozen_at_ = kFirst;
    if (s.old_at >= work_) {
      const size_t last = s.out - s.old_at;
      std::memmove(history + kFirst + span, history + s.old_at, last);
      s.old_at = kFirst + span;
      s.out = s.old_at + last;
    } else {
      // Nothing was written since the table became full.
      s.old_at -= delta;
      s.out -= delta;
    }
    work_ = kFirst + span;
    given_ = s.out;
    return;
  }
  size_t keep = s.out - std::min<size_t>(s.out - kFirst, kHistory / 2);
  if (dialect_ != LzwDialect::shrink && s.epoch > static_cast<int64_t>(keep)) {
    keep = static_cast<size_t>(s.epoch);
  }
  move_down(s, keep, kFirst);
}

bool LzwStage::read(uint8_t* buf, size_t size, size_t* got, std::string* err) {
  *got = 0;
  if (!started_ && !start(err)) return false;
  if (given_ == codes_.out && !ended_) {
    if (codes_.out >= kFull) slide();
    bool ok = false;
    switch (dialect_) {
      case LzwDialect::arc_crunch:
        ok = decode<LzwDialect::arc_crunch>(size, err);
        break;
      case LzwDialect::arc_squash:
        ok = decode<LzwDialect::arc_squash>(size, err);
        break;
      case LzwDialect::zoo:
        ok = decode<LzwDialect::zoo>(size, err);
        break;
      case LzwDialect::shrink:
        ok = decode<LzwDialect::shrink>(size, err);
        break;
    }
    if (!ok) return false;
  }
  size_t n = std::min(size, codes_.out - given_);
  std::memcpy(buf, history_.get() + given_, n);
  given_ += n;
  *got = n;
  return true;
}

template <LzwDialect D>
bool LzwStage::decode(size_t want, std::string* err) {
  Codes s = codes_;
  Cursor input(s.bits.input());
  bool ok = decode_codes<D>(s, input, want, err);
  input.give_back();
  codes_ = s;
  return ok;
}

namespace {

// Copies a string 16 bytes at a time. Each load comes before its store and the bytes wanted
// lie before dest, so what is stored past the string is never read as part of it. Both
// sides have 16 bytes of slack.
inline void copy_string(uint8_t* dest, const uint8_t* from, unsigned length) {
  uint8_t chunk[16];
  std::memcpy(chunk, from, 16);
  std::memcpy(dest, chunk, 16);
  for (unsigned k = 16; k < length; k += 16) {
    std::memcpy(chunk, from + k, 16);
    std::memcpy(dest + k, chunk, 16);
  }
}

}  // namespace

// Decodes codes into the history until want bytes are ready, the history is full or the
// data ends.
template <LzwDialect D>
[[gnu::always_inline]] inline bool LzwStage::decode_codes(Codes& s, Cursor& input, size_t want,
                                                          std::string* err) {
  uint8_t* const history = history_.get();
  const size_t stop = std::min(s.out + want, kFull);
  constexpr unsigned limit = D == LzwDialect::arc_crunch ? 1u << 12 : kTableSize;
  while (s.out < stop) {
    unsigned code;
    bool end;
    if (!read_code<D>(s, input, &code, &end, err)) return false;
    if (end) {
      ended_ = true;
      break;
    }
    uint8_t* dest = history + s.out;
    if (s.literal_next) {
      if (code > 255) {
        *err = "the data is corrupt (code " + std::to_string(code) + " where a byte must stand)";
        return false;
      }
      s.literal_next = false;
      s.old_code = code;
      s.old_at = s.out;
      *dest = static_cast<uint8_t>(code);
      ++s.out;
      continue;
    }
    // A code may name the entry about to be made: the last string and its own first byte.
    bool repeat;
    if constexpr (D == LzwDialect::shrink) {
      repeat = !in_use_[code];
      if (repeat && code != s.free) {
        *err = "the data is corrupt (code " + std::to_string(code) + " is not in use)";
        return false;
      }
    } else {
      if (code > s.free) {
        *err = "the data is corrupt (code " + std::to_string(code) + " is not yet defined)";
        return false;
      }
      repeat = code == s.free;
    }
    // No string is longer than the table has entries.
    const unsigned old_length = static_cast<unsigned>(s.out - s.old_at);
    if (old_length >= kTableSize) {
      *err = "the data is corrupt (a string runs past the table)";
      return false;
    }
    unsigned length;
    if (repeat) {
      // The last string lies just before dest.
      length = old_length + 1;
      copy_string(dest, dest - old_length, old_length);
      dest[old_length] = dest[0];
    } else {
      const Entry& e = entries_[code];
      length = e.length;
      if (e.at >= 0) {
        copy_string(dest, history + e.at, length);
      } else if (!spell(code, length, dest, err)) {
        return false;
      }
    }
    // The new entry: the last string and this one's first byte.
    if (s.free < limit) {
      entries_[s.free] =
          Entry{static_cast<int32_t>(s.old_at), static_cast<uint16_t>(old_length + 1),
                static_cast<uint16_t>(s.old_code)};
      last_[s.free] = dest[0];
      if constexpr (D == LzwDialect::shrink) {
        in_use_[s.free] = 1;
        last_made_ = s.free;
      }
      ++s.free;
      if constexpr (D == LzwDialect::zoo) {
        if (s.free >= s.max_code && s.n_bits < max_bits_) {
          ++s.n_bits;
          s.max_code <<= 1;
        }
      } else if constexpr (D == LzwDialect::shrink) {
        while (s.free < kTableSize && in_use_[s.free]) ++s.free;
      }
      if constexpr (D != LzwDialect::shrink) {
        if (s.free == limit) {
          s.old_code = code;
          s.old_at = s.out;
          s.out += length;
          // The table stays as it is until a clear: its strings, written since the clear, are
          // kept where they fit in half the history.
          s.frozen = true;
          if (s.epoch >= 0 && s.out - static_cast<size_t>(s.epoch) <= kHistory / 2) {
            frozen_at_ = static_cast<size_t>(s.epoch);
            work_ = s.out;
          }
          continue;
        }
      }
    }
    s.old_code = code;
    s.old_at = s.out;
    s.out += length;
  }
  return true;
}
