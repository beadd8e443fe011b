// What PPMd's variants H and I share: contexts and states in the sub-allocator's units, the
// secondary escape estimation (SEE), the decoding of a symbol and the updates of frequencies
// after it. A variant derives from PpmdModel<Variant> and supplies what it does its own way:
// the binary contexts' probability, the escape estimate, and how the model grows and is
// restored when its memory is used up (restart_model, update_model).
//
// Contexts and states are bytes of the sub-allocator's block, read and written here through
// byte copies only, so no access depends on the block's alignment or on the types the
// compiler may assume it holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "archivers/kit/ppmd_allocator.h"
#include "archivers/kit/ppmd_coder.h"

namespace ppmd {

constexpr unsigned kUnit = PpmdAllocator::kUnitSize;
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kBinScale = 1 << (kIntBits + kPeriodBits);
constexpr unsigned kMaxOrder = 64;
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};

// The binary contexts' probabilities by the number of symbols of their suffix, less one.
struct SuffixIndex {
  uint8_t of[256];
};
constexpr SuffixIndex make_suffix_index() {
  SuffixIndex t{};
  t.of[0] = 0;
  t.of[1] = 2;
  for (unsigned i = 2; i < 256; ++i) t.of[i] = i < 11 ? 4 : 6;
  return t;
}
inline constexpr SuffixIndex kSuffixIndex = make_suffix_index();

// Counts in buckets: the first `direct` counts each their own, then buckets one wider each.
template <unsigned N>
struct CountIndex {
  uint8_t of[N];
};
template <unsigned N>
constexpr CountIndex<N> make_count_index(unsigned direct) {
  CountIndex<N> t{};
  unsigned i = 0;
  for (; i < direct; ++i) t.of[i] = static_cast<uint8_t>(i);
  for (unsigned m = i, k = 1; i < N; ++i) {
    t.of[i] = static_cast<uint8_t>(m);
    if (--k == 0) k = ++m - (direct - 1);
  }
  return t;
}

// A symbol of a context: its frequency and the context that follows it (the successor), or,
// before that context is made, the place in the text where the symbol stood.
struct State {
  uint8_t symbol;
  uint8_t freq;
  uint8_t successor_bytes[4];
  uint32_t successor() const {
    uint32_t v;
    std::memcpy(&v, successor_bytes, 4);
    return v;
  }
  void set_successor(uint32_t v) { std::memcpy(successor_bytes, &v, 4); }
};
static_assert(sizeof(State) == 6);

inline void copy_state(State* to, const State* from) { std::memcpy(to, from, sizeof(State)); }
inline void swap_states(State* a, State* b) {
  State t;
  copy_state(&t, a);
  copy_state(a, b);
  copy_state(b, &t);
}

// A context: its number of symbols less one, variant I's flags, the sum of its frequencies,
// its states and its suffix (the context one symbol shorter). A context of one symbol keeps
// that state in place of the sum and the states.
struct Context {
  uint8_t num_stats;
  uint8_t flags;
  uint8_t summ_bytes[2];
  uint8_t stats_bytes[4];
  uint8_t suffix_bytes[4];
  unsigned summ_freq() const {
    uint16_t v;
    std::memcpy(&v, summ_bytes, 2);
    return v;
  }
  void set_summ_freq(unsigned v) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(summ_bytes, &w, 2);
  }
  uint32_t stats() const {
    uint32_t v;
    std::memcpy(&v, stats_bytes, 4);
    return v;
  }
  void set_stats(uint32_t v) { std::memcpy(stats_bytes, &v, 4); }
  uint32_t suffix() const {
    uint32_t v;
    std::memcpy(&v, suffix_bytes, 4);
    return v;
  }
  void set_suffix(uint32_t v) { std::memcpy(suffix_bytes, &v, 4); }
  State* one_state() { return reinterpret_cast<State*>(summ_bytes); }
};
static_assert(sizeof(Context) == kUnit);

// An adaptive estimate of the escape frequency in contexts of one kind.
struct See {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;
  unsigned take_mean() {
    unsigned r = summ >> shift;
    summ = static_cast<uint16_t>(summ - r);
    return r + (r == 0);
  }
  void update() {
    if (shift < kPeriodBits && --count == 0) {
      summ = static_cast<uint16_t>(summ << 1);
      count = static_cast<uint8_t>(3 << shift++);
    }
  }
};

// false with *err naming the memory size or the order when a stream's are out of range.
bool check_memory(uint32_t size, uint32_t min, uint32_t max, std::string* err);
bool check_order(unsigned order, unsigned min, unsigned max, std::string* err);

template <class Variant>
class PpmdModel {
 public:
  explicit PpmdModel(PpmdVariant variant) : mem_(variant) {}

  // Holds memory_size bytes for the model and starts it afresh with max_order.
  bool start(uint32_t memory_size, unsigned max_order, std::string* err) {
    started_ = false;
    if (!mem_.reserve(memory_size, err)) return false;
    max_order_ = max_order;
    self().restart_model();
    dummy_see_ = {0, kPeriodBits, 64};
    started_ = true;
    return true;
  }
  bool started() const { return started_; }
  void stop() { started_ = false; }

  // The next symbol, or -1 when the data is damaged or escapes past the shortest context
  // (which no stream here has before its end). After -1 the model must be started again.
  template <class Coder>
  int decode_symbol(Coder& rc);

 protected:
  Variant& self() { return static_cast<Variant&>(*this); }
  Context* ctx(uint32_t ref) const { return reinterpret_cast<Context*>(mem_.at(ref)); }
  State* stats(const Context* c) const { return reinterpret_cast<State*>(mem_.at(c->stats())); }
  Context* suffix(const Context* c) const { return ctx(c->suffix()); }
  uint32_t ref(const void* p) const { return mem_.ref(p); }
  static unsigned high_bit(uint8_t symbol) { return symbol >= 0x40 ? 8 : 0; }
  // The state of symbol in a context of more than one symbol, which holds it.
  State* find_state(Context* c, uint8_t symbol) {
    State* s = stats(c);
    while (s->symbol != symbol) ++s;
    return s;
  }

  // Empties the memory and starts with the order-0 context of every symbol at frequency 1.
  void restart_base() {
    mem_.restart();
    order_fall_ = max_order_;
    init_rl_ = -static_cast<int32_t>(max_order_ < 12 ? max_order_ : 12) - 1;
    run_length_ = init_rl_;
    prev_success_ = 0;
    mem_.hi_unit -= kUnit;
    min_context_ = max_context_ = reinterpret_cast<Context*>(mem_.hi_unit);
    min_context_->set_suffix(0);
    min_context_->num_stats = 255;
    min_context_->flags = 0;
    min_context_->set_summ_freq(256 + 1);
    found_state_ = reinterpret_cast<State*>(mem_.lo_unit);
    mem_.lo_unit += 256 / 2 * kUnit;
    min_context_->set_stats(ref(found_state_));
    for (unsigned i = 0; i < 256; ++i) {
      State* s = found_state_ + i;
      s->symbol = static_cast<uint8_t>(i);
      s->freq = 1;
      s->set_successor(0);
    }
  }

  // The found symbol's state in the suffix of the current context, raised (and moved ahead of
  // a state less frequent); nullptr when the symbol is frequent or the context has no suffix.
  State* raise_in_suffix() {
    State* fs = found_state_;
    if (fs->freq >= kMaxFreq / 4 || min_context_->suffix() == 0) return nullptr;
    Context* c = suffix(min_context_);
    if (c->num_stats == 0) {
      State* s = c->one_state();
      if (s->freq < 32) ++s->freq;
      return s;
    }
    State* s = stats(c);
    if (s->symbol != fs->symbol) {
      do {
        ++s;
      } while (s->symbol != fs->symbol);
      if (s[0].freq >= s[-1].freq) {
        swap_states(&s[0], &s[-1]);
        --s;
      }
    }
    if (s->freq < kMaxFreq - 9) {
      s->freq = static_cast<uint8_t>(s->freq + 2);
      c->set_summ_freq(c->summ_freq() + 2);
    }
    return s;
  }

  // Makes the contexts that follow the found symbol, from the longest context that has one
  // down to the current c: each of one symbol, the one that followed it in the text. s1, when
  // given, is the symbol's state in c's suffix. The last made, or nullptr when memory is used
  // up.
  Context* create_successors(bool skip, State* s1, Context* c) {
    const uint32_t up_branch = found_state_->successor();
    State* ps[kMaxOrder + 1];
    unsigned num_ps = 0;
    if (!skip) ps[num_ps++] = found_state_;
    while (c->suffix() != 0) {
      c = suffix(c);
      State* s = s1 != nullptr ? s1 : self().suffix_state(c);
      s1 = nullptr;
      uint32_t successor = s->successor();
      if (successor != up_branch) {
        c = ctx(successor);
        if (num_ps == 0) return c;
        break;
      }
      ps[num_ps++] = s;
    }
    State up;
    up.symbol = *mem_.at(up_branch);
    up.set_successor(up_branch + 1);
    up.freq = c->num_stats == 0 ? c->one_state()->freq : self().up_freq(c, up.symbol);
    const uint8_t flags = self().new_flags(up.symbol);
    while (num_ps != 0) {
      Context* c1 = static_cast<Context*>(mem_.alloc_context());
      if (c1 == nullptr) return nullptr;
      c1->num_stats = 0;
      c1->flags = flags;
      copy_state(c1->one_state(), &up);
      c1->set_suffix(ref(c));
      ps[--num_ps]->set_successor(ref(c1));
      c = c1;
    }
    return c;
  }

  void rescale();
  void update1();
  void update1_0();
  void update_bin();
  void update2();
  void next_context();

  PpmdAllocator mem_;
  Context* min_context_ = nullptr;
  Context* max_context_ = nullptr;
  State* found_state_ = nullptr;
  unsigned order_fall_ = 0;
  unsigned init_esc_ = 0;
  unsigned prev_success_ = 0;
  unsigned max_order_ = 0;
  int32_t run_length_ = 0;
  int32_t init_rl_ = 0;
  See dummy_see_{};
  See see_[25][32]{};
  uint16_t bin_summ_[128][64]{};
  bool started_ = false;
};

// The contexts' symbols and frequencies after the most probable symbol of a context grew past
// the limit: every frequency halved, the symbols kept in order of frequency, those that fell
// to zero dropped.
template <class Variant>
void PpmdModel<Variant>::rescale() {
  constexpr bool kI = Variant::kVariant == PpmdVariant::i;
  Context* mc = min_context_;
  State* first = stats(mc);
  State* s = found_state_;
  {
    State tmp;
    copy_state(&tmp, s);
    for (; s != first; --s) copy_state(s, s - 1);
    copy_state(s, &tmp);
  }
  unsigned esc_freq = mc->summ_freq() - s->freq;
  s->freq = static_cast<uint8_t>(s->freq + 4);
  unsigned adder = order_fall_ != 0;
  s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
  unsigned sum_freq = s->freq;
  unsigned i = mc->num_stats;
  do {
    esc_freq -= (++s)->freq;
    s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
    sum_freq += s->freq;
    if (s[0].freq > s[-1].freq) {
      State* s1 = s;
      State tmp;
      copy_state(&tmp, s1);
      do {
        copy_state(s1, s1 - 1);
      } while (--s1 != first && tmp.freq > s1[-1].freq);
      copy_state(s1, &tmp);
    }
  } while (--i);

  if (s->freq == 0) {
    unsigned old_stats = mc->num_stats;
    do {
      ++i;
    } while ((--s)->freq == 0);
    esc_freq += i;
    mc->num_stats = static_cast<uint8_t>(mc->num_stats - i);
    if (mc->num_stats == 0) {
      State tmp;
      copy_state(&tmp, first);
      if constexpr (kI) {
        tmp.freq = static_cast<uint8_t>((2 * tmp.freq + esc_freq - 1) / esc_freq);
        if (tmp.freq > kMaxFreq / 3) tmp.freq = kMaxFreq / 3;
      } else {
        do {
          tmp.freq = static_cast<uint8_t>(tmp.freq - (tmp.freq >> 1));
          esc_freq >>= 1;
        } while (esc_freq > 1);
      }
      mem_.insert_node(first, PpmdAllocator::index((old_stats + 2) >> 1));
      if constexpr (kI) {
        mc->flags = static_cast<uint8_t>((mc->flags & 0x10) + high_bit(tmp.symbol));
      }
      found_state_ = mc->one_state();
      copy_state(found_state_, &tmp);
      return;
    }
    unsigned n0 = (old_stats + 2) >> 1;
    unsigned n1 = (mc->num_stats + 2) >> 1;
    if (n0 != n1) mc->set_stats(ref(mem_.shrink_units(first, n0, n1)));
    if constexpr (kI) {
      State* t = stats(mc);
      unsigned flags = mc->flags & ~0x08u;
      for (unsigned k = 0; k <= mc->num_stats; ++k) flags |= high_bit(t[k].symbol);
      mc->flags = static_cast<uint8_t>(flags);
    }
  }
  mc->set_summ_freq(sum_freq + esc_freq - (esc_freq >> 1));
  if constexpr (kI) mc->flags |= 0x04;
  found_state_ = stats(mc);
}

// After a symbol found past the first of its context's states.
template <class Variant>
void PpmdModel<Variant>::update1() {
  State* s = found_state_;
  s->freq = static_cast<uint8_t>(s->freq + 4);
  min_context_->set_summ_freq(min_context_->summ_freq() + 4);
  if (s[0].freq > s[-1].freq) {
    swap_states(&s[0], &s[-1]);
    found_state_ = --s;
    if (s->freq > kMaxFreq) rescale();
  }
  next_context();
}

// After the first, most probable symbol of its context.
template <class Variant>
void PpmdModel<Variant>::update1_0() {
  unsigned twice = 2 * found_state_->freq;
  if constexpr (Variant::kVariant == PpmdVariant::i) {
    prev_success_ = twice >= min_context_->summ_freq();
  } else {
    prev_success_ = twice > min_context_->summ_freq();
  }
  run_length_ += static_cast<int32_t>(prev_success_);
  min_context_->set_summ_freq(min_context_->summ_freq() + 4);
  found_state_->freq = static_cast<uint8_t>(found_state_->freq + 4);
  if (found_state_->freq > kMaxFreq) rescale();
  next_context();
}

// After the symbol of a context of one symbol.
template <class Variant>
void PpmdModel<Variant>::update_bin() {
  constexpr unsigned kLimit = Variant::kVariant == PpmdVariant::i ? 196 : 128;
  found_state_->freq = static_cast<uint8_t>(found_state_->freq + (found_state_->freq < kLimit));
  prev_success_ = 1;
  ++run_length_;
  next_context();
}

// After a symbol found in a shorter context than the longest, past escapes.
template <class Variant>
void PpmdModel<Variant>::update2() {
  min_context_->set_summ_freq(min_context_->summ_freq() + 4);
  found_state_->freq = static_cast<uint8_t>(found_state_->freq + 4);
  if (found_state_->freq > kMaxFreq) rescale();
  run_length_ = init_rl_;
  self().update_model();
  min_context_ = max_context_;
}

// On to the context that follows the symbol: at once when it is made and the model is at its
// longest, else after the model has grown.
template <class Variant>
void PpmdModel<Variant>::next_context() {
  uint8_t* c = mem_.at(found_state_->successor());
  bool made;
  if constexpr (Variant::kVariant == PpmdVariant::i) {
    made = c >= mem_.units_start;
  } else {
    made = c > mem_.text;
  }
  if (order_fall_ == 0 && made) {
    min_context_ = max_context_ = reinterpret_cast<Context*>(c);
  } else {
    self().update_model();
    min_context_ = max_context_;
  }
}

template <class Variant>
template <class Coder>
int PpmdModel<Variant>::decode_symbol(Coder& rc) {
  if (!started_) return -1;
  uint8_t unmasked[256];
  Context* mc = min_context_;
  if (mc->num_stats != 0) {
    State* s = stats(mc);
    const unsigned summ = mc->summ_freq();
    uint32_t count = rc.threshold(summ);
    uint32_t hi_cnt = s->freq;
    if (count < hi_cnt) {
      rc.decode(0, s->freq);
      found_state_ = s;
      uint8_t symbol = s->symbol;
      update1_0();
      return symbol;
    }
    prev_success_ = 0;
    unsigned i = mc->num_stats;
    do {
      if ((hi_cnt += (++s)->freq) > count) {
        rc.decode(hi_cnt - s->freq, s->freq);
        found_state_ = s;
        uint8_t symbol = s->symbol;
        update1();
        return symbol;
      }
    } while (--i);
    if (count >= summ) {
      started_ = false;
      return -1;
    }
    self().on_escape();
    rc.decode(hi_cnt, summ - hi_cnt);
    std::memset(unmasked, 0xFF, sizeof unmasked);
    unmasked[s->symbol] = 0;
    i = mc->num_stats;
    do {
      unmasked[(--s)->symbol] = 0;
    } while (--i);
  } else {
    uint16_t* prob = self().bin_summ();
    if (rc.decode_bit(*prob) == 0) {
      *prob = static_cast<uint16_t>(*prob + (1 << kIntBits) - ((*prob + 32) >> kPeriodBits));
      found_state_ = mc->one_state();
      uint8_t symbol = found_state_->symbol;
      update_bin();
      return symbol;
    }
    *prob = static_cast<uint16_t>(*prob - ((*prob + 32) >> kPeriodBits));
    init_esc_ = kExpEscape[*prob >> 10];
    std::memset(unmasked, 0xFF, sizeof unmasked);
    unmasked[mc->one_state()->symbol] = 0;
    prev_success_ = 0;
  }
  for (;;) {
    State* ps[256];
    unsigned num_masked = min_context_->num_stats;
    do {
      ++order_fall_;
      if (min_context_->suffix() == 0) {
        started_ = false;
        return -1;
      }
      min_context_ = suffix(min_context_);
    } while (min_context_->num_stats == num_masked);
    mc = min_context_;
    // The symbols not seen in the longer contexts; a context that lacks them is damage.
    const unsigned num = mc->num_stats - num_masked;
    State* s = stats(mc);
    State* end = s + mc->num_stats + 1;
    uint32_t hi_cnt = 0;
    unsigned i = 0;
    for (; i != num; ++s) {
      if (s == end) {
        started_ = false;
        return -1;
      }
      unsigned k = unmasked[s->symbol];
      hi_cnt += s->freq & k;
      ps[i] = s;
      i += k & 1;
    }
    uint32_t freq_sum;
    See* see = self().make_esc_freq(num_masked, &freq_sum);
    freq_sum += hi_cnt;
    uint32_t count = rc.threshold(freq_sum);
    if (count < hi_cnt) {
      State** pps = ps;
      for (hi_cnt = 0; (hi_cnt += (*pps)->freq) <= count; ++pps) {
      }
      s = *pps;
      rc.decode(hi_cnt - s->freq, s->freq);
      see->update();
      found_state_ = s;
      uint8_t symbol = s->symbol;
      update2();
      return symbol;
    }
    if (count >= freq_sum) {
      started_ = false;
      return -1;
    }
    rc.decode(hi_cnt, freq_sum - hi_cnt);
    see->summ = static_cast<uint16_t>(see->summ + freq_sum);
    do {
      unmasked[ps[--i]->symbol] = 0;
    } while (i != 0);
  }
}

}  // namespace ppmd
