#include "archivers/zip/zip_methods.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>

#include "archivers/kit/little_endian.h"
#include "archivers/kit/ppmd_i.h"
#include "archivers/kit/stored_stage.h"
#include "archivers/zip/inflate.h"
#include "archivers/zip/pkzip1_methods.h"

namespace {

// What LZMA, xz and zstd may allocate for their window; more is refused.
constexpr uint64_t kMaxDictionary = 128u << 20;
constexpr size_t kInputSize = 32 * 1024;

bool input_failed(MemberInput& in, const char* what, std::string* err) {
  *err = !in.error().empty() ? in.error() : std::string("the ") + what + " data ends early";
  return false;
}

class Bzip2Stage : public Stage {
 public:
  explicit Bzip2Stage(MemberInput& in) : in_(in) {}
  ~Bzip2Stage() override {
    if (started_) BZ2_bzDecompressEnd(&stream_);
  }
  bool start(std::string* err) {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) {
      *err = "out of memory";
      return false;
    }
    started_ = true;
    return true;
  }
  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (ended_) return true;
    stream_.next_out = reinterpret_cast<char*>(buf);
    stream_.avail_out = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
    while (stream_.avail_out > 0) {
      bool input_done = false;
      if (stream_.avail_in == 0) {
        stream_.avail_in = static_cast<unsigned>(in_.read(input_, sizeof input_));
        stream_.next_in = reinterpret_cast<char*>(input_);
        input_done = stream_.avail_in == 0;
        if (input_done && !in_.error().empty()) return input_failed(in_, "bzip2", err);
      }
      const unsigned before = stream_.avail_out;
      int r = BZ2_bzDecompress(&stream_);
      if (r == BZ_STREAM_END) {
        ended_ = true;
        break;
      }
      if (r == BZ_OK && input_done && stream_.avail_out == before) {
        return input_failed(in_, "bzip2", err);
      }
      if (r != BZ_OK) {
        *err = "the bzip2 data is damaged (error " + std::to_string(r) + ")";
        return false;
      }
      if (stream_.next_out != reinterpret_cast<char*>(buf) && stream_.avail_in == 0) break;
    }
    *got = static_cast<size_t>(stream_.next_out - reinterpret_cast<char*>(buf));
    return true;
  }

 private:
  MemberInput& in_;
  bz_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  uint8_t input_[kInputSize];
};

// LZMA in ZIP and xz: liblzma's raw LZMA1 decoder and its stream decoder.
class LzmaStage : public Stage {
 public:
  LzmaStage(MemberInput& in, const char* what) : in_(in), what_(what) {}
  ~LzmaStage() override { lzma_end(&stream_); }
  lzma_stream* stream() { return &stream_; }
  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (ended_) return true;
    stream_.next_out = buf;
    stream_.avail_out = size;
    while (stream_.avail_out > 0) {
      if (stream_.avail_in == 0) {
        stream_.avail_in = in_.read(input_, sizeof input_);
        stream_.next_in = input_;
        if (stream_.avail_in == 0) {
          if (!in_.error().empty()) return input_failed(in_, what_, err);
          // Without input the decoder ends only where the data does.
          input_done_ = true;
        }
      }
      lzma_ret r = lzma_code(&stream_, input_done_ ? LZMA_FINISH : LZMA_RUN);
      if (r == LZMA_STREAM_END) {
        ended_ = true;
        break;
      }
      if (r == LZMA_MEMLIMIT_ERROR) {
        *err = std::string("the ") + what_ + " data needs more memory than " +
               std::to_string(kMaxDictionary >> 20) + " MB";
        return false;
      }
      if (r != LZMA_OK || (input_done_ && stream_.next_out == buf)) {
        *err = std::string("the ") + what_ + " data is damaged";
        return false;
      }
      if (stream_.next_out != buf && stream_.avail_in == 0) break;
    }
    *got = static_cast<size_t>(stream_.next_out - buf);
    return true;
  }

 private:
  MemberInput& in_;
  const char* what_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ended_ = false;
  bool input_done_ = false;
  uint8_t input_[kInputSize];
};

class ZstdStage : public Stage {
 public:
  explicit ZstdStage(MemberInput& in) : in_(in) {}
  ~ZstdStage() override { ZSTD_freeDStream(stream_); }
  bool start(std::string* err) {
    stream_ = ZSTD_createDStream();
    if (stream_ == nullptr ||
        ZSTD_isError(ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, 27))) {
      *err = "out of memory";
      return false;
    }
    return true;
  }
  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (ended_) return true;
    ZSTD_outBuffer out = {buf, size, 0};
    while (out.pos < out.size) {
      if (in_buffer_.pos == in_buffer_.size) {
        in_buffer_ = {input_, in_.read(input_, sizeof input_), 0};
        if (in_buffer_.size == 0) {
          if (!in_.error().empty()) return input_failed(in_, "zstd", err);
          // The data ends cleanly only at the end of a frame; a frame may follow another.
          if (frame_done_) {
            ended_ = true;
            break;
          }
        }
      }
      const size_t before = out.pos;
      const size_t r = ZSTD_decompressStream(stream_, &out, &in_buffer_);
      if (ZSTD_isError(r)) {
        *err = std::string("the zstd data is damaged: ") + ZSTD_getErrorName(r);
        return false;
      }
      frame_done_ = r == 0;
      // Without input, only decoded bytes held back may still come.
      if (in_buffer_.size == 0 && out.pos == before && !frame_done_) {
        return input_failed(in_, "zstd", err);
      }
      if (out.pos > 0 && in_buffer_.pos == in_buffer_.size) break;
    }
    *got = out.pos;
    return true;
  }

 private:
  MemberInput& in_;
  ZSTD_DStream* stream_ = nullptr;
  ZSTD_inBuffer in_buffer_ = {nullptr, 0, 0};
  bool ended_ = false;
  bool frame_done_ = false;
  uint8_t input_[kInputSize];
};

// PPMd variant I: a 16-bit word (the order less one in bits 0 to 3, the model's megabytes less
// one in bits 4 to 11, the restoration method in bits 12 to 15), then the range coder's bytes
// of as many symbols as the member's size.
class PpmdStage : public Stage, private PpmdByteInput {
 public:
  PpmdStage(MemberInput& in, uint64_t size) : in_(in), left_(size) {}
  bool start(std::string* err) {
    uint8_t word[2];
    if (in_.read(word, 2) != 2) return input_failed(in_, "PPMd", err);
    const unsigned params = get16(word);
    const unsigned restoration = params >> 12;
    if (restoration > 1) {
      *err = "the PPMd restoration method " + std::to_string(restoration) + " is not read";
      return false;
    }
    const uint32_t memory = (((params >> 4) & 0xFF) + 1) << 20;
    return model_.start(memory, (params & 0xF) + 1, static_cast<PpmdI::Restoration>(restoration),
                        *this, err);
  }
  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, left_));
    for (size_t i = 0; i < n; ++i) {
      int symbol = model_.decode_symbol();
      if (in_.cut_short() || past_end_ > kSlack) return input_failed(in_, "PPMd", err);
      if (symbol < 0) {
        *err = "the PPMd data is damaged";
        return false;
      }
      buf[i] = static_cast<uint8_t>(symbol);
    }
    left_ -= n;
    *got = n;
    return true;
  }

 private:
  // The coder reads no byte past those its encoder flushed; a few more are allowed for an
  // encoder that flushes fewer. A member cut shorter ends there rather than decoding zeros up
  // to the size it claims.
  static constexpr uint64_t kSlack = 4;
  uint8_t next_byte() override {
    int c = in_.get();
    if (c >= 0) return static_cast<uint8_t>(c);
    ++past_end_;
    return 0;
  }
  MemberInput& in_;
  uint64_t left_;
  uint64_t past_end_ = 0;
  PpmdI model_;
};

template <typename S>
std::unique_ptr<Stage> started(std::unique_ptr<S> stage, std::string* err) {
  if (!stage->start(err)) return nullptr;
  return stage;
}

std::unique_ptr<Stage> make_stored(MemberInput& in, const ZipEntry&, std::string*) {
  return std::make_unique<StoredStage>(in);
}

std::unique_ptr<Stage> make_shrunk(MemberInput& in, const ZipEntry& entry, std::string* err) {
  return make_shrink_stage(in, entry.size, err);
}

std::unique_ptr<Stage> make_reduced(MemberInput& in, const ZipEntry& entry, std::string* err) {
  return make_reduce_stage(in, entry.method - 1, entry.size, err);
}

std::unique_ptr<Stage> make_imploded(MemberInput& in, const ZipEntry& entry, std::string* err) {
  return make_implode_stage(in, entry.flags, entry.size, err);
}

std::unique_ptr<Stage> make_deflated(MemberInput& in, const ZipEntry&, std::string*) {
  return make_inflate_stage(in);
}

std::unique_ptr<Stage> make_deflate64(MemberInput& in, const ZipEntry&, std::string*) {
  return make_inflate64_stage(in);
}

std::unique_ptr<Stage> make_bzip2(MemberInput& in, const ZipEntry&, std::string* err) {
  return started(std::make_unique<Bzip2Stage>(in), err);
}

// ZIP's LZMA data starts with the encoder's version (2 bytes), the length of the properties
// (2 bytes, 5) and the properties: lc, lp and pb in one byte, the dictionary size.
std::unique_ptr<Stage> make_lzma(MemberInput& in, const ZipEntry& entry, std::string* err) {
  uint8_t header[9];
  if (in.read(header, sizeof header) != sizeof header || header[2] != 5 || header[3] != 0 ||
      header[4] >= 9 * 5 * 5) {
    *err = !in.error().empty() ? in.error() : "the LZMA header is damaged";
    return nullptr;
  }
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 0);
  options.lc = header[4] % 9;
  options.lp = header[4] / 9 % 5;
  options.pb = header[4] / 45;
  uint64_t dictionary =
      header[5] | header[6] << 8 | header[7] << 16 | static_cast<uint64_t>(header[8]) << 24;
  // No match reaches further back than the data is long.
  dictionary = std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min(dictionary, entry.size));
  if (dictionary > kMaxDictionary) {
    *err = "the LZMA data needs more memory than " + std::to_string(kMaxDictionary >> 20) + " MB";
    return nullptr;
  }
  options.dict_size = static_cast<uint32_t>(dictionary);
  // The end marker (flag bit 1) may follow the data or not: the size is known either way.
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(options, entry.size);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  auto stage = std::make_unique<LzmaStage>(in, "LZMA");
  if (lzma_raw_decoder(stage->stream(), filters) != LZMA_OK) {
    *err = "the LZMA properties are not usable";
    return nullptr;
  }
  return stage;
}

std::unique_ptr<Stage> make_xz(MemberInput& in, const ZipEntry&, std::string* err) {
  auto stage = std::make_unique<LzmaStage>(in, "xz");
  if (lzma_stream_decoder(stage->stream(), kMaxDictionary, LZMA_CONCATENATED) != LZMA_OK) {
    *err = "out of memory";
    return nullptr;
  }
  return stage;
}

std::unique_ptr<Stage> make_zstd(MemberInput& in, const ZipEntry&, std::string* err) {
  return started(std::make_unique<ZstdStage>(in), err);
}

std::unique_ptr<Stage> make_ppmd(MemberInput& in, const ZipEntry& entry, std::string* err) {
  return started(std::make_unique<PpmdStage>(in, entry.size), err);
}

const ZipMethods::Row kMethods[] = {
    {0, "stored", make_stored},
    {1, "shrunk", make_shrunk},
    {2, "reduced", make_reduced},
    {3, "reduced", make_reduced},
    {4, "reduced", make_reduced},
    {5, "reduced", make_reduced},
    {6, "imploded", make_imploded},
    {7, "tokenized", nullptr},
    {8, "deflated", make_deflated},
    {9, "deflate64", make_deflate64},
    {10, "PKWARE DCL imploded", nullptr},
    {12, "bzip2", make_bzip2, true},
    {14, "LZMA", make_lzma, true},
    {16, "IBM z/OS CMPSC", nullptr},
    {18, "IBM TERSE", nullptr},
    {19, "IBM LZ77", nullptr},
    {93, "zstd", make_zstd, true},
    {94, "MP3", nullptr},
    {95, "xz", make_xz, true},
    {96, "JPEG", nullptr},
    {97, "WavPack", nullptr},
    {98, "PPMd", make_ppmd, true},
};

}  // namespace

constexpr ZipMethods zip_methods(kMethods);
