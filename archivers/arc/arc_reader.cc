#include "archivers/arc/arc_reader.h"

#include <cstring>

#include "archivers/arc/arc_decoders.h"
#include "archivers/arc/pak_crushed.h"
#include "archivers/arc/pak_distilled.h"
#include "archivers/kit/checked_member.h"
#include "archivers/kit/little_endian.h"
#include "archivers/kit/lzw.h"

namespace {

constexpr uint8_t kMarker = 0x1A;
constexpr size_t kNameSize = 13;
constexpr int kLastMethod = 11;  // PAK's distilled

std::string method_name(int method) {
  switch (method) {
    case 1:
    case 2:
      return "stored";
    case 3:
      return "packed";
    case 4:
      return "squeezed";
    case 5:
    case 6:
    case 7:
    case 8:
      return "crunched";
    case 9:
      return "squashed";
    case 10:
      return "crushed";
    case 11:
      return "distilled";
    default:
      return "method " + std::to_string(method);
  }
}

class ArcReader : public ArchiveReader {
 public:
  explicit ArcReader(ByteSource& source) : source_(source) {}
  bool next_member(MemberInfo* info, std::string* err) override;
  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override;
  bool verify(std::string* err) override;

 private:
  bool end_archive(std::string message, std::string* err) {
    ended_ = true;
    *err = std::move(message);
    return false;
  }
  std::unique_ptr<Stage> make_stage(int method);

  ByteSource& source_;
  uint64_t next_header_ = 0;
  bool ended_ = false;
  // The current member.
  bool have_member_ = false;
  std::string member_error_;  // a method we do not decode
  std::unique_ptr<MemberInput> input_;
  std::unique_ptr<CheckedMember> checked_;
};

std::unique_ptr<Stage> ArcReader::make_stage(int method) {
  MemberInput& in = *input_;
  switch (method) {
    case 1:
    case 2:
      return std::make_unique<StoredStage>(in);
    case 3:
      return std::make_unique<RleStage>(std::make_unique<StoredStage>(in));
    case 4:
      // Debian's arc writes no end code: what the padding of the last byte decodes to is cut
      // off by the checked-member path, at the member's size.
      return std::make_unique<RleStage>(std::make_unique<SqueezeStage>(in));
    case 5:
      return std::make_unique<CrunchStage>(in, false);
    case 6:
      return std::make_unique<RleStage>(std::make_unique<CrunchStage>(in, false));
    case 7:
      return std::make_unique<RleStage>(std::make_unique<CrunchStage>(in, true));
    case 8:
      return std::make_unique<RleStage>(std::make_unique<LzwStage>(in, LzwDialect::arc_crunch));
    case 9:
      return std::make_unique<LzwStage>(in, LzwDialect::arc_squash);
    case 10:
      return std::make_unique<RleStage>(std::make_unique<CrushedStage>(in));
    case 11:
      return std::make_unique<DistilledStage>(in);
    default:
      return nullptr;
  }
}

bool ArcReader::next_member(MemberInfo* info, std::string* err) {
  err->clear();
  have_member_ = false;
  checked_.reset();
  input_.reset();
  if (ended_) return false;
  std::string seek_err;
  if (!source_.seek(next_header_, &seek_err))
    return end_archive("the archive is truncated: the last member's data is cut short", err);
  const uint64_t at = next_header_;
  uint8_t head[2 + 27];
  size_t got = 0;
  std::string read_err;
  if (!source_.read(head, 2, &got, &read_err))
    return end_archive("cannot read the archive: " + read_err, err);
  if (got == 0) return end_archive("the archive is truncated: its end marker is missing", err);
  if (got < 2 || head[0] != kMarker)
    return end_archive("the archive is damaged: no member header at offset " + std::to_string(at),
                       err);
  const int method = head[1];
  if (method == 0) {
    ended_ = true;
    return false;
  }
  // Method 1's old header has no original size: the data is stored as it was.
  const size_t rest = method == 1 ? 23 : 27;
  if (!source_.read(head + 2, rest, &got, &read_err))
    return end_archive("cannot read the archive: " + read_err, err);
  if (got < rest)
    return end_archive("the archive is truncated inside the header at offset " + std::to_string(at),
                       err);
  const uint8_t* name = head + 2;
  const void* nul = std::memchr(name, 0, kNameSize);
  if (nul == nullptr || nul == name)
    return end_archive(
        "the archive is damaged: the header at offset " + std::to_string(at) + " has no valid name",
        err);
  const uint32_t stored_size = get32(head + 15);
  const uint32_t original_size = method == 1 ? stored_size : get32(head + 25);
  const uint64_t data_start = at + 2 + rest;
  next_header_ = data_start + stored_size;

  info->path.assign(reinterpret_cast<const char*>(name), static_cast<const uint8_t*>(nul) - name);
  info->is_directory = false;
  info->is_symlink = false;
  info->size = original_size;
  info->dos_date = get16(head + 19);
  info->dos_time = get16(head + 21);
  info->has_time = info->dos_date != 0 || info->dos_time != 0;
  info->method = method_name(method);
  info->packed_size = stored_size;
  info->stored_crc = get16(head + 23);

  have_member_ = true;
  member_error_.clear();
  input_ = std::make_unique<MemberInput>(source_, stored_size);
  std::unique_ptr<Stage> stage = make_stage(method);
  if (stage != nullptr) {
    checked_ = std::make_unique<CheckedMember>(*input_, std::move(stage), original_size,
                                               MemberCheck::crc16, get16(head + 23));
  } else {
    member_error_ = "unknown packing method " + std::to_string(method);
  }
  return true;
}

bool ArcReader::read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) {
  *got = 0;
  if (!have_member_) {
    *err = "no member to read";
    return false;
  }
  if (!checked_) {
    *err = member_error_;
    return false;
  }
  return checked_->read(buf, size, got, err);
}

bool ArcReader::verify(std::string* err) {
  if (!have_member_ || !checked_) {
    *err = have_member_ ? member_error_ : "no member to read";
    return false;
  }
  return checked_->verify(err);
}

bool arc_matches(const uint8_t* head, size_t size) {
  if (size < 2 || head[0] != kMarker) return false;
  // An archive of nothing but its end marker.
  if (head[1] == 0) return size == 2;
  if (head[1] > kLastMethod) return false;
  const size_t header = head[1] == 1 ? 25 : 29;
  if (size < header) return size >= 3 && head[2] != 0;
  return head[2] != 0 && std::memchr(head + 2, 0, kNameSize) != nullptr;
}

std::unique_ptr<ArchiveReader> arc_open(ByteSource& source, std::string* err) {
  if (!source.seek(0, err)) return nullptr;
  return std::make_unique<ArcReader>(source);
}

}  // namespace

const ArchiveFormat arc_format = {"ARC", arc_matches, arc_open};
