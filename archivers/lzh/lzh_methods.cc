#include "archivers/lzh/lzh_methods.h"

#include <lha_decoder.h>

#include "archivers/kit/static_huffman.h"
#include "archivers/kit/stored_stage.h"
#include "archivers/lzh/lzh_lh1.h"
#include "archivers/lzh/lzh_lzss.h"

namespace {

// Methods that liblhasa decodes and we would only copy: its decoders behind its public
// lha_decoder interface.
class LhasaStage : public Stage {
 public:
  LhasaStage(MemberInput& input, uint64_t size) : input_(input), size_(size) {}
  ~LhasaStage() override {
    if (decoder_ != nullptr) lha_decoder_free(decoder_);
  }
  bool start(LHADecoderType* type) {
    decoder_ = lha_decoder_new(type, &LhasaStage::fetch, this, static_cast<size_t>(size_));
    return decoder_ != nullptr;
  }
  // An end before the member's size is reported by the checked member.
  bool read(uint8_t* buf, size_t size, size_t* got, std::string*) override {
    *got = lha_decoder_read(decoder_, buf, size);
    return true;
  }

 private:
  static size_t fetch(void* buf, size_t size, void* self) {
    return static_cast<LhasaStage*>(self)->input_.read(static_cast<uint8_t*>(buf), size);
  }
  MemberInput& input_;
  uint64_t size_;
  LHADecoder* decoder_ = nullptr;
};

std::unique_ptr<Stage> make_stored(MemberInput& in, const LzhHeader&, std::string*) {
  return std::make_unique<StoredStage>(in);
}

template <const StaticHuffmanParams& params>
std::unique_ptr<Stage> make_static_huffman(MemberInput& in, const LzhHeader& header, std::string*) {
  return make_static_huffman_stage(in, params, header.size);
}

// LHARK writes its own -lh7- and marks its archives with the system ' '.
std::unique_ptr<Stage> make_lh7(MemberInput& in, const LzhHeader& header, std::string*) {
  return make_static_huffman_stage(in, header.os_id == ' ' ? kLharkParams : kLh7Params,
                                   header.size);
}

std::unique_ptr<Stage> make_lzs(MemberInput& in, const LzhHeader& header, std::string*) {
  return make_lzs_stage(in, header.size);
}

std::unique_ptr<Stage> make_lz5(MemberInput& in, const LzhHeader& header, std::string*) {
  return make_lz5_stage(in, header.size);
}

std::unique_ptr<Stage> make_lh1(MemberInput& in, const LzhHeader& header, std::string*) {
  return make_lh1_stage(in, header.size);
}

std::unique_ptr<Stage> make_lhasa(MemberInput& in, const LzhHeader& header, std::string* err) {
  char name[8] = {};
  header.method.copy(name, sizeof name - 1);
  LHADecoderType* type = lha_decoder_for_name(name);
  auto stage = std::make_unique<LhasaStage>(in, header.size);
  if (type != nullptr && stage->start(type)) return stage;
  *err = lzh_methods.not_read(header.method);
  return nullptr;
}

const LzhMethods::Row kMethods[] = {
    {"-lh0-", nullptr, make_stored},
    {"-lz4-", nullptr, make_stored},
    {"-pm0-", nullptr, make_stored},
    {"-lh1-", nullptr, make_lh1},
    {"-lh4-", nullptr, make_static_huffman<kLh5Params>},
    {"-lh5-", nullptr, make_static_huffman<kLh5Params>},
    {"-lh6-", nullptr, make_static_huffman<kLh6Params>},
    {"-lh7-", nullptr, make_lh7},
    {"-lhx-", nullptr, make_static_huffman<kLhxParams>},
    {"-lzs-", nullptr, make_lzs},
    {"-lz5-", nullptr, make_lz5},
    {"-pm1-", nullptr, make_lhasa},
    {"-pm2-", nullptr, make_lhasa},
};

}  // namespace

bool lzh_directory_method(const std::string& method) { return method == "-lhd-"; }

constexpr LzhMethods lzh_methods(kMethods);
