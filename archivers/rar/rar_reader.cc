#include "archivers/rar/rar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "archivers/dos_time.h"
#include "archivers/kit/crc32.h"
#include "archivers/kit/member_input.h"
#include "archivers/password.h"
#include "archivers/rar/blake2sp.h"
#include "archivers/rar/rar5_decoder.h"
#include "archivers/rar/rar_crypto.h"
#include "archivers/rar/rar_decoder.h"
#include "archivers/rar/rar_headers.h"
#include "archivers/rar/rar_volumes.h"

namespace {

// Members passed over in a solid archive that are remembered to be decoded later.
constexpr size_t kMaxPassed = 4096;
// Comments are shown, so they are kept short.
constexpr uint64_t kMaxComment = 64 * 1024;

// What decoding a member needs, kept for a member passed over in a solid archive, whose data
// the next solid member's decoding has to go through first.
struct MemberPlan {
  std::vector<Piece> pieces;
  uint64_t size = 0;
  bool size_unknown = false;
  bool stored = false;
  bool solid = false;
  int version = 0;
  uint64_t dictionary = 0;
  std::optional<RarKey> key;
  std::optional<std::string> rar20_password;  // RAR 2.x's own cipher
};

// A member's decoding path: its parts, decrypted, through the decoder or as stored.
struct Pipeline {
  std::unique_ptr<PieceSource> pieces;
  std::unique_ptr<ByteSource> plain;
  std::unique_ptr<MemberInput> input;
  bool stored = false;
  uint64_t size = 0;
  bool size_unknown = false;
  uint64_t produced = 0;
  bool finished = false;
};

std::string method_text(const RarBlock& b) {
  if (b.method == 0) return "stored";
  return "v" + std::to_string(b.version) + " m" + std::to_string(b.method);
}

class RarReader : public ArchiveReader {
 public:
  RarReader(ByteSource& source, RarStart start)
      : first_(std::shared_ptr<ByteSource>(&source, [](ByteSource*) {})), headers_(start.format) {
    volume_ = first_;
    volume_name_ = source.name();
    next_header_ = start.offset;
  }

  bool open(std::string* err) {
    headers_.set_password(archive_password());
    if (!read_main_header(err)) return false;
    read_archive_comment();
    return true;
  }

  std::string comment() const override { return comment_; }

  bool next_member(MemberInfo* info, std::string* err) override {
    err->clear();
    end_member();
    while (!ended_) {
      RarBlock b;
      bool end_of_data = false;
      if (!headers_.read(*volume_, next_header_, &b, &end_of_data, err)) {
        return end_archive(*err, err);
      }
      if (end_of_data || b.type == RarBlock::end) {
        if (b.type == RarBlock::end ? b.more_volumes : archive_is_volume_) {
          // Volumes of RAR 2.x have no end block to say whether another follows: at the end
          // of one, the set ends where no next volume is found.
          bool must_follow = b.type == RarBlock::end;
          if (!open_next_volume(err, must_follow)) {
            if (!must_follow && err->empty()) break;
            return end_archive(*err, err);
          }
          continue;
        }
        ended_ = true;
        break;
      }
      next_header_ = b.next_offset;
      if (b.type != RarBlock::file) continue;
      if (b.split_before) {
        if (b.name == passed_split_name_) {
          // The rest of a member whose first part the walk below already took.
          continue;
        }
        begin_member(b, info);
        failure_ =
            "continued from an earlier volume of a volume set: not extracted (extract from the "
            "set's first volume)";
        return true;
      }
      begin_member(b, info);
      info->comment = member_comment(b);
      return true;
    }
    *err = damage_;
    return false;
  }

  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (!failure_.empty()) {
      *err = failure_;
      return false;
    }
    if (no_data_) return true;
    if (current_ == nullptr && !start_current(err)) return false;
    Pipeline& p = *current_;
    if (p.finished) return true;
    uint64_t left = p.size_unknown ? UINT64_MAX : p.size - p.produced;
    size_t want = static_cast<size_t>(std::min<uint64_t>(size, left));
    std::string why;
    bool ok = true;
    if (want > 0) {
      if (p.stored) {
        *got = p.input->read(buf, want);
      } else {
        ok = decoder_->read(buf, want, got, &why);
        *got = std::min(*got, want);
      }
    }
    if (!ok || (*got == 0 && want > 0 && !p.size_unknown) || !p.input->error().empty()) {
      if (ok && !p.input->error().empty() && (p.stored || *got == 0)) why = p.input->error();
      if (ok && why.empty()) {
        why = "data ends early (" + std::to_string(p.produced) + " of " + std::to_string(p.size) +
              " bytes): truncated or corrupt";
      }
      if (!ok || *got == 0 || !p.input->error().empty()) return fail_data(why, err);
    }
    if (*got == 0) {
      p.finished = true;
      return true;
    }
    p.produced += *got;
    if (p.produced == p.size && !p.size_unknown) p.finished = true;
    if (check_crc_) crc_ = crc32_update(crc_, buf, *got);
    if (check_blake_) blake_.update(buf, *got);
    return true;
  }

  bool verify(std::string* err) override {
    if (!failure_.empty()) {
      *err = failure_;
      return false;
    }
    if (no_data_) return true;
    if (current_ == nullptr || !current_->finished) {
      *err = "the member's data was not read to its end";
      return false;
    }
    bool right = true;
    if (check_crc_) {
      uint32_t crc = mac_key_ ? rar5_crc_mac(mac_key_->data(), crc_) : crc_;
      right = crc == expected_crc_;
    }
    if (right && check_blake_) {
      uint8_t digest[32];
      blake_.final(digest);
      if (mac_key_) rar5_blake_mac(mac_key_->data(), digest);
      right = std::memcmp(digest, expected_blake_, 32) == 0;
    }
    if (!right) {
      *err = encrypted_ ? kRarPasswordWrong : "CRC error (the data is damaged)";
      return false;
    }
    return true;
  }

 private:
  // Ends the archive at damage found in its headers or volumes.
  bool end_archive(const std::string& why, std::string* err) {
    damage_ = why;
    ended_ = true;
    *err = damage_;
    return false;
  }

  bool read_main_header(std::string* err) {
    for (int blocks = 0; blocks < 4; ++blocks) {
      RarBlock b;
      bool end_of_data = false;
      if (!headers_.read(*volume_, next_header_, &b, &end_of_data, err)) return false;
      if (end_of_data) {
        *err = "no main header";
        return false;
      }
      next_header_ = b.next_offset;
      if (b.type != RarBlock::main) continue;  // RAR 5's encryption header comes first
      if (volume_number_ == 0) {
        archive_is_volume_ = b.volume;
        solid_archive_ = b.solid_archive;
        new_numbering_ = b.new_numbering;
        // RAR 5 numbers its volumes; RAR 3.x and later mark the first of a set named
        // NAME.partN.rar. A later volume alone holds only the middles and ends of members.
        bool later = b.volume && (headers_.format() == RarFormat::rar5
                                      ? b.has_volume_number && b.volume_number > 0
                                      : b.new_numbering && !b.first_volume);
        if (later) {
          *err = "this is " +
                 (b.has_volume_number ? "volume " + std::to_string(b.volume_number + 1)
                                      : std::string("a later volume")) +
                 " of a volume set, which is read whole from its first volume: unpack that one";
          return false;
        }
      } else {
        archive_is_volume_ = b.volume;
      }
      if (volume_number_ == 0 && !b.inline_comment.empty()) {
        comment_ = unpack_inline_comment(b);
      }
      return true;
    }
    *err = "no main header";
    return false;
  }

  // The comment of a RAR 3.x or RAR 5 archive: a service block named CMT before the first
  // member.
  void read_archive_comment() {
    uint64_t at = next_header_;
    for (int blocks = 0; blocks < 16; ++blocks) {
      RarBlock b;
      bool end_of_data = false;
      std::string err;
      if (!headers_.read(*volume_, at, &b, &end_of_data, &err) || end_of_data) return;
      if (b.type == RarBlock::file || b.type == RarBlock::end) return;
      at = b.next_offset;
      if (b.type == RarBlock::service && b.name == "CMT" && !b.split_after &&
          b.unpacked_size <= kMaxComment) {
        comment_ = unpack_block(b);
        return;
      }
    }
  }

  // A comment unpacked whole, stored or by a decoder of its own, and checked against the
  // stored CRC-32 (the low 16 bits of it where mask says so). Empty when it cannot be read.
  static std::string unpack_comment(MemberInput& input, bool stored, int version,
                                    uint64_t dictionary, uint64_t size, bool has_crc, uint32_t crc,
                                    uint32_t mask) {
    if (size == 0 || size > kMaxComment) return "";
    std::string text(static_cast<size_t>(size), '\0');
    auto* out = reinterpret_cast<uint8_t*>(text.data());
    size_t got = 0;
    std::string err;
    if (stored) {
      got = input.read(out, text.size());
    } else {
      std::unique_ptr<RarDecoder> decoder = make_rar_decoder(version, dictionary, &err);
      if (decoder == nullptr || !decoder->start_member(input, size, false, &err)) return "";
      size_t n = 0;
      while (got < text.size() && decoder->read(out + got, text.size() - got, &n, &err) && n > 0) {
        got += n;
      }
    }
    if (got != text.size() || (has_crc && (crc32_update(0, out, got) & mask) != (crc & mask))) {
      return "";
    }
    return text.substr(0, text.find('\0'));
  }

  // The data of a CMT block as its comment.
  std::string unpack_block(const RarBlock& b) {
    Piece piece{volume_, volume_name_, b.data_offset, b.data_size, false, 0};
    PieceSource source({piece});
    ByteSource* data = &source;
    // In an archive whose headers are encrypted its comment is too, with AES.
    std::optional<AesCbcSource> plain;
    std::optional<std::array<uint8_t, 32>> mac_key;
    if (b.cipher != RarCipher::none) {
      std::optional<std::string> password = archive_password();
      std::string why;
      std::optional<RarKey> key;
      if (b.cipher == RarCipher::rar3_aes || b.cipher == RarCipher::rar5_aes) {
        if (password && !password->empty()) key = aes_key(b, *password, &mac_key, &why);
      }
      if (!key) return "";
      data = &plain.emplace(source, *key);
    }
    MemberInput input(*data, b.data_size);
    // A CRC made a MAC is not checked: the comment is only shown.
    return unpack_comment(input, b.method == 0, b.version, b.dictionary, b.unpacked_size,
                          b.has_crc && !mac_key, b.crc, 0xFFFFFFFF);
  }

  // RAR 2.x's comment kept inside a header: packed by RAR 1.5's or 2.0's method.
  static std::string unpack_inline_comment(const RarBlock& b) {
    MemorySource source(b.inline_comment.data(), b.inline_comment.size());
    MemberInput input(source, b.inline_comment.size());
    return unpack_comment(input, b.inline_comment_method == 0x30, b.inline_comment_version, 0x10000,
                          b.inline_comment_size, true, b.inline_comment_crc, 0xFFFF);
  }

  // A member's comment: RAR 2.x keeps it inside the file header, RAR 3.x in a service block
  // named CMT right after it.
  std::string member_comment(const RarBlock& b) {
    if (!b.inline_comment.empty()) return unpack_inline_comment(b);
    if (headers_.format() != RarFormat::rar4) return "";
    RarBlock next;
    bool end_of_data = false;
    std::string err;
    if (!headers_.read(*volume_, next_header_, &next, &end_of_data, &err) || end_of_data ||
        next.type != RarBlock::service || next.name != "CMT" || next.split_after) {
      return "";
    }
    return unpack_block(next);
  }

  // Moves on to the set's next volume and reads its main header. false with *err when it is
  // missing or damaged: the set cannot be read whole.
  bool open_next_volume(std::string* err, bool must_follow = true) {
    std::string name = rar_next_volume_name(volume_name_, new_numbering_);
    std::string why;
    std::unique_ptr<ByteSource> next = first_->open_beside(name, &why);
    if (next == nullptr && !must_follow) {
      err->clear();
      return false;
    }
    if (next == nullptr) {
      *err = "the next volume " + name + " is missing: the archive goes on in it (put every " +
             "volume beside " + first_->name() + ")";
      return false;
    }
    std::optional<RarStart> start = find_rar_start(*next);
    if (!start || start->format != headers_.format()) {
      *err = "the next volume " + name + " is not a volume of this archive";
      return false;
    }
    volume_ = std::shared_ptr<ByteSource>(std::move(next));
    volume_name_ = volume_->name();
    ++volume_number_;
    next_header_ = start->offset;
    if (!read_main_header(err)) {
      *err = "volume " + volume_name_ + " is damaged: " + *err;
      return false;
    }
    return true;
  }

  // The later parts of a member split across volumes, from the volumes after this one; the
  // walk ends in the member's last volume, after its last part. false with *err when a volume
  // is missing or does not go on with the member.
  bool collect_pieces(const RarBlock& first, std::vector<Piece>* pieces, RarBlock* last,
                      std::string* err) {
    *last = first;
    while (last->split_after) {
      if (!open_next_volume(err)) return false;
      RarBlock b;
      for (;;) {
        bool end_of_data = false;
        if (!headers_.read(*volume_, next_header_, &b, &end_of_data, err)) {
          *err = "volume " + volume_name_ + " is damaged: " + *err;
          return false;
        }
        if (end_of_data || b.type == RarBlock::end || b.type == RarBlock::file) break;
        next_header_ = b.next_offset;
      }
      if (b.type != RarBlock::file || !b.split_before || b.name != first.name) {
        *err = "volume " + volume_name_ + " does not go on with " + first.name;
        return false;
      }
      next_header_ = b.next_offset;
      pieces->back().check_crc =
          last->has_crc && (headers_.format() == RarFormat::rar5 ||
                            (last->version >= 20 && last->crc != 0xFFFFFFFF));
      pieces->back().crc = last->crc;
      pieces->push_back(Piece{volume_, volume_name_, b.data_offset, b.data_size, false, 0});
      *last = b;
    }
    return true;
  }

  void begin_member(const RarBlock& b, MemberInfo* info) {
    *info = MemberInfo();
    info->path = b.name;
    info->is_directory = b.directory;
    info->is_symlink = b.link && b.redirection < 4;
    info->size = b.unpacked_size;
    info->method = method_text(b);
    if (b.has_dos_time) {
      info->has_time = true;
      info->dos_date = static_cast<uint16_t>(b.dos_time >> 16);
      info->dos_time = static_cast<uint16_t>(b.dos_time & 0xFFFF);
      if (b.extra_second) {
        info->has_unix_time = true;
        info->unix_time = unix_time_from_dos(info->dos_date, info->dos_time) + 1;
      }
    }
    if (b.has_unix_time) {
      info->has_unix_time = true;
      info->unix_time = b.unix_time;
      info->has_time =
          dos_time_from_unix(static_cast<time_t>(b.unix_time), &info->dos_date, &info->dos_time);
    }
    if (b.unix_host) {
      info->has_unix_mode = true;
      info->unix_mode = b.attributes & 07777;
    }
    no_data_ = b.directory || b.link;
    if (b.link && b.redirection >= 4) {
      // A hard link or a file copy names an earlier member for its data, which we do not make
      // twice from a reference.
      failure_ = (b.redirection == 4 ? "a hard link to " : "a copy of ") + b.link_target +
                 ": links are never created, and its data is that member's";
    }
    plan_ = MemberPlan();
    plan_.pieces.push_back(Piece{volume_, volume_name_, b.data_offset, b.data_size, false, 0});
    RarBlock last = b;
    if (b.split_after && !b.split_before) {
      std::string why;
      if (!collect_pieces(b, &plan_.pieces, &last, &why)) {
        failure_ = why;
        damage_ = why;
        ended_ = true;
      }
      passed_split_name_ = b.name;
    }
    uint64_t packed = 0;
    for (const Piece& p : plan_.pieces) packed += p.size;
    info->packed_size = packed;
    if (last.has_crc) info->stored_crc = last.crc;
    if (!failure_.empty() || no_data_) return;
    if (b.method != 0 && b.version >= 50 && !rar5_dictionary_fits(b.dictionary, &failure_)) return;
    plan_.size = b.unpacked_size;
    plan_.size_unknown = b.size_unknown;
    plan_.stored = b.method == 0;
    plan_.solid = b.solid;
    if (!no_data_ && b.method != 0 && b.version <= 15) {
      // RAR 1.5 marks no member solid: in a solid archive every packed member after the first
      // goes on from the ones before, as RAR's own extractor has it.
      plan_.solid = solid_archive_ && packed_before_;
    }
    if (!no_data_ && b.method != 0) packed_before_ = true;
    plan_.version = b.version;
    plan_.dictionary = b.dictionary;
    if (!solid_archive_ && !b.size_unknown) {
      // A member that starts afresh reaches back no further than its own size.
      uint64_t window = 256 * 1024;
      while (window < b.unpacked_size && window < b.dictionary) window <<= 1;
      plan_.dictionary = std::min(b.dictionary, window);
    }
    check_crc_ = last.has_crc;
    expected_crc_ = last.crc;
    check_blake_ = last.has_blake;
    if (check_blake_) std::memcpy(expected_blake_, last.blake, 32);
    blake_.init();
    crc_ = 0;
    if (b.cipher != RarCipher::none) {
      encrypted_ = true;
      if (!set_up_key(b)) return;
    }
  }

  // The AES key of a block encrypted by RAR 3.x or RAR 5, and for RAR 5 with MACs in place of
  // checksums the key of those. nullopt with *why when there is none.
  std::optional<RarKey> aes_key(const RarBlock& b, const std::string& password,
                                std::optional<std::array<uint8_t, 32>>* mac_key, std::string* why) {
    RarKey key;
    if (b.cipher == RarCipher::rar3_aes) {
      uint8_t salt[8] = {};
      if (b.has_salt) std::memcpy(salt, b.salt, 8);
      std::string id(reinterpret_cast<const char*>(salt), 8);
      auto known = rar3_keys_.find(id);
      if (known == rar3_keys_.end()) known = rar3_keys_.emplace(id, rar3_key(password, salt)).first;
      return known->second;
    }
    if (b.kdf_log2 > 24) {
      *why = "encrypted with more key rounds than RAR 5 uses: damaged";
      return std::nullopt;
    }
    // Members share their salt: the rounds are run once for it.
    std::string id(reinterpret_cast<const char*>(b.salt), 16);
    id += static_cast<char>(b.kdf_log2);
    auto known = rar5_keys_.find(id);
    if (known == rar5_keys_.end()) {
      known = rar5_keys_.emplace(id, rar5_keys(password, b.salt, b.kdf_log2)).first;
    }
    const Rar5Keys& keys = known->second;
    if (b.has_check && rar5_check_is_sound(b.check) && std::memcmp(keys.check, b.check, 8) != 0) {
      *why = kRarPasswordWrong;
      return std::nullopt;
    }
    key.bits = 256;
    std::memcpy(key.key, keys.key, 32);
    std::memcpy(key.iv, b.iv, 16);
    if (b.use_mac) {
      mac_key->emplace();
      std::memcpy((*mac_key)->data(), keys.hash_key, 32);
    }
    return key;
  }

  // The member's key from the password; failure_ says why there is none.
  bool set_up_key(const RarBlock& b) {
    if (b.cipher == RarCipher::old && b.old_cipher_version < 20) {
      failure_ = "encrypted with the cipher of RAR 1.5, which is not supported: not extracted";
      return false;
    }
    if (b.old_cipher_version < 0) {
      failure_ = "encrypted by an unknown method: not extracted";
      return false;
    }
    std::optional<std::string> password = archive_password();
    if (!password || password->empty()) {
      failure_ = kRarPasswordMissing;
      return false;
    }
    if (b.cipher == RarCipher::old) {
      plan_.rar20_password = *password;
      return true;
    }
    plan_.key = aes_key(b, *password, &mac_key_, &failure_);
    return plan_.key.has_value();
  }

  std::unique_ptr<Pipeline> build(const MemberPlan& plan) {
    auto p = std::make_unique<Pipeline>();
    p->pieces = std::make_unique<PieceSource>(plan.pieces);
    ByteSource* data = p->pieces.get();
    if (plan.key) {
      p->plain = std::make_unique<AesCbcSource>(*p->pieces, *plan.key);
      data = p->plain.get();
    } else if (plan.rar20_password) {
      p->plain = std::make_unique<Rar20Source>(*p->pieces, *plan.rar20_password);
      data = p->plain.get();
    }
    p->input = std::make_unique<MemberInput>(*data, p->pieces->size());
    p->stored = plan.stored;
    p->size = plan.size;
    p->size_unknown = plan.size_unknown;
    return p;
  }

  // Makes or keeps the decoder for a compressed member; false with *err when its version or
  // window is not one we read, or a solid member cannot go on from the decoder there is. The
  // decoder is kept for any version of its family (RAR 2.0's 20 and 26, RAR 3's 29 and 36).
  bool prepare_decoder(const MemberPlan& plan, std::string* err) {
    const RarMethods::Row* row = rar_methods.find(plan.version);
    MakeRarDecoder family = row != nullptr ? row->make : nullptr;
    if (decoder_ != nullptr && family != nullptr && decoder_family_ == family &&
        decoder_dictionary_ >= plan.dictionary) {
      return true;
    }
    if (plan.solid && decoder_ != nullptr) {
      *err = decoder_family_ != family
                 ? "a solid member of another compression version than the one before it"
                 : "a solid member that needs a larger window than the members before it";
      return false;
    }
    decoder_ = make_rar_decoder(plan.version, plan.dictionary, err);
    decoder_family_ = family;
    decoder_dictionary_ = plan.dictionary;
    return decoder_ != nullptr;
  }

  // Decodes to nothing what a solid member's decoding has to go through first: the rest of a
  // member read in part, and the members passed over since.
  bool catch_up(std::string* err) {
    std::vector<uint8_t> scratch(64 * 1024);
    auto drain = [&](Pipeline& p) {
      while (!p.finished) {
        size_t got = 0;
        uint64_t left = p.size_unknown ? UINT64_MAX : p.size - p.produced;
        size_t want = static_cast<size_t>(std::min<uint64_t>(scratch.size(), left));
        if (want == 0) break;
        if (!decoder_->read(scratch.data(), want, &got, err)) return false;
        if (got == 0) break;
        p.produced += got;
      }
      return true;
    };
    if (unfinished_ != nullptr) {
      bool ok = drain(*unfinished_);
      unfinished_.reset();
      if (!ok) return false;
    }
    while (!passed_.empty()) {
      MemberPlan plan = std::move(passed_.front());
      passed_.pop_front();
      if (!prepare_decoder(plan, err)) return false;
      std::unique_ptr<Pipeline> p = build(plan);
      if (!decoder_->start_member(*p->input, p->size_unknown ? UINT64_MAX : p->size, plan.solid,
                                  err) ||
          !drain(*p)) {
        return false;
      }
    }
    return true;
  }

  bool start_current(std::string* err) {
    std::string why;
    if (!plan_.stored) {
      if (plan_.solid) {
        if (chain_broken_)
          return fail_data(
              "follows a member that could not be decoded, in a "
              "solid archive",
              err);
        if (!catch_up(&why)) {
          chain_broken_ = true;
          return fail_data(
              "follows a member that could not be decoded, in a solid archive (" + why + ")", err);
        }
      } else {
        unfinished_.reset();
        passed_.clear();
        chain_broken_ = false;
      }
      if (!prepare_decoder(plan_, &why)) {
        failure_ = why;
        *err = why;
        return false;
      }
    }
    current_ = build(plan_);
    if (!plan_.stored && !decoder_->start_member(
                             *current_->input, current_->size_unknown ? UINT64_MAX : current_->size,
                             plan_.solid, &why)) {
      return fail_data(why, err);
    }
    current_decoded_ = !plan_.stored;
    return true;
  }

  bool fail_data(const std::string& why, std::string* err) {
    std::string text = why;
    if (current_ != nullptr && !current_->pieces->damaged().empty()) {
      text = current_->pieces->damaged();
      damage_ = text;
      ended_ = true;
    } else if (current_ != nullptr && current_->input->cut_short()) {
      text = "the archive is truncated inside this member's data";
      damage_ = text;
      ended_ = true;
    } else if (encrypted_) {
      text = kRarPasswordWrong;
    }
    if (current_decoded_ || (!plan_.stored && current_ == nullptr)) chain_broken_ = true;
    failure_ = text;
    *err = failure_;
    return false;
  }

  // Leaves the member: in a solid archive, what a later solid member must decode first is
  // kept; a member that starts afresh ends what came before it.
  void end_member() {
    bool compressed = !no_data_ && !plan_.stored && !plan_.pieces.empty();
    if (solid_archive_ && compressed) {
      if (!plan_.solid) {
        unfinished_.reset();
        passed_.clear();
        chain_broken_ = false;
      }
      if (!failure_.empty() && current_ == nullptr) {
        chain_broken_ = true;
      } else if (current_ != nullptr && !current_->finished && failure_.empty()) {
        unfinished_ = std::move(current_);
      } else if (current_ == nullptr) {
        passed_.push_back(plan_);
        // Memory stays bounded in a solid archive of any length: past a few thousand members
        // passed over, they are decoded now rather than remembered.
        std::string why;
        if (passed_.size() > kMaxPassed && !chain_broken_ && !catch_up(&why)) chain_broken_ = true;
      }
    }
    current_.reset();
    current_decoded_ = false;
    plan_ = MemberPlan();
    failure_.clear();
    no_data_ = false;
    encrypted_ = false;
    mac_key_.reset();
    check_crc_ = check_blake_ = false;
  }

  std::shared_ptr<ByteSource> first_;
  std::shared_ptr<ByteSource> volume_;  // the volume whose headers are being read
  std::string volume_name_;
  int volume_number_ = 0;
  RarHeaderReader headers_;
  uint64_t next_header_ = 0;
  bool archive_is_volume_ = false;
  bool solid_archive_ = false;
  bool packed_before_ = false;  // a packed member came before the current one
  bool new_numbering_ = false;
  bool ended_ = false;
  std::string damage_;
  std::string comment_;
  std::string passed_split_name_;

  // The current member.
  MemberPlan plan_;
  std::unique_ptr<Pipeline> current_;
  bool current_decoded_ = false;
  bool no_data_ = false;
  bool encrypted_ = false;
  std::string failure_;
  bool check_crc_ = false;
  uint32_t expected_crc_ = 0;
  uint32_t crc_ = 0;
  bool check_blake_ = false;
  uint8_t expected_blake_[32] = {};
  Blake2sp blake_;
  std::optional<std::array<uint8_t, 32>> mac_key_;

  // Keys by salt, each derived once.
  std::map<std::string, Rar5Keys> rar5_keys_;
  std::map<std::string, RarKey> rar3_keys_;

  // The decoder, one for the archive: solid members go on from its state.
  std::unique_ptr<RarDecoder> decoder_;
  MakeRarDecoder decoder_family_ = nullptr;
  uint64_t decoder_dictionary_ = 0;
  std::unique_ptr<Pipeline> unfinished_;
  std::deque<MemberPlan> passed_;
  bool chain_broken_ = false;
};

bool rar_matches(const uint8_t* head, size_t size) {
  size_t length = 0;
  return rar_signature(head, size, &length).has_value() || rar14_signature(head, size);
}

std::unique_ptr<ArchiveReader> rar_open(ByteSource& source, std::string* err) {
  uint8_t head[8] = {};
  size_t got = 0;
  if (!source.seek(0, err) || !source.read(head, sizeof head, &got, err)) return nullptr;
  if (rar14_signature(head, got)) {
    *err = "a RAR 1.4 archive, whose older format is not supported";
    return nullptr;
  }
  std::optional<RarStart> start = find_rar_start(source);
  if (!start) {
    *err = "no RAR signature";
    return nullptr;
  }
  auto reader = std::make_unique<RarReader>(source, *start);
  if (!reader->open(err)) return nullptr;
  return reader;
}

bool rar_found_inside(ByteSource& source) { return find_rar_start(source).has_value(); }

}  // namespace

const ArchiveFormat rar_format = {"RAR", rar_matches, rar_open, rar_found_inside};
