// Variant H's own parts: its tables, the binary contexts' probability and the escape estimate
// from the symbols' high bits, and the model's growth, restarted whenever memory runs out.
#include "archivers/kit/ppmd_h.h"

#include "archivers/kit/ppmd_model.h"

using ppmd::Context;
using ppmd::kUnit;
using ppmd::State;

namespace {

// The SEE contexts and variant I's binary contexts by number of symbols (or frequency).
constexpr auto kNs2Indx = ppmd::make_count_index<256>(3);

}  // namespace

class PpmdHModel : public ppmd::PpmdModel<PpmdHModel> {
 public:
  static constexpr PpmdVariant kVariant = PpmdVariant::h;
  PpmdHModel() : PpmdModel(PpmdVariant::h) {}

 private:
  friend class ppmd::PpmdModel<PpmdHModel>;

  void restart_model();
  void on_escape() { hi_bits_flag_ = high_bit(found_state_->symbol); }
  uint16_t* bin_summ() {
    State* one = min_context_->one_state();
    hi_bits_flag_ = high_bit(found_state_->symbol);
    return &bin_summ_[one->freq - 1]
                     [prev_success_ + ppmd::kSuffixIndex.of[suffix(min_context_)->num_stats] +
                      hi_bits_flag_ + 2 * high_bit(one->symbol) + ((run_length_ >> 26) & 0x20)];
  }
  ppmd::See* make_esc_freq(unsigned num_masked, uint32_t* esc_freq);
  State* suffix_state(Context* c) {
    return c->num_stats != 0 ? find_state(c, found_state_->symbol) : c->one_state();
  }
  uint8_t up_freq(Context* c, uint8_t symbol);
  uint8_t new_flags(uint8_t) { return 0; }
  void update_model();

  unsigned hi_bits_flag_ = 0;
};

void PpmdHModel::restart_model() {
  restart_base();
  for (unsigned i = 0; i < 128; ++i) {
    for (unsigned k = 0; k < 8; ++k) {
      uint16_t value = static_cast<uint16_t>(ppmd::kBinScale - ppmd::kInitBinEsc[k] / (i + 2));
      for (unsigned m = 0; m < 64; m += 8) bin_summ_[i][k + m] = value;
    }
  }
  for (unsigned i = 0; i < 25; ++i) {
    for (unsigned k = 0; k < 16; ++k) {
      see_[i][k] = {static_cast<uint16_t>((5 * i + 10) << (ppmd::kPeriodBits - 4)),
                    ppmd::kPeriodBits - 4, 4};
    }
  }
}

// Counts here are of symbols (num_stats + 1), as variant H has them.
ppmd::See* PpmdHModel::make_esc_freq(unsigned num_masked, uint32_t* esc_freq) {
  Context* mc = min_context_;
  unsigned count = mc->num_stats + 1u;
  unsigned masked = num_masked + 1;
  unsigned unmasked = count - masked;
  if (count == 256) {
    *esc_freq = 1;
    return &dummy_see_;
  }
  ppmd::See* see =
      &see_[kNs2Indx.of[unmasked - 1]]
           [(unmasked < unsigned{suffix(mc)->num_stats} - mc->num_stats) +
            2 * (mc->summ_freq() < 11 * count) + 4 * (masked > unmasked) + hi_bits_flag_];
  *esc_freq = see->take_mean();
  return see;
}

// The frequency of the symbol that followed in the text, in the contexts made for it, from
// its frequency in the context c they go on from.
uint8_t PpmdHModel::up_freq(Context* c, uint8_t symbol) {
  uint32_t cf = find_state(c, symbol)->freq - 1u;
  uint32_t s0 = c->summ_freq() - (c->num_stats + 1u) - cf;
  return static_cast<uint8_t>(
      1 + (2 * cf <= s0 ? 5 * cf > s0 : (2 * cf + 3 * s0 - 1) / (2 * (s0 ? s0 : 1))));
}

void PpmdHModel::update_model() {
  State* fs = found_state_;
  uint32_t f_successor = fs->successor();
  raise_in_suffix();

  if (order_fall_ == 0) {
    min_context_ = max_context_ = create_successors(true, nullptr, min_context_);
    if (min_context_ == nullptr) {
      restart_model();
      return;
    }
    fs->set_successor(ref(min_context_));
    return;
  }

  *mem_.text++ = fs->symbol;
  uint32_t successor = ref(mem_.text);
  if (mem_.text >= mem_.units_start) {
    restart_model();
    return;
  }
  if (f_successor != 0) {
    if (f_successor <= successor) {
      Context* cs = create_successors(false, nullptr, min_context_);
      if (cs == nullptr) {
        restart_model();
        return;
      }
      f_successor = ref(cs);
    }
    if (--order_fall_ == 0) {
      successor = f_successor;
      mem_.text -= max_context_ != min_context_;
    }
  } else {
    fs->set_successor(successor);
    f_successor = ref(min_context_);
  }

  const unsigned ns = min_context_->num_stats + 1u;
  const unsigned s0 = min_context_->summ_freq() - ns - (fs->freq - 1u);
  for (Context* c = max_context_; c != min_context_; c = suffix(c)) {
    unsigned ns1 = c->num_stats + 1u;
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        void* grown = mem_.expand_units(stats(c), ns1 >> 1);
        if (grown == nullptr) {
          restart_model();
          return;
        }
        c->set_stats(ref(grown));
      }
      unsigned summ = c->summ_freq();
      c->set_summ_freq(summ + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1)));
    } else {
      State* s = static_cast<State*>(mem_.alloc_units(0));
      if (s == nullptr) {
        restart_model();
        return;
      }
      ppmd::copy_state(s, c->one_state());
      c->set_stats(ref(s));
      if (s->freq < ppmd::kMaxFreq / 4 - 1) {
        s->freq = static_cast<uint8_t>(s->freq << 1);
      } else {
        s->freq = ppmd::kMaxFreq - 4;
      }
      c->set_summ_freq(s->freq + init_esc_ + (ns > 3));
    }
    uint32_t cf = 2 * uint32_t{fs->freq} * (c->summ_freq() + 6);
    uint32_t sf = s0 + c->summ_freq();
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->set_summ_freq(c->summ_freq() + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      c->set_summ_freq(c->summ_freq() + cf);
    }
    State* s = stats(c) + ns1;
    s->set_successor(successor);
    s->symbol = fs->symbol;
    s->freq = static_cast<uint8_t>(cf);
    c->num_stats = static_cast<uint8_t>(ns1);
  }
  max_context_ = min_context_ = ctx(f_successor);
}

PpmdH::PpmdH() : model_(std::make_unique<PpmdHModel>()) {}
PpmdH::~PpmdH() = default;

bool PpmdH::start_model(uint32_t memory_size, unsigned max_order, std::string* err) {
  model_->stop();
  if (!ppmd::check_memory(memory_size, kMinMemory, kMaxMemory, err) ||
      !ppmd::check_order(max_order, kMinOrder, kMaxOrder, err)) {
    return false;
  }
  return model_->start(memory_size, max_order, err);
}

bool PpmdH::model_started() const { return model_->started(); }

void PpmdH::start_decoder(PpmdByteInput& input) { coder_.start(input); }

int PpmdH::decode_symbol() {
  if (!coder_.started()) return -1;
  return model_->decode_symbol(coder_);
}

int PpmdH::decode_symbol(PpmdRangeDecoder& coder) { return model_->decode_symbol(coder); }
