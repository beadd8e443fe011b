#include "archivers/lzh/lzh_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "archivers/dos_time.h"
#include "archivers/kit/checked_member.h"
#include "archivers/kit/member_input.h"
#include "archivers/lzh/lzh_header.h"
#include "archivers/lzh/lzh_methods.h"

namespace {

// A self-extracting archive's stub: the first header lies within this many bytes.
constexpr size_t kStubScan = 64 * 1024;
constexpr size_t kMacBinarySize = 128;
constexpr uint64_t kReadAhead = 8;
constexpr int64_t kMacTimeOffset = 2082844800;  // seconds from 1904 to 1970

uint32_t get32be(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool all_zero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// MacLHA puts a MacBinary header before a file's data. There is no mark of one: it is taken
// as one when its fields are those MacLHA writes and agree with the member's header. Returns
// the length of the data to keep (the data fork, else the resource fork).
bool macbinary_length(const uint8_t* m, const LzhHeader& h, uint64_t* keep) {
  if (m[0] != 0 || m[0x4A] != 0 || m[0x52] != 0 || !all_zero(m + 0x63, kMacBinarySize - 0x63)) {
    return false;
  }
  size_t name_length = m[1];
  if (name_length > 63 || name_length != h.name.size() ||
      std::memcmp(m + 2, h.name.data(), name_length) != 0 ||
      !all_zero(m + 2 + name_length, 63 - name_length)) {
    return false;
  }
  uint64_t data_fork = get32be(m + 0x53);
  uint64_t resource_fork = get32be(m + 0x57);
  if (((data_fork + resource_fork + kMacBinarySize + 127) & ~uint64_t{127}) != h.size) return false;
  int64_t mac_time = get32be(m + 0x5F);
  if (mac_time < kMacTimeOffset) return false;
  // The Mac's time is local; the header's is either. They agree within a time zone's offset.
  int64_t stored = h.has_unix_time ? h.unix_time : unix_time_from_dos(h.dos_date, h.dos_time);
  int64_t difference = mac_time - kMacTimeOffset - stored;
  if (difference > 14 * 3600 || difference < -14 * 3600) return false;
  *keep = data_fork > 0 ? data_fork : resource_fork;
  return true;
}

// Downloads from BBS file areas often end right after the last member's data, without the end
// marker, or padded to XMODEM's block of 128 bytes with ^Z or NUL. Such an archive is whole:
// the members it holds were each checked. Anything else after the last member is damage.
constexpr size_t kXmodemBlock = 128;

bool only_padding_after(ByteSource& source, uint64_t offset) {
  const uint64_t left = source.size() - std::min(source.size(), offset);
  if (left >= kXmodemBlock) return false;
  uint8_t rest[kXmodemBlock];
  size_t got = 0;
  std::string err;
  if (!source.seek(offset, &err) || !source.read(rest, static_cast<size_t>(left), &got, &err) ||
      got != left) {
    return false;
  }
  return std::all_of(rest, rest + got, [](uint8_t b) { return b == 0x1A || b == 0; });
}

// One member's data, decoded by its method's row and checked against its CRC; of MacLHA's
// MacBinary data, the kept fork alone. The header it is made from outlives it.
class LzhMemberData : public MemberData {
 public:
  LzhMemberData(ByteSource& source, const LzhHeader& header)
      : source_(source), header_(header), keep_(header.size) {}

  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (!failure_.empty()) return fail(err);
    if (!started_ && !start()) return fail(err);
    if (held_at_ < held_.size()) {
      *got = std::min(size, held_.size() - held_at_);
      std::memcpy(buf, held_.data() + held_at_, *got);
      held_at_ += *got;
      delivered_ += *got;
      return true;
    }
    if (delivered_ >= keep_) {
      // What MacLHA stores after the kept fork is decoded for the CRC alone.
      size_t n;
      do {
        if (!pull(buf, size, &n)) return fail(err);
      } while (n > 0);
      return true;
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>(size, keep_ - delivered_));
    if (!pull(buf, want, got)) return fail(err);
    if (*got == 0) {
      failure_ = "the data ends early";
      return fail(err);
    }
    delivered_ += *got;
    return true;
  }

  bool verify(std::string* err) override {
    if (!failure_.empty()) return fail(err);
    if (!started_ && !start()) return fail(err);
    if (!checked_->verify(err)) return false;
    // Without a CRC, the data must at least end where its packed bytes do, to within what a
    // bit reader takes ahead.
    if (!header_.has_crc && input_->unread() > kReadAhead) {
      failure_ = "the packed data goes on past the member's end: damaged (its header keeps no CRC)";
      return fail(err);
    }
    return true;
  }

  // Starts the decoding and, for MacLHA's data, looks at its first bytes as MacBinary. false
  // when the data cannot be decoded (read_data then says why).
  bool start() {
    started_ = true;
    checked_ = start_checked_member(
        source_,
        {header_.data_offset, header_.packed_size, header_.size,
         header_.has_crc ? MemberCheck::crc16 : MemberCheck::none, header_.crc},
        lzh_methods, header_.method, header_, &input_, &failure_);
    if (checked_ == nullptr) return false;
    if (header_.os_id != 'm' || header_.size < kMacBinarySize) return true;
    held_.resize(kMacBinarySize);
    size_t have = 0;
    while (have < held_.size()) {
      size_t n;
      if (!pull(held_.data() + have, held_.size() - have, &n)) return false;
      if (n == 0) break;
      have += n;
    }
    held_.resize(have);
    if (have == kMacBinarySize && macbinary_length(held_.data(), header_, &keep_)) held_.clear();
    return true;
  }

  // The bytes read_data gives: the size, or MacBinary's kept fork once start() found one.
  uint64_t kept_size() const { return keep_; }

 private:
  bool fail(std::string* err) {
    *err = failure_;
    return false;
  }

  // The next decoded bytes, through the size and CRC check.
  bool pull(uint8_t* buf, size_t size, size_t* got) {
    return checked_->read(buf, size, got, &failure_);
  }

  ByteSource& source_;
  const LzhHeader& header_;
  std::unique_ptr<MemberInput> input_;
  std::unique_ptr<CheckedMember> checked_;
  bool started_ = false;
  std::string failure_;
  uint64_t delivered_ = 0;     // bytes handed out
  uint64_t keep_;              // bytes to hand out
  std::vector<uint8_t> held_;  // the first bytes, kept while they are looked at as MacBinary
  size_t held_at_ = 0;
};

class LzhReader : public MemberDataReader<LzhMemberData, LzhHeader> {
 public:
  LzhReader(ByteSource& source, uint64_t start) : source_(source), next_offset_(start) {}

  bool next_member(MemberInfo* info, std::string* err) override {
    err->clear();
    data_.reset();
    if (done_) return false;
    if (next_offset_ > source_.size()) {
      done_ = true;
      *err = "the archive is truncated inside a member's data";
      return false;
    }
    if (only_padding_after(source_, next_offset_)) {
      done_ = true;
      return false;
    }
    HeaderStatus status = read_lzh_header(source_, next_offset_, &member_, err);
    if (status != HeaderStatus::member) {
      done_ = true;
      return false;
    }
    uint64_t room = source_.size() - std::min(source_.size(), member_.data_offset);
    next_offset_ =
        member_.packed_size > room ? source_.size() + 1 : member_.data_offset + member_.packed_size;
    data_.emplace(source_, member_);
    fill_info(info);
    // MacLHA's data may start with a MacBinary header: it is looked at now, so that the size
    // given is that of the data written. A failure to decode it waits for read_data.
    if (member_.os_id == 'm' && !info->is_directory && !info->is_symlink && data_->start()) {
      info->size = data_->kept_size();
    }
    return true;
  }

 private:
  void fill_info(MemberInfo* info) const {
    *info = MemberInfo{};
    std::string name = member_.name;
    size_t bar = name.find('|');
    bool link_mode = member_.has_unix_mode && (member_.unix_mode & 0xF000) == 0xA000;
    // Unix LHA stores a symbolic link as "name|target".
    if (bar != std::string::npos && (link_mode || lzh_directory_method(member_.method))) {
      info->is_symlink = true;
      name.resize(bar);
    }
    info->is_symlink = info->is_symlink || link_mode;
    info->path = member_.directory + name;
    // LHA for the Amiga 1.22 stores directories as -lh0- members without a file name.
    info->is_directory = !info->is_symlink && (lzh_directory_method(member_.method) ||
                                               (name.empty() && !member_.directory.empty()));
    info->size = member_.size;
    if (member_.has_unix_time && member_.unix_time != 0) {
      info->has_unix_time = true;
      info->unix_time = member_.unix_time;
      info->has_time = dos_time_from_unix(static_cast<time_t>(member_.unix_time), &info->dos_date,
                                          &info->dos_time);
    } else if (member_.has_dos_time) {
      info->has_time = true;
      info->dos_date = member_.dos_date;
      info->dos_time = member_.dos_time;
    }
    if (member_.has_unix_mode) {
      info->has_unix_mode = true;
      info->unix_mode = member_.unix_mode;
    }
    info->method = member_.method;
    info->packed_size = member_.packed_size;
    if (member_.has_crc) info->stored_crc = member_.crc;
  }

  ByteSource& source_;
  uint64_t next_offset_;
  bool done_ = false;
};

bool lzh_matches(const uint8_t* head, size_t size) {
  return head[0] != 0 && looks_like_lzh_header(head, size);
}

// The offset of the first member header within the stub's reach, or false.
bool find_first_header(ByteSource& source, uint64_t* start) {
  uint8_t head[64];
  size_t got = 0;
  std::string err;
  if (!source.seek(0, &err) || !source.read(head, sizeof head, &got, &err)) return false;
  if (lzh_matches(head, got)) {
    *start = 0;
    return true;
  }
  const size_t want = kStubScan + 257;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[want]);
  if (!source.seek(0, &err) || !source.read(buf.get(), want, &got, &err)) return false;
  for (size_t i = 0; i + 22 <= got && i < kStubScan; ++i) {
    if (buf[i + 2] == '-' && buf[i] != 0 && looks_like_lzh_header(buf.get() + i, got - i)) {
      *start = i;
      return true;
    }
  }
  return false;
}

bool lzh_found_inside(ByteSource& source) {
  uint64_t start;
  return find_first_header(source, &start);
}

std::unique_ptr<ArchiveReader> lzh_open(ByteSource& source, std::string* err) {
  uint64_t start = 0;
  if (!find_first_header(source, &start)) {
    *err = "no LZH member header in its first 64 KB";
    return nullptr;
  }
  return std::make_unique<LzhReader>(source, start);
}

}  // namespace

const ArchiveFormat lzh_format = {"LZH", lzh_matches, lzh_open, lzh_found_inside};
