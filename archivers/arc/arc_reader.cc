#include "archivers/arc/arc_reader.h"

#include <cstring>
#include <optional>

#include "archivers/arc/arc_methods.h"
#include "archivers/kit/checked_member.h"
#include "archivers/kit/little_endian.h"

namespace {

constexpr uint8_t kMarker = 0x1A;
constexpr size_t kNameSize = 13;

// The name field holds a name, never a path: a '/' or '\' in it is a character, written as
// '_'. CP/M keeps its file attributes in bit 7 of a name's letters and digits; a byte that is
// a letter or digit with that bit set is the letter or digit (in code page 437 those bytes
// draw boxes, which no name holds), and every other byte stays as stored.
std::string member_name(const uint8_t* name, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = name[i];
    const uint8_t plain = c & 0x7F;
    if (c != plain && ((plain >= 'A' && plain <= 'Z') || (plain >= '0' && plain <= '9'))) c = plain;
    out += c == '/' || c == '\\' ? '_' : static_cast<char>(c);
  }
  return out;
}

// What one member's data needs from its header.
struct ArcMember {
  uint8_t method = 0;
  uint64_t data_start = 0;
  uint32_t stored_size = 0;
  uint32_t original_size = 0;
  uint16_t crc = 0;
};

// One member's data, decoded by its method's row, its CRC-16 checked. The member it is made
// from outlives it.
class ArcMemberData : public MemberData {
 public:
  ArcMemberData(ByteSource& source, const ArcMember& member) : source_(source), member_(member) {}
  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (!started_) start();
    if (!checked_) {
      *err = member_error_;
      return false;
    }
    return checked_->read(buf, size, got, err);
  }
  bool verify(std::string* err) override {
    if (!started_) start();
    if (!checked_) {
      *err = member_error_;
      return false;
    }
    return checked_->verify(err);
  }

 private:
  void start() {
    started_ = true;
    // The header read it whole: its data starts within the file.
    checked_ = start_checked_member(source_,
                                    {member_.data_start, member_.stored_size, member_.original_size,
                                     MemberCheck::crc16, member_.crc},
                                    arc_methods, member_.method, member_.original_size, &input_,
                                    &member_error_);
  }

  ByteSource& source_;
  const ArcMember& member_;
  bool started_ = false;
  std::string member_error_;  // a method we do not decode
  std::unique_ptr<MemberInput> input_;
  std::unique_ptr<CheckedMember> checked_;
};

class ArcReader : public MemberDataReader<ArcMemberData, ArcMember> {
 public:
  explicit ArcReader(ByteSource& source) : source_(source) {}
  bool next_member(MemberInfo* info, std::string* err) override;

 private:
  bool end_archive(std::string message, std::string* err) {
    ended_ = true;
    *err = std::move(message);
    return false;
  }

  ByteSource& source_;
  uint64_t next_header_ = 0;
  bool ended_ = false;
};

bool ArcReader::next_member(MemberInfo* info, std::string* err) {
  err->clear();
  data_.reset();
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
  const uint8_t method = head[1];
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

  info->path = member_name(name, static_cast<size_t>(static_cast<const uint8_t*>(nul) - name));
  info->is_directory = false;
  info->is_symlink = false;
  info->size = original_size;
  info->dos_date = get16(head + 19);
  info->dos_time = get16(head + 21);
  info->has_time = info->dos_date != 0 || info->dos_time != 0;
  info->method = arc_methods.label(method);
  info->packed_size = stored_size;
  info->stored_crc = get16(head + 23);

  member_ = ArcMember{method, data_start, stored_size, original_size, get16(head + 23)};
  data_.emplace(source_, member_);
  return true;
}

bool arc_matches(const uint8_t* head, size_t size) {
  if (size < 2 || head[0] != kMarker) return false;
  // An archive of nothing but its end marker.
  if (head[1] == 0) return size == 2;
  if (arc_methods.find(head[1]) == nullptr) return false;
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
