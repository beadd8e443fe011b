#include "archivers/zoo/zoo_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "archivers/kit/checked_member.h"
#include "archivers/kit/little_endian.h"
#include "archivers/zoo/zoo_methods.h"

namespace {

constexpr uint32_t zoo_tag = 0xFDC4A7DC;
constexpr size_t tag_offset = 20;
constexpr size_t old_header_size = 34;  // the header of ZOO 1.x, without the archive comment
constexpr size_t fixed_entry_size = 51;
constexpr size_t type2_extra_size = 5;  // variable part's length, time zone, entry CRC

// Text up to its first NUL.
std::string text_of(const uint8_t* p, size_t size) {
  size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

bool read_at(ByteSource& source, uint64_t offset, uint8_t* buf, size_t size, std::string* err) {
  if (!source.seek(offset, err)) return false;
  size_t got = 0;
  if (!source.read(buf, size, &got, err)) return false;
  if (got != size) {
    *err = "the archive ends early";
    return false;
  }
  return true;
}

// What one member's data needs from its directory entry.
struct ZooMember {
  uint8_t method = 0;
  uint64_t data_offset = 0;
  uint64_t packed_size = 0;
  uint64_t size = 0;
  uint16_t stored_crc = 0;
};

// One member's data, decoded by its method's row, its CRC-16 checked. The member it is made
// from outlives it.
class ZooMemberData : public MemberData {
 public:
  ZooMemberData(ByteSource& source, const ZooMember& member) : source_(source), member_(member) {}
  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override;
  bool verify(std::string* err) override;

 private:
  bool fail(const std::string& message, std::string* err) {
    failed_ = true;
    failure_ = message;
    *err = message;
    return false;
  }
  bool start_data(std::string* err);

  ByteSource& source_;
  const ZooMember& member_;
  bool started_ = false;
  bool failed_ = false;
  std::string failure_;
  std::unique_ptr<MemberInput> input_;
  std::unique_ptr<CheckedMember> checked_;
};

class ZooReader : public MemberDataReader<ZooMemberData, ZooMember> {
 public:
  ZooReader(ByteSource& source, uint64_t first_entry)
      : source_(source), entry_position_(first_entry) {}

  bool next_member(MemberInfo* info, std::string* err) override;
  bool verify(std::string* err) override;

 private:
  ByteSource& source_;
  uint64_t entry_position_;  // where the next directory entry lies
  bool at_end_ = false;
  std::string broken_chain_;  // why the chain ends after the current member
};

bool ZooReader::next_member(MemberInfo* info, std::string* err) {
  err->clear();
  data_.reset();
  while (!at_end_) {
    if (!broken_chain_.empty()) {
      at_end_ = true;
      *err = broken_chain_;
      return false;
    }
    uint64_t position = entry_position_;
    std::string where = "directory entry at " + std::to_string(position);
    uint8_t entry[fixed_entry_size + type2_extra_size];
    if (position + fixed_entry_size > source_.size()) {
      at_end_ = true;
      *err = "damaged archive: the " + where + " lies past the end of the file";
      return false;
    }
    if (!read_at(source_, position, entry, fixed_entry_size, err)) {
      at_end_ = true;
      return false;
    }
    if (get32(entry) != zoo_tag) {
      at_end_ = true;
      *err = "damaged archive: no " + where;
      return false;
    }
    uint32_t next = get32(entry + 6);
    if (next == 0) {
      at_end_ = true;
      return false;
    }
    // Entries follow one another forward; one that points back would loop. Its own member
    // is still sound: the chain ends after it.
    if (next <= position) {
      broken_chain_ = "damaged archive: the " + where + " points back to " + std::to_string(next);
    }
    entry_position_ = next;

    unsigned type = entry[4];
    std::string long_name;
    std::string directory;
    if (type == 2) {
      if (!read_at(source_, position + fixed_entry_size, entry + fixed_entry_size, type2_extra_size,
                   err)) {
        at_end_ = true;
        *err = "damaged archive: the " + where + " is cut short";
        return false;
      }
      std::vector<uint8_t> var(get16(entry + 51));
      if (!read_at(source_, position + fixed_entry_size + type2_extra_size, var.data(), var.size(),
                   err)) {
        at_end_ = true;
        *err = "damaged archive: the " + where + " is cut short";
        return false;
      }
      size_t name_length = var.size() > 0 ? var[0] : 0;
      size_t directory_length = var.size() > 1 ? var[1] : 0;
      if (2 + name_length + directory_length > var.size()) {
        at_end_ = true;
        *err = "damaged archive: the names of the " + where + " overrun it";
        return false;
      }
      long_name = text_of(var.data() + 2, name_length);
      directory = text_of(var.data() + 2 + name_length, directory_length);
    }
    if (entry[30] == 1) continue;  // deleted

    std::string name = long_name.empty() ? text_of(entry + 38, 13) : long_name;
    info->path = directory;
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') {
      info->path += '/';
    }
    info->path += name;
    info->is_directory = false;
    info->is_symlink = false;
    info->size = get32(entry + 20);
    info->has_time = true;
    info->dos_date = get16(entry + 14);
    info->dos_time = get16(entry + 16);
    member_.method = entry[5];
    info->method = zoo_methods.label(member_.method);
    member_.data_offset = get32(entry + 10);
    member_.packed_size = get32(entry + 24);
    member_.size = info->size;
    member_.stored_crc = get16(entry + 18);
    info->packed_size = member_.packed_size;
    info->stored_crc = member_.stored_crc;
    data_.emplace(source_, member_);
    return true;
  }
  return false;
}

bool ZooMemberData::start_data(std::string* err) {
  started_ = true;
  if (member_.data_offset > source_.size() ||
      member_.packed_size > source_.size() - member_.data_offset) {
    return fail("the member's data lies past the end of the archive", err);
  }
  checked_ = start_checked_member(source_,
                                  {member_.data_offset, member_.packed_size, member_.size,
                                   MemberCheck::crc16, member_.stored_crc},
                                  zoo_methods, member_.method, member_.size, &input_, err);
  return checked_ != nullptr || fail(*err, err);
}

bool ZooMemberData::read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) {
  *got = 0;
  if (failed_) {
    *err = failure_;
    return false;
  }
  if (!started_ && !start_data(err)) return false;
  return checked_->read(buf, size, got, err);
}

bool ZooMemberData::verify(std::string* err) {
  if (failed_) {
    *err = failure_;
    return false;
  }
  if (!checked_) {
    *err = "the member's data was not read to its end";
    return false;
  }
  return checked_->verify(err);
}

bool ZooReader::verify(std::string* err) {
  if (!data_) {
    *err = "the member's data was not read to its end";
    return false;
  }
  return data_->verify(err);
}

bool zoo_matches(const uint8_t* head, size_t size) {
  return size >= tag_offset + 4 && get32(head + tag_offset) == zoo_tag;
}

std::unique_ptr<ArchiveReader> zoo_open(ByteSource& source, std::string* err) {
  uint8_t header[old_header_size];
  if (source.size() < old_header_size || !read_at(source, 0, header, sizeof header, err) ||
      !zoo_matches(header, sizeof header)) {
    *err = "not a ZOO archive";
    return nullptr;
  }
  uint32_t first_entry = get32(header + 24);
  if (first_entry < old_header_size || first_entry > source.size()) {
    *err = "damaged archive: its first directory entry lies outside the file";
    return nullptr;
  }
  return std::make_unique<ZooReader>(source, first_entry);
}

}  // namespace

const ArchiveFormat zoo_format = {"ZOO", zoo_matches, zoo_open};
