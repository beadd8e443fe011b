#include "archivers/zip/zip_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "archivers/kit/checked_member.h"
#include "archivers/kit/member_input.h"
#include "archivers/kit/stored_stage.h"
#include "archivers/password.h"
#include "archivers/zip/zip_crypto.h"
#include "archivers/zip/zip_directory.h"
#include "archivers/zip/zip_methods.h"

namespace {

constexpr const char* kPasswordNeeded =
    "encrypted member: a password is needed; it is read from the environment variable "
    "KELVO_PASSWORD";
constexpr const char* kPasswordWrong =
    "the password is wrong for this encrypted member; the right one is read from the "
    "environment variable KELVO_PASSWORD";

// A directory entry that names the archive's own top ("./", "."), which bsdtar writes.
bool names_the_top(const std::string& name) {
  for (char c : name) {
    if (c != '.' && c != '/' && c != '\\') return false;
  }
  return name.find("..") == std::string::npos;
}

// What the data of one member needs: its central directory entry and where the ZIP data
// starts in the file.
struct ZipMember {
  ZipEntry entry;
  int64_t shift = 0;
};

// One member's data: its local header found, then decrypted where it is encrypted and decoded
// by its method's row. The member it is made from outlives it.
class ZipMemberData : public MemberData {
 public:
  ZipMemberData(ByteSource& source, const ZipMember& member)
      : source_(source), entry_(member.entry), shift_(member.shift) {}
  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override;
  bool verify(std::string* err) override;

 private:
  bool start_data(std::string* err);
  bool start_decryption(uint64_t* length, std::string* err);
  bool fail_member(std::string message, std::string* err) {
    member_error_ = std::move(message);
    *err = member_error_;
    return false;
  }

  ByteSource& source_;
  const ZipEntry& entry_;
  int64_t shift_;
  bool started_ = false;
  std::string member_error_;
  std::unique_ptr<ByteSource> decryption_;
  AesDecryption* aes_ = nullptr;
  std::unique_ptr<MemberInput> input_;
  std::unique_ptr<CheckedMember> checked_;
};

// The methods whose decoders take little memory: their members may be decoded on other threads
// at once.
bool light_method(uint16_t method) {
  const ZipMethods::Row* row = zip_methods.find(method);
  return row != nullptr && row->make != nullptr && !row->heavy;
}

class ZipReader : public MemberDataReader<ZipMemberData, ZipMember> {
 public:
  ZipReader(ByteSource& source, const ZipLayout& layout)
      : source_(source), directory_(std::in_place, source, layout) {
    member_.shift = layout.shift;
  }
  explicit ZipReader(ByteSource& source) : source_(source), scan_(std::in_place, source) {}
  // The directory's entries at the places the scan of the local headers found them.
  struct Relocated {};
  ZipReader(ByteSource& source, const ZipLayout& layout, Relocated)
      : source_(source),
        directory_(std::in_place, source, layout),
        scan_(std::in_place, source),
        relocated_(true) {}
  bool next_member(MemberInfo* info, std::string* err) override;
  std::unique_ptr<DetachedMember> detach() const override;
  std::string notice() const override {
    return relocated_ ? "the central directory's offsets lead to no member headers; its members "
                        "were read where their local headers are, which agree with it in every "
                        "name, size and CRC"
                      : "";
  }

 private:
  bool next_entry(std::string* err);
  void describe(MemberInfo* info) const;

  ByteSource& source_;
  std::optional<CentralDirectory> directory_;
  std::optional<LocalHeaderScan> scan_;
  bool relocated_ = false;
  bool ended_ = false;
  ZipEntry& entry_ = member_.entry;  // the current member's
};

bool ZipReader::next_entry(std::string* err) {
  if (relocated_) {
    ZipEntry found;
    if (!directory_->next(&entry_, err)) return false;
    if (!scan_->next(&found, err) || found.stored_name != entry_.stored_name) {
      if (err->empty()) *err = "the local headers no longer agree with the central directory";
      return false;
    }
    entry_.local_offset = found.local_offset;
    return true;
  }
  if (directory_) return directory_->next(&entry_, err);
  if (scan_->next(&entry_, err)) return true;
  if (err->empty() && !scan_->met_directory()) {
    *err = "the archive is cut short: its central directory is missing";
  }
  return false;
}

void ZipReader::describe(MemberInfo* info) const {
  *info = MemberInfo{};
  info->path = entry_.name;
  info->size = entry_.size;
  info->dos_date = entry_.dos_date;
  info->dos_time = entry_.dos_time;
  info->has_time = entry_.dos_date != 0 || entry_.dos_time != 0;
  info->has_unix_time = entry_.has_unix_time;
  info->unix_time = entry_.unix_time;
  const uint32_t mode = entry_.external_attributes >> 16;
  if (entry_.host == kHostUnix && mode != 0) {
    info->has_unix_mode = true;
    info->unix_mode = mode;
    info->is_directory = S_ISDIR(mode);
    info->is_symlink = S_ISLNK(mode);
    const bool device = S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode);
    if (device && entry_.size > 0) {
      // `cat file | zip out.zip -` stores the mode of its standard input, a FIFO's, with the
      // data it read: the member is that data, and is written as a file, as unzip does.
      info->unix_mode = (mode & 07777) | S_IFREG;
      info->note = std::string("stored as a ") + (S_ISFIFO(mode) ? "FIFO" : "device") +
                   " that holds data; it is written as a regular file";
    } else {
      info->is_special = device || S_ISSOCK(mode);
    }
  }
  // MS-DOS's directory attribute.
  if (entry_.host != kHostUnix && (entry_.external_attributes & 0x10) != 0) {
    info->is_directory = true;
  }
  if (!entry_.name.empty() && (entry_.name.back() == '/' || entry_.name.back() == '\\')) {
    info->is_directory = true;
  }
  const uint16_t method = entry_.method == kMethodAes ? entry_.aes_method : entry_.method;
  info->method = zip_methods.label(method);
  info->packed_size = entry_.compressed_size;
  info->stored_crc = entry_.crc;
}

// A writer without ZIP64 that counted a stored member's size past 4 GiB: its data is its
// compressed bytes, and the sizes agree in their low 32 bits.
void mend_stored_size(ZipEntry* entry) {
  if (entry->method == 0 && !(entry->flags & kFlagEncrypted) &&
      entry->size != entry->compressed_size &&
      ((entry->size ^ entry->compressed_size) & 0xFFFFFFFF) == 0) {
    entry->size = entry->compressed_size;
  }
}

bool ZipReader::next_member(MemberInfo* info, std::string* err) {
  err->clear();
  data_.reset();
  if (ended_) return false;
  for (;;) {
    if (!next_entry(err)) {
      ended_ = true;
      return false;
    }
    mend_stored_size(&entry_);
    describe(info);
    if (!(info->is_directory && names_the_top(entry_.name))) break;
  }
  data_.emplace(source_, member_);
  return true;
}

std::unique_ptr<DetachedMember> ZipReader::detach() const {
  if ((entry_.flags & kFlagEncrypted) || entry_.method == kMethodAes ||
      !(entry_.size == 0 || light_method(entry_.method))) {
    return nullptr;
  }
  return MemberDataReader::detach();
}

// The traditional header or the AES salt and verifier, read with the password; *length is
// then what remains of the compressed data.
bool ZipMemberData::start_decryption(uint64_t* length, std::string* err) {
  if (entry_.flags & (1 << 6)) return fail_member("PKWARE's strong encryption is not read", err);
  std::optional<std::string> password = archive_password();
  if (!password) return fail_member(kPasswordNeeded, err);
  std::string why;
  if (entry_.method == kMethodAes) {
    const uint64_t overhead = AesDecryption::salt_size(entry_.aes_strength) + 2 + 10;
    if (entry_.aes_version == 0)
      return fail_member("a WinZip AES member without its AES field", err);
    if (*length < overhead) return fail_member("the encrypted data is too short", err);
    bool wrong = false;
    std::unique_ptr<AesDecryption> aes =
        AesDecryption::open(source_, entry_.aes_strength, *password, &wrong, &why);
    if (wrong) return fail_member(kPasswordWrong, err);
    if (aes == nullptr) return fail_member(why, err);
    aes_ = aes.get();
    decryption_ = std::move(aes);
    *length -= overhead;
    return true;
  }
  if (*length < 12) return fail_member("the encrypted data is too short", err);
  auto traditional = std::make_unique<TraditionalDecryption>(source_, *password);
  // With a data descriptor the CRC was not known when the header was made: the time stands in.
  const uint8_t check = (entry_.flags & kFlagDescriptor)
                            ? static_cast<uint8_t>(entry_.dos_time >> 8)
                            : static_cast<uint8_t>(entry_.crc >> 24);
  bool right = false;
  if (!traditional->read_header(check, &right, &why)) return fail_member(why, err);
  if (!right) return fail_member(kPasswordWrong, err);
  decryption_ = std::move(traditional);
  *length -= 12;
  return true;
}

bool ZipMemberData::start_data(std::string* err) {
  started_ = true;
  uint64_t data_start = 0;
  std::string why;
  const uint64_t offset = entry_.local_offset + static_cast<uint64_t>(shift_);
  std::string local_name;
  if (!local_data_start(source_, offset, &data_start, &local_name, &why)) {
    return fail_member(why, err);
  }
  // Another name in the local header is another member's, or a trick to show one name and
  // write another; '/' and '\' both part directories.
  auto same_name = [](const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return x == y || ((x == '/' || x == '\\') && (y == '/' || y == '\\'));
    });
  };
  if (!same_name(local_name, entry_.stored_name)) {
    return fail_member("the member's local header names another file (" + local_name + ")", err);
  }
  if (!source_.seek(data_start, &why)) return fail_member("cannot read the archive: " + why, err);
  uint64_t length = entry_.compressed_size;
  if (entry_.flags & kFlagEncrypted) {
    if (!start_decryption(&length, err)) return false;
  } else if (entry_.method == kMethodAes) {
    return fail_member("a WinZip AES member that is not marked encrypted", err);
  }
  input_ = std::make_unique<MemberInput>(decryption_ ? *decryption_ : source_, length);
  const uint16_t id = entry_.method == kMethodAes ? entry_.aes_method : entry_.method;
  std::unique_ptr<Stage> stage;
  if (entry_.size == 0) {
    // An empty member needs no decoder, whatever its method.
    stage = std::make_unique<StoredStage>(*input_);
  } else {
    MakeStage<ZipEntry> make = zip_methods.maker(id, &why);
    if (make != nullptr) stage = make(*input_, entry_, &why);
    if (stage == nullptr) return fail_member(why, err);
  }
  // AE-2 leaves the CRC out; the authentication code stands for it.
  const bool crc_kept = !(aes_ != nullptr && entry_.aes_version == 2);
  checked_ = std::make_unique<CheckedMember>(*input_, std::move(stage), entry_.size,
                                             crc_kept ? MemberCheck::crc32 : MemberCheck::none,
                                             entry_.crc);
  return true;
}

bool ZipMemberData::read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) {
  *got = 0;
  if (!started_ && !start_data(err)) return false;
  if (!member_error_.empty()) {
    *err = member_error_;
    return false;
  }
  return checked_->read(buf, size, got, err);
}

bool ZipMemberData::verify(std::string* err) {
  if (!started_ && !start_data(err)) return false;
  if (!member_error_.empty()) {
    *err = member_error_;
    return false;
  }
  if (!checked_->verify(err)) {
    // One wrong password in 256 passes the traditional header's check.
    if (decryption_ != nullptr && aes_ == nullptr) *err += "; or the password is wrong";
    return false;
  }
  if (aes_ != nullptr) {
    // The code covers every encrypted byte, also those the decoder did not need.
    uint8_t rest[4096];
    while (input_->read(rest, sizeof rest) > 0) {
    }
    if (!input_->error().empty()) return fail_member(input_->error(), err);
    bool right = false;
    std::string why;
    if (!aes_->check_code(&right, &why)) return fail_member(why, err);
    if (!right) {
      return fail_member("the data fails its authentication code: damaged, or a wrong password",
                         err);
    }
  }
  return true;
}

bool zip_matches(const uint8_t* head, size_t size) {
  if (size < 4 || head[0] != 'P' || head[1] != 'K') return false;
  // A local header, an empty archive's end record, or a split archive's marker.
  return (head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) ||
         (head[2] == 7 && head[3] == 8) || (head[2] == '0' && head[3] == '0');
}

bool zip_found_inside(ByteSource& source) {
  ZipLayout layout;
  return find_end_record(source, &layout);
}

std::unique_ptr<ArchiveReader> zip_open(ByteSource& source, std::string* err) {
  ZipLayout layout;
  if (find_end_record(source, &layout)) {
    const DirectoryCheck check = check_central_directory(source, layout);
    if (!check.refusal.empty()) {
      *err = check.refusal;
      return nullptr;
    }
    if (check.sound && !check.local_headers && local_headers_agree(source, layout)) {
      return std::make_unique<ZipReader>(source, layout, ZipReader::Relocated{});
    }
    if (check.sound) return std::make_unique<ZipReader>(source, layout);
  }
  // Without a usable central directory the local headers tell what the archive holds.
  if (!source.seek(0, err)) return nullptr;
  return std::make_unique<ZipReader>(source);
}

}  // namespace

const ArchiveFormat zip_format = {"ZIP", zip_matches, zip_open, zip_found_inside};
