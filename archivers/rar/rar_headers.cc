#include "archivers/rar/rar_headers.h"

#include <algorithm>
#include <cstring>

#include "archivers/kit/crc32.h"
#include "archivers/kit/little_endian.h"

const char kRarPasswordMissing[] =
    "encrypted with a password: a password is needed, read from KELVO_PASSWORD, which is not set";
const char kRarPasswordWrong[] =
    "encrypted with a password: the one set in KELVO_PASSWORD is wrong, or the data is damaged";

namespace {

// Self-extracting stubs are at most this long.
constexpr uint64_t kStubSearch = 4 << 20;
// RAR 5 headers are at most 2 MB; RAR 1.5 to 4.x's are at most 64 KB by their size field.
constexpr uint64_t kMaxHeader5 = 2 << 20;

// RAR 1.5 to 4.x block types.
constexpr uint8_t kMark4 = 0x72;
constexpr uint8_t kMain4 = 0x73;
constexpr uint8_t kFile4 = 0x74;
constexpr uint8_t kService4 = 0x7A;
constexpr uint8_t kEnd4 = 0x7B;

// RAR 1.5 to 4.x flags.
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainComment = 0x0002;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNumbering = 0x0010;
constexpr uint16_t kMainPassword = 0x0080;
constexpr uint16_t kMainFirstVolume = 0x0100;
constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFilePassword = 0x0004;
constexpr uint16_t kFileComment = 0x0008;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileWindowMask = 0x00E0;
constexpr uint16_t kFileDirectory = 0x00E0;
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileUnicode = 0x0200;
constexpr uint16_t kFileSalt = 0x0400;
constexpr uint16_t kFileExtTime = 0x1000;
constexpr uint16_t kEndNextVolume = 0x0001;

constexpr uint8_t kHostUnix4 = 3;
constexpr uint8_t kHostUnix5 = 1;
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixDirectory = 0040000;
constexpr uint32_t kUnixLink = 0120000;

// Reads the fields of one header, each bounded by the header's end.
class Cursor {
 public:
  Cursor(const uint8_t* p, size_t size) : p_(p), end_(p + size) {}
  bool ok() const { return ok_; }
  size_t left() const { return ok_ ? static_cast<size_t>(end_ - p_) : 0; }
  const uint8_t* here() const { return p_; }
  uint8_t u8() { return need(1) ? *p_++ : 0; }
  uint16_t u16() {
    if (!need(2)) return 0;
    uint16_t v = get16(p_);
    p_ += 2;
    return v;
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = get32(p_);
    p_ += 4;
    return v;
  }
  uint64_t u64() {
    if (!need(8)) return 0;
    uint64_t v = get64(p_);
    p_ += 8;
    return v;
  }
  // RAR 5's variable-length number: 7 bits a byte, lowest first, the top bit set in every
  // byte but the last.
  uint64_t vint() {
    uint64_t v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (!need(1)) return 0;
      uint8_t b = *p_++;
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    ok_ = false;
    return 0;
  }
  void bytes(void* out, size_t n) {
    if (!need(n)) return;
    std::memcpy(out, p_, n);
    p_ += n;
  }
  std::string text(size_t n) {
    if (!need(n)) return {};
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  void skip(uint64_t n) {
    if (n > left()) {
      ok_ = false;
      return;
    }
    p_ += n;
  }

 private:
  bool need(size_t n) {
    if (!ok_ || static_cast<size_t>(end_ - p_) < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

void put_utf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | cp >> 6);
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | cp >> 12);
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | cp >> 18);
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// RAR 3.x's Unicode names: after the OEM name and a NUL, UTF-16 units coded against the OEM
// bytes: two bits a unit say whether it is one byte with a zero high byte, one byte with the
// name's common high byte, two bytes, or a run of units taken from the OEM name (with a
// correction added). The OEM name is read only within its length.
std::string decode_unicode_name(const uint8_t* oem, size_t oem_size, const uint8_t* enc,
                                size_t enc_size) {
  std::vector<uint32_t> units;
  const size_t max_units = 1024;
  size_t pos = 0;
  auto oem_at = [&](size_t i) -> uint32_t { return i < oem_size ? oem[i] : 0; };
  uint32_t high = pos < enc_size ? enc[pos++] : 0;
  uint8_t flags = 0;
  unsigned flag_bits = 0;
  while (pos < enc_size && units.size() < max_units) {
    if (flag_bits == 0) {
      flags = enc[pos++];
      flag_bits = 8;
      if (pos >= enc_size && (flags >> 6) != 3) break;
    }
    switch (flags >> 6) {
      case 0:
        if (pos >= enc_size) break;
        units.push_back(enc[pos++]);
        break;
      case 1:
        if (pos >= enc_size) break;
        units.push_back(enc[pos++] + (high << 8));
        break;
      case 2:
        if (pos + 1 >= enc_size) {
          pos = enc_size;
          break;
        }
        units.push_back(enc[pos] | static_cast<uint32_t>(enc[pos + 1]) << 8);
        pos += 2;
        break;
      case 3: {
        if (pos >= enc_size) break;
        uint32_t length = enc[pos++];
        if (length & 0x80) {
          if (pos >= enc_size) break;
          uint8_t correction = enc[pos++];
          for (length = (length & 0x7F) + 2; length > 0 && units.size() < max_units; --length) {
            units.push_back(((oem_at(units.size()) + correction) & 0xFF) + (high << 8));
          }
        } else {
          for (length += 2; length > 0 && units.size() < max_units; --length) {
            units.push_back(oem_at(units.size()));
          }
        }
        break;
      }
    }
    flags = static_cast<uint8_t>(flags << 2);
    flag_bits -= 2;
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u == 0) break;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    put_utf8(u, &out);
  }
  return out;
}

// RAR 2.x's comment block inside a main or file header: its own base header, then the
// unpacked size, the version, the method and the CRC of the comment, then the packed comment.
// The cursor goes past it.
void read_inline_comment(Cursor* c, RarBlock* b) {
  if (c->left() < 13) return;
  Cursor comment(c->here(), c->left());
  comment.u16();
  uint8_t type = comment.u8();
  comment.u16();
  uint16_t size = comment.u16();
  if (type != 0x75 || size < 13 || size > c->left()) return;
  b->inline_comment_size = comment.u16();
  b->inline_comment_version = comment.u8();
  b->inline_comment_method = comment.u8();
  b->inline_comment_crc = comment.u16();
  b->inline_comment.assign(comment.here(), comment.here() + (size - 13));
  c->skip(size);
}

// The Unix time of a Windows FILETIME (100 ns since 1601).
int64_t unix_from_filetime(uint64_t filetime) {
  return static_cast<int64_t>(filetime / 10000000) - 11644473600LL;
}

}  // namespace

std::optional<RarFormat> rar_signature(const uint8_t* head, size_t size, size_t* length) {
  static const uint8_t sig[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
  if (size < 7 || std::memcmp(head, sig, 6) != 0) return std::nullopt;
  if (head[6] == 0) {
    *length = 7;
    return RarFormat::rar4;
  }
  if (head[6] == 1 && size >= 8 && head[7] == 0) {
    *length = 8;
    return RarFormat::rar5;
  }
  return std::nullopt;
}

bool rar14_signature(const uint8_t* head, size_t size) {
  return size >= 4 && head[0] == 'R' && head[1] == 'E' && head[2] == '~' && head[3] == '^';
}

std::optional<RarStart> find_rar_start(ByteSource& source) {
  std::string err;
  std::vector<uint8_t> chunk(64 * 1024 + 8);
  uint64_t at = 0;
  size_t kept = 0;  // bytes carried over from the previous chunk
  while (at < kStubSearch + 8) {
    if (!source.seek(at + kept, &err)) return std::nullopt;
    size_t got = 0;
    if (!read_full(source, chunk.data() + kept, chunk.size() - kept, &got, &err)) {
      return std::nullopt;
    }
    size_t fill = kept + got;
    for (size_t i = 0; i + 7 <= fill; ++i) {
      const void* r = std::memchr(chunk.data() + i, 'R', fill - i);
      if (r == nullptr) break;
      i = static_cast<const uint8_t*>(r) - chunk.data();
      size_t length = 0;
      if (at + i > kStubSearch) return std::nullopt;
      if (auto format = rar_signature(chunk.data() + i, fill - i, &length)) {
        return RarStart{*format, at + i + length};
      }
    }
    if (got == 0 || fill < 8) return std::nullopt;
    std::memmove(chunk.data(), chunk.data() + fill - 7, 7);
    at += fill - 7;
    kept = 7;
  }
  return std::nullopt;
}

const RarKey* RarHeaderReader::rar3_header_key(const uint8_t salt[8], std::string* err) {
  if (!password_ || password_->empty()) {
    *err = std::string("the headers are ") + kRarPasswordMissing;
    return nullptr;
  }
  std::string id(reinterpret_cast<const char*>(salt), 8);
  auto found = rar3_keys_.find(id);
  if (found == rar3_keys_.end()) found = rar3_keys_.emplace(id, rar3_key(*password_, salt)).first;
  return &found->second;
}

bool RarHeaderReader::read_raw(ByteSource& source, uint64_t offset, std::vector<uint8_t>* header,
                               uint64_t* after, bool* end_of_data, std::string* err) {
  *end_of_data = false;
  const std::string at = " at offset " + std::to_string(offset);
  if (offset > source.size()) {
    *err = "truncated inside a member's data";
    return false;
  }
  if (offset == source.size()) {
    *end_of_data = true;
    return true;
  }
  if (!source.seek(offset, err)) return false;
  size_t got = 0;
  if (!encrypted_) {
    uint8_t first[7];
    if (!read_full(source, first, sizeof first, &got, err)) return false;
    if (got < sizeof first) {
      *err = "truncated inside a header" + at;
      return false;
    }
    uint64_t size;
    size_t prefix;
    if (format_ == RarFormat::rar4) {
      size = get16(first + 5);
      prefix = 0;
      if (size < 7) {
        *err = "bad header size" + at;
        return false;
      }
    } else {
      Cursor c(first + 4, 3);
      size = c.vint();
      prefix = 4 + 3 - c.left();
      if (!c.ok() || size == 0 || size > kMaxHeader5) {
        *err = "bad header size" + at;
        return false;
      }
    }
    uint64_t total = prefix + size;
    header->resize(static_cast<size_t>(std::max<uint64_t>(total, sizeof first)));
    std::memcpy(header->data(), first, sizeof first);
    if (total > sizeof first) {
      if (!read_full(source, header->data() + 7, total - 7, &got, err)) return false;
      if (got < total - 7) {
        *err = "truncated inside a header" + at;
        return false;
      }
    }
    header->resize(total);
    *after = offset + total;
    return true;
  }
  // Encrypted: RAR 3.x puts an 8-byte salt before each header, RAR 5 a 16-byte IV; the
  // header follows in whole AES blocks.
  RarKey key;
  size_t lead = format_ == RarFormat::rar4 ? 8 : 16;
  uint8_t start[32];
  if (!read_full(source, start, lead + 16, &got, err)) return false;
  if (got < lead + 16) {
    // RAR 3.x may end an encrypted archive with a plain end block, or none.
    *end_of_data = got < 7;
    if (!*end_of_data) *err = "truncated inside an encrypted header" + at;
    return *end_of_data;
  }
  if (format_ == RarFormat::rar4) {
    const RarKey* k = rar3_header_key(start, err);
    if (k == nullptr) return false;
    key = *k;
  } else {
    key = rar5_header_key_;
    std::memcpy(key.iv, start, 16);
  }
  uint8_t iv[16];
  std::memcpy(iv, key.iv, 16);
  uint8_t block[16];
  std::memcpy(block, start + lead, 16);
  aes_cbc_decrypt(key, iv, block, 16);
  uint64_t total;
  if (format_ == RarFormat::rar4) {
    total = get16(block + 5);
    if (total < 7) {
      *err = std::string("the headers are ") + kRarPasswordWrong;
      return false;
    }
  } else {
    Cursor c(block + 4, 3);
    uint64_t size = c.vint();
    if (!c.ok() || size == 0 || size > kMaxHeader5) {
      *err = std::string("the headers are ") + kRarPasswordWrong;
      return false;
    }
    total = 4 + (3 - c.left()) + size;
  }
  uint64_t padded = (total + 15) & ~uint64_t{15};
  header->resize(static_cast<size_t>(padded));
  std::memcpy(header->data(), block, 16);
  if (padded > 16) {
    if (!read_full(source, header->data() + 16, padded - 16, &got, err)) return false;
    if (got < padded - 16) {
      // A size read through a wrong key runs past the end as often as the archive is cut.
      *err = std::string("the headers are ") + kRarPasswordWrong + " (or the archive is cut short" +
             at + ")";
      return false;
    }
    aes_cbc_decrypt(key, iv, header->data() + 16, padded - 16);
  }
  header->resize(static_cast<size_t>(total));
  *after = offset + lead + padded;
  return true;
}

bool RarHeaderReader::read(ByteSource& source, uint64_t offset, RarBlock* block, bool* end_of_data,
                           std::string* err) {
  *block = RarBlock();
  block->offset = offset;
  std::vector<uint8_t> h;
  uint64_t after = 0;
  if (!read_raw(source, offset, &h, &after, end_of_data, err)) return false;
  if (*end_of_data) return true;
  const std::string at = " at offset " + std::to_string(offset);
  bool was_encrypted = encrypted_;
  if (format_ == RarFormat::rar4) {
    uint16_t crc = static_cast<uint16_t>(crc32_update(0, h.data() + 2, h.size() - 2));
    // RAR 2.x's headers with a comment inside check only their own fields, up to the name.
    size_t own = 0;
    uint16_t flags = get16(h.data() + 3);
    if (h[2] == kMain4 && (flags & kMainComment)) {
      own = 13;
    } else if (h[2] == kFile4 && (flags & kFileComment) && h.size() >= 32) {
      own = 32 + ((flags & kFileLarge) ? 8 : 0) + get16(h.data() + 26);
    }
    bool own_ok = own > 0 && own <= h.size() &&
                  static_cast<uint16_t>(crc32_update(0, h.data() + 2, own - 2)) == get16(h.data());
    if (crc != get16(h.data()) && !own_ok) {
      *err = was_encrypted ? std::string("the headers are ") + kRarPasswordWrong
                           : "header CRC error" + at;
      return false;
    }
    if (!parse4(h, block, err)) {
      *err += at;
      return false;
    }
  } else {
    if (crc32_update(0, h.data() + 4, h.size() - 4) != get32(h.data())) {
      *err = was_encrypted ? std::string("the headers are ") + kRarPasswordWrong
                           : "header CRC error" + at;
      return false;
    }
    if (!parse5(h, block, err)) {
      *err += at;
      return false;
    }
  }
  block->data_offset = after;
  if (block->data_size > source.size() - std::min(after, source.size())) {
    // The data runs past the volume's end: truncated. Reading it will tell.
    block->next_offset = source.size() + 1;
  } else {
    block->next_offset = after + block->data_size;
  }
  return true;
}

bool RarHeaderReader::parse4(const std::vector<uint8_t>& h, RarBlock* b, std::string* err) {
  Cursor c(h.data(), h.size());
  c.u16();  // CRC
  uint8_t type = c.u8();
  uint16_t flags = c.u16();
  c.u16();  // size
  switch (type) {
    case kMark4:
      b->type = RarBlock::other;
      return true;
    case kMain4: {
      b->type = RarBlock::main;
      c.u16();
      c.u32();
      b->volume = flags & kMainVolume;
      b->solid_archive = flags & kMainSolid;
      b->new_numbering = flags & kMainNewNumbering;
      b->encrypted_headers = flags & kMainPassword;
      b->first_volume = flags & kMainFirstVolume;
      if (flags & kMainComment) read_inline_comment(&c, b);
      if (b->encrypted_headers) {
        if (!password_ || password_->empty()) {
          *err = std::string("the headers are ") + kRarPasswordMissing;
          return false;
        }
        encrypted_ = true;
      }
      return c.ok() || (*err = "truncated main header", false);
    }
    case kFile4:
    case kService4: {
      b->type = type == kFile4 ? RarBlock::file : RarBlock::service;
      uint64_t packed = c.u32();
      uint64_t unpacked = c.u32();
      b->host_os = c.u8();
      b->unix_host = b->host_os == kHostUnix4;
      b->crc = c.u32();
      b->has_crc = true;
      b->dos_time = c.u32();
      b->has_dos_time = b->type == RarBlock::file;
      uint8_t unp_ver = c.u8();
      uint8_t method = c.u8();
      uint16_t name_size = c.u16();
      b->attributes = c.u32();
      if (flags & kFileLarge) {
        packed |= static_cast<uint64_t>(c.u32()) << 32;
        uint64_t high = c.u32();
        b->size_unknown = unpacked == 0xFFFFFFFF && high == 0xFFFFFFFF;
        unpacked |= high << 32;
      } else {
        b->size_unknown = unpacked == 0xFFFFFFFF;
      }
      if (!c.ok()) {
        *err = "truncated file header";
        return false;
      }
      b->data_size = packed;
      b->unpacked_size = unpacked;
      b->split_before = flags & kFileSplitBefore;
      b->split_after = flags & kFileSplitAfter;
      b->solid = b->type == RarBlock::file && (flags & kFileSolid);
      b->version = unp_ver;
      b->method = method >= 0x30 ? method - 0x30 : method;
      b->directory = b->type == RarBlock::file && (flags & kFileWindowMask) == kFileDirectory;
      b->dictionary = b->directory ? 0 : uint64_t{0x10000} << ((flags & kFileWindowMask) >> 5);
      if (b->unix_host) {
        if ((b->attributes & kUnixTypeMask) == kUnixDirectory) b->directory = true;
        if ((b->attributes & kUnixTypeMask) == kUnixLink) b->link = true;
      } else if (b->attributes & 0x10) {
        b->directory = true;
      }
      std::string raw = c.text(name_size);
      if (!c.ok()) {
        *err = "truncated file name";
        return false;
      }
      size_t nul = raw.find('\0');
      if ((flags & kFileUnicode) && b->type == RarBlock::file) {
        if (nul == std::string::npos) {
          b->name = raw;  // UTF-8 already
        } else {
          b->name = decode_unicode_name(reinterpret_cast<const uint8_t*>(raw.data()), nul,
                                        reinterpret_cast<const uint8_t*>(raw.data()) + nul + 1,
                                        raw.size() - nul - 1);
          if (b->name.empty()) b->name = raw.substr(0, nul);
        }
      } else {
        b->name = nul == std::string::npos ? raw : raw.substr(0, nul);
      }
      if ((flags & kFileComment) && b->type == RarBlock::file) read_inline_comment(&c, b);
      if (flags & kFileSalt) {
        c.bytes(b->salt, 8);
        b->has_salt = true;
      }
      if (flags & kFilePassword) {
        if (unp_ver >= 29) {
          b->cipher = RarCipher::rar3_aes;
        } else {
          b->cipher = RarCipher::old;
          b->old_cipher_version = unp_ver;
        }
      }
      if ((flags & kFileExtTime) && b->type == RarBlock::file && c.left() >= 2) {
        // The exact times: per time four bits (present, one second more, 0 to 3 bytes of
        // 100 ns units); the modification time's whole seconds come from the DOS time.
        uint16_t time_flags = c.u16();
        unsigned mode = time_flags >> 12;
        if (mode & 8) {
          unsigned count = mode & 3;
          c.skip(count);
          b->extra_second = (mode & 4) && c.ok();
        }
      }
      return true;
    }
    case kEnd4:
      b->type = RarBlock::end;
      b->more_volumes = flags & kEndNextVolume;
      return true;
    default:
      b->type = RarBlock::other;
      if (flags & kLongBlock) b->data_size = c.u32();
      return c.ok() || (*err = "truncated header", false);
  }
}

bool RarHeaderReader::parse5(const std::vector<uint8_t>& h, RarBlock* b, std::string* err) {
  Cursor c(h.data() + 4, h.size() - 4);
  uint64_t size = c.vint();
  const uint8_t* end = c.here() + size;
  uint64_t type = c.vint();
  uint64_t flags = c.vint();
  uint64_t extra_size = (flags & 0x0001) ? c.vint() : 0;
  b->data_size = (flags & 0x0002) ? c.vint() : 0;
  b->split_before = flags & 0x0008;
  b->split_after = flags & 0x0010;
  if (!c.ok() || extra_size > size) {
    *err = "bad header";
    return false;
  }
  const uint8_t* extra = end - extra_size;
  if (extra < c.here()) {
    *err = "bad header";
    return false;
  }
  Cursor body(c.here(), static_cast<size_t>(extra - c.here()));
  Cursor records(extra, static_cast<size_t>(extra_size));
  switch (type) {
    case 1: {  // main
      b->type = RarBlock::main;
      uint64_t archive_flags = body.vint();
      b->volume = archive_flags & 0x0001;
      b->has_volume_number = archive_flags & 0x0002;
      if (b->has_volume_number) b->volume_number = body.vint();
      b->first_volume = !b->has_volume_number || b->volume_number == 0;
      b->solid_archive = archive_flags & 0x0004;
      b->new_numbering = true;
      return body.ok() || (*err = "bad main header", false);
    }
    case 2:
    case 3: {  // file, service
      b->type = type == 2 ? RarBlock::file : RarBlock::service;
      uint64_t file_flags = body.vint();
      b->directory = b->type == RarBlock::file && (file_flags & 0x0001);
      b->unpacked_size = body.vint();
      b->size_unknown = file_flags & 0x0008;
      b->attributes = static_cast<uint32_t>(body.vint());
      if (file_flags & 0x0002) {
        b->has_unix_time = true;
        b->unix_time = body.u32();
      }
      if (file_flags & 0x0004) {
        b->has_crc = true;
        b->crc = body.u32();
      }
      uint64_t info = body.vint();
      b->host_os = static_cast<uint8_t>(body.vint());
      b->unix_host = b->host_os == kHostUnix5;
      uint64_t name_size = body.vint();
      if (!body.ok() || name_size > body.left()) {
        *err = "bad file header";
        return false;
      }
      b->name = body.text(static_cast<size_t>(name_size));
      int algorithm = static_cast<int>(info & 0x3F);
      b->version = algorithm == 0 ? 50 : algorithm == 1 ? 70 : 50 + algorithm * 10;
      b->solid = info & 0x0040;
      b->method = static_cast<int>((info >> 7) & 7);
      if (algorithm == 0) {
        b->dictionary = uint64_t{0x20000} << ((info >> 10) & 0x0F);
      } else {
        // RAR 7: five bits of the power and five of 32nds of it more.
        uint64_t base = uint64_t{0x20000} << ((info >> 10) & 0x1F);
        b->dictionary = base + base / 32 * ((info >> 15) & 0x1F);
      }
      if (b->unix_host && (b->attributes & kUnixTypeMask) == kUnixLink) b->link = true;
      while (records.left() > 0) {
        uint64_t record_size = records.vint();
        if (!records.ok() || record_size == 0 || record_size > records.left()) break;
        Cursor r(records.here(), static_cast<size_t>(record_size));
        records.skip(record_size);
        uint64_t record_type = r.vint();
        switch (record_type) {
          case 0x01: {  // encryption
            uint64_t version = r.vint();
            uint64_t crypt_flags = r.vint();
            b->kdf_log2 = r.u8();
            r.bytes(b->salt, 16);
            r.bytes(b->iv, 16);
            if (crypt_flags & 0x0001) {
              r.bytes(b->check, 12);
              b->has_check = r.ok();
            }
            b->use_mac = crypt_flags & 0x0002;
            b->has_salt = true;
            b->cipher = RarCipher::rar5_aes;
            if (version != 0 || !r.ok()) b->old_cipher_version = -1;  // unknown
            break;
          }
          case 0x02: {  // hash
            uint64_t hash_type = r.vint();
            if (hash_type == 0) {
              r.bytes(b->blake, 32);
              b->has_blake = r.ok();
            }
            break;
          }
          case 0x03: {  // times
            uint64_t time_flags = r.vint();
            if (time_flags & 0x0002) {
              if (time_flags & 0x0001) {
                uint32_t t = r.u32();
                if (r.ok()) {
                  b->has_unix_time = true;
                  b->unix_time = t;
                }
              } else {
                uint64_t t = r.u64();
                if (r.ok()) {
                  b->has_unix_time = true;
                  b->unix_time = unix_from_filetime(t);
                }
              }
            }
            break;
          }
          case 0x05: {  // redirection: a link or a copy of another member
            b->link = true;
            b->redirection = static_cast<unsigned>(r.vint());
            r.vint();  // flags
            uint64_t target_size = r.vint();
            if (r.ok() && target_size <= r.left()) b->link_target = r.text(target_size);
            break;
          }
          default:
            break;
        }
      }
      return true;
    }
    case 4: {  // archive encryption: every header after this one is encrypted
      b->type = RarBlock::other;
      uint64_t version = body.vint();
      uint64_t crypt_flags = body.vint();
      unsigned kdf_log2 = body.u8();
      uint8_t salt[16];
      body.bytes(salt, 16);
      uint8_t check[12] = {};
      bool has_check = crypt_flags & 0x0001;
      if (has_check) body.bytes(check, 12);
      if (!body.ok() || version != 0 || kdf_log2 > 24) {
        *err = "an archive encryption header of an unknown kind";
        return false;
      }
      if (!password_ || password_->empty()) {
        *err = std::string("the headers are ") + kRarPasswordMissing;
        return false;
      }
      Rar5Keys keys = rar5_keys(*password_, salt, kdf_log2);
      if (has_check && rar5_check_is_sound(check) && std::memcmp(keys.check, check, 8) != 0) {
        *err = std::string("the headers are ") + kRarPasswordWrong;
        return false;
      }
      rar5_header_key_.bits = 256;
      std::memcpy(rar5_header_key_.key, keys.key, 32);
      encrypted_ = true;
      return true;
    }
    case 5:  // end of archive
      b->type = RarBlock::end;
      b->more_volumes = body.vint() & 0x0001;
      return true;
    default:
      b->type = RarBlock::other;
      return true;
  }
}
