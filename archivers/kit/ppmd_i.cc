// Variant I's own parts: its tables, context flags (which symbols have their high bits set,
// whether the context was rescaled) in place of variant H's high-bit flag, its estimates, the
// model's growth that also raises the frequencies of the shorter contexts, and the restoration
// of the model when memory runs out: restart, or cut off the contexts that lead nowhere.
#include "archivers/kit/ppmd_i.h"

#include "archivers/kit/ppmd_model.h"

using ppmd::Context;
using ppmd::kMaxFreq;
using ppmd::kUnit;
using ppmd::State;

namespace {

// The SEE contexts and variant I's binary contexts by number of symbols (or frequency).
constexpr auto kNs2Indx = ppmd::make_count_index<260>(5);

// The flag of a context whose states hold a symbol of 0x40 or more.
unsigned high_flag(uint8_t symbol) { return symbol >= 0x40 ? 0x08 : 0; }

}  // namespace

class PpmdIModel : public ppmd::PpmdModel<PpmdIModel> {
 public:
  static constexpr PpmdVariant kVariant = PpmdVariant::i;
  PpmdIModel() : PpmdModel(PpmdVariant::i) {}
  void set_restoration(PpmdI::Restoration r) { restoration_ = r; }

 private:
  friend class ppmd::PpmdModel<PpmdIModel>;

  void restart_model();
  void on_escape() {}
  uint16_t* bin_summ() {
    const Context* mc = min_context_;
    State* one = min_context_->one_state();
    return &bin_summ_[kNs2Indx.of[one->freq - 1]][ppmd::kSuffixIndex.of[suffix(mc)->num_stats] +
                                                  prev_success_ + mc->flags +
                                                  ((run_length_ >> 26) & 0x20)];
  }
  ppmd::See* make_esc_freq(unsigned num_masked, uint32_t* esc_freq);
  State* suffix_state(Context* c);
  uint8_t up_freq(Context* c, uint8_t symbol);
  // A new context's flags: whether the symbol before and the one in it have high bits.
  uint8_t new_flags(uint8_t symbol) {
    return static_cast<uint8_t>(2 * high_flag(found_state_->symbol) + high_flag(symbol));
  }
  Context* reduce_order(State* s1, Context* c);
  void update_model();
  void restore_model(Context* c1);
  void refresh(Context* ctx, unsigned old_nu, unsigned scale);
  uint32_t cut_off(Context* ctx, unsigned order);
  // A context left with one state takes it in place, at a smaller frequency.
  void make_binary(Context* c, State* s) {
    c->flags = static_cast<uint8_t>((c->flags & 0x10) + high_flag(s->symbol));
    ppmd::copy_state(c->one_state(), s);
  }

  PpmdI::Restoration restoration_ = PpmdI::Restoration::restart;
};

void PpmdIModel::restart_model() {
  restart_base();
  for (unsigned i = 0, m = 0; m < 25; ++m) {
    while (kNs2Indx.of[i] == m) ++i;
    for (unsigned k = 0; k < 8; ++k) {
      uint16_t value = static_cast<uint16_t>(ppmd::kBinScale - ppmd::kInitBinEsc[k] / (i + 1));
      for (unsigned r = 0; r < 64; r += 8) bin_summ_[m][k + r] = value;
    }
  }
  for (unsigned i = 0, m = 0; m < 24; ++m) {
    while (kNs2Indx.of[i + 3] == m + 3) ++i;
    for (unsigned k = 0; k < 32; ++k) {
      see_[m][k] = {static_cast<uint16_t>((2 * i + 5) << (ppmd::kPeriodBits - 4)),
                    ppmd::kPeriodBits - 4, 7};
    }
  }
}

ppmd::See* PpmdIModel::make_esc_freq(unsigned num_masked, uint32_t* esc_freq) {
  Context* mc = min_context_;
  unsigned ns = mc->num_stats;
  if (ns == 255) {
    *esc_freq = 1;
    return &dummy_see_;
  }
  ppmd::See* see = &see_[kNs2Indx.of[ns + 2] - 3]
                        [(mc->summ_freq() > 11 * (ns + 1)) +
                         2 * (2 * ns < unsigned{suffix(mc)->num_stats} + num_masked) + mc->flags];
  *esc_freq = see->take_mean();
  return see;
}

// The found symbol's state in a suffix on the way to making its successors, raised.
State* PpmdIModel::suffix_state(Context* c) {
  if (c->num_stats == 0) {
    State* s = c->one_state();
    s->freq = static_cast<uint8_t>(s->freq + ((suffix(c)->num_stats == 0) & (s->freq < 24)));
    return s;
  }
  State* s = find_state(c, found_state_->symbol);
  if (s->freq < kMaxFreq - 9) {
    ++s->freq;
    c->set_summ_freq(c->summ_freq() + 1);
  }
  return s;
}

uint8_t PpmdIModel::up_freq(Context* c, uint8_t symbol) {
  uint32_t cf = find_state(c, symbol)->freq - 1u;
  uint32_t s0 = c->summ_freq() - c->num_stats - cf;
  return static_cast<uint8_t>(1 + (2 * cf <= s0 ? 5 * cf > s0 : (cf + 2 * s0 - 3) / (s0 ? s0 : 1)));
}

// For a symbol with no successor yet: points it and its states in the shorter contexts that
// have none at the text, and gives the first shorter context that has one.
Context* PpmdIModel::reduce_order(State* s1, Context* c) {
  State* s = nullptr;
  Context* const c1 = c;
  const uint32_t up_branch = ref(mem_.text);
  found_state_->set_successor(up_branch);
  ++order_fall_;
  for (;;) {
    if (s1 != nullptr) {
      c = suffix(c);
      s = s1;
      s1 = nullptr;
    } else {
      if (c->suffix() == 0) return c;
      c = suffix(c);
      if (c->num_stats != 0) {
        s = find_state(c, found_state_->symbol);
        if (s->freq < kMaxFreq - 9) {
          s->freq = static_cast<uint8_t>(s->freq + 2);
          c->set_summ_freq(c->summ_freq() + 2);
        }
      } else {
        s = c->one_state();
        s->freq = static_cast<uint8_t>(s->freq + (s->freq < 32));
      }
    }
    if (s->successor() != 0) break;
    s->set_successor(up_branch);
    ++order_fall_;
  }
  if (s->successor() <= up_branch) {
    State* s2 = found_state_;
    found_state_ = s;
    Context* successor = create_successors(false, nullptr, c);
    s->set_successor(successor == nullptr ? 0 : ref(successor));
    found_state_ = s2;
  }
  if (order_fall_ == 1 && c1 == max_context_) {
    found_state_->set_successor(s->successor());
    --mem_.text;
  }
  if (s->successor() == 0) return nullptr;
  return ctx(s->successor());
}

void PpmdIModel::update_model() {
  uint32_t f_successor = found_state_->successor();
  const unsigned f_freq = found_state_->freq;
  const uint8_t f_symbol = found_state_->symbol;
  State* s = raise_in_suffix();

  Context* c = max_context_;
  if (order_fall_ == 0 && f_successor != 0) {
    Context* cs = create_successors(true, s, min_context_);
    if (cs == nullptr) {
      found_state_->set_successor(0);
      restore_model(c);
    } else {
      found_state_->set_successor(ref(cs));
      max_context_ = cs;
    }
    return;
  }

  *mem_.text++ = f_symbol;
  uint32_t successor = ref(mem_.text);
  if (mem_.text >= mem_.units_start) {
    restore_model(c);
    return;
  }
  if (f_successor == 0) {
    Context* cs = reduce_order(s, min_context_);
    if (cs == nullptr) {
      restore_model(c);
      return;
    }
    f_successor = ref(cs);
  } else if (mem_.at(f_successor) < mem_.units_start) {
    Context* cs = create_successors(false, s, min_context_);
    if (cs == nullptr) {
      restore_model(c);
      return;
    }
    f_successor = ref(cs);
  }
  if (--order_fall_ == 0) {
    successor = f_successor;
    mem_.text -= max_context_ != min_context_;
  }

  const unsigned ns = min_context_->num_stats;
  const unsigned s0 = min_context_->summ_freq() - ns - f_freq;
  const unsigned flag = high_flag(f_symbol);
  for (; c != min_context_; c = suffix(c)) {
    unsigned ns1 = c->num_stats;
    if (ns1 != 0) {
      if ((ns1 & 1) != 0) {
        void* grown = mem_.expand_units(stats(c), (ns1 + 1) >> 1);
        if (grown == nullptr) {
          restore_model(c);
          return;
        }
        c->set_stats(ref(grown));
      }
      c->set_summ_freq(c->summ_freq() + (3 * ns1 + 1 < ns));
    } else {
      State* s2 = static_cast<State*>(mem_.alloc_units(0));
      if (s2 == nullptr) {
        restore_model(c);
        return;
      }
      ppmd::copy_state(s2, c->one_state());
      c->set_stats(ref(s2));
      if (s2->freq < kMaxFreq / 4 - 1) {
        s2->freq = static_cast<uint8_t>(s2->freq << 1);
      } else {
        s2->freq = kMaxFreq - 4;
      }
      c->set_summ_freq(s2->freq + init_esc_ + (ns > 2));
    }
    uint32_t cf = 2 * f_freq * (c->summ_freq() + 6);
    uint32_t sf = s0 + c->summ_freq();
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->set_summ_freq(c->summ_freq() + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->set_summ_freq(c->summ_freq() + cf);
    }
    State* s2 = stats(c) + ns1 + 1;
    s2->set_successor(successor);
    s2->symbol = f_symbol;
    s2->freq = static_cast<uint8_t>(cf);
    c->flags = static_cast<uint8_t>(c->flags | flag);
    c->num_stats = static_cast<uint8_t>(ns1 + 1);
  }
  max_context_ = min_context_ = ctx(f_successor);
}

// A context's states in fewer units, their frequencies divided by 2^scale.
void PpmdIModel::refresh(Context* ctx, unsigned old_nu, unsigned scale) {
  unsigned i = ctx->num_stats;
  State* s = static_cast<State*>(mem_.shrink_units(stats(ctx), old_nu, (i + 2) >> 1));
  ctx->set_stats(ref(s));
  unsigned flags = (ctx->flags & (0x10 + 0x04 * scale)) + high_flag(s->symbol);
  uint32_t esc_freq = ctx->summ_freq() - s->freq;
  s->freq = static_cast<uint8_t>((s->freq + scale) >> scale);
  uint32_t sum_freq = s->freq;
  do {
    esc_freq -= (++s)->freq;
    s->freq = static_cast<uint8_t>((s->freq + scale) >> scale);
    sum_freq += s->freq;
    flags |= high_flag(s->symbol);
  } while (--i);
  ctx->set_summ_freq(sum_freq + ((esc_freq + scale) >> scale));
  ctx->flags = static_cast<uint8_t>(flags);
}

// Drops from the tree below ctx every state whose successor is still in the text, and the
// contexts left with none; gives ctx's place, or 0 when it went too.
uint32_t PpmdIModel::cut_off(Context* ctx, unsigned order) {
  if (ctx->num_stats == 0) {
    State* s = ctx->one_state();
    if (mem_.at(s->successor()) >= mem_.units_start) {
      if (order < max_order_) {
        s->set_successor(cut_off(this->ctx(s->successor()), order + 1));
      } else {
        s->set_successor(0);
      }
      if (s->successor() != 0 || order <= 9) return ref(ctx);
    }
    mem_.special_free_unit(ctx);
    return 0;
  }
  const unsigned nu = (ctx->num_stats + 2u) >> 1;
  ctx->set_stats(ref(mem_.move_units_up(stats(ctx), nu)));
  int last = ctx->num_stats;
  for (int k = ctx->num_stats; k >= 0; --k) {
    State* s = stats(ctx) + k;
    if (mem_.at(s->successor()) < mem_.units_start) {
      s->set_successor(0);
      ppmd::swap_states(s, stats(ctx) + last--);
    } else if (order < max_order_) {
      s->set_successor(cut_off(this->ctx(s->successor()), order + 1));
    } else {
      s->set_successor(0);
    }
  }
  if (last != ctx->num_stats && order != 0) {
    ctx->num_stats = static_cast<uint8_t>(last);
    State* s = stats(ctx);
    if (last < 0) {
      mem_.free_units(s, nu);
      mem_.special_free_unit(ctx);
      return 0;
    }
    if (last == 0) {
      make_binary(ctx, s);
      mem_.free_units(s, nu);
      State* one = ctx->one_state();
      one->freq = static_cast<uint8_t>((one->freq + 11u) >> 3);
    } else {
      refresh(ctx, nu, ctx->summ_freq() > 16u * last);
    }
  }
  return ref(ctx);
}

// Memory is used up: the contexts from the longest to c1 lose the symbol just added to them,
// the shorter ones are scaled down, then the model restarts, or its contexts that lead
// nowhere are cut off until a quarter of the memory is free.
void PpmdIModel::restore_model(Context* c1) {
  mem_.text = mem_.text_start();
  Context* c = max_context_;
  for (; c != c1; c = suffix(c)) {
    if (--c->num_stats == 0) {
      State* s = stats(c);
      make_binary(c, s);
      mem_.special_free_unit(s);
      State* one = c->one_state();
      one->freq = static_cast<uint8_t>((one->freq + 11u) >> 3);
    } else {
      refresh(c, (c->num_stats + 3u) >> 1, 0);
    }
  }
  for (; c != min_context_; c = suffix(c)) {
    if (c->num_stats == 0) {
      State* one = c->one_state();
      one->freq = static_cast<uint8_t>(one->freq - (one->freq >> 1));
    } else {
      c->set_summ_freq(c->summ_freq() + 4);
      if (c->summ_freq() > 128 + 4u * c->num_stats) refresh(c, (c->num_stats + 2u) >> 1, 1);
    }
  }
  if (restoration_ == PpmdI::Restoration::restart || mem_.used_memory() < (mem_.size() >> 1)) {
    restart_model();
    return;
  }
  while (max_context_->suffix() != 0) max_context_ = suffix(max_context_);
  do {
    cut_off(max_context_, 0);
    mem_.expand_text_area();
  } while (mem_.used_memory() > 3 * (mem_.size() >> 2));
  mem_.reset_glue_count();
  order_fall_ = max_order_;
}

PpmdI::PpmdI() : model_(std::make_unique<PpmdIModel>()) {}
PpmdI::~PpmdI() = default;

bool PpmdI::start(uint32_t memory_size, unsigned max_order, Restoration restoration,
                  PpmdByteInput& input, std::string* err) {
  model_->stop();
  if (!ppmd::check_memory(memory_size, kMinMemory, kMaxMemory, err) ||
      !ppmd::check_order(max_order, kMinOrder, kMaxOrder, err)) {
    return false;
  }
  model_->set_restoration(restoration);
  if (!model_->start(memory_size, max_order, err)) return false;
  coder_.start(input);
  return true;
}

int PpmdI::decode_symbol() { return model_->decode_symbol(coder_); }
