// The headers of RAR archives, of RAR 1.5 to 4.x and of RAR 5, read into one shape: the
// blocks of a volume one after another, encrypted headers decrypted with the password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archivers/kit/byte_source.h"
#include "archivers/rar/rar_crypto.h"

enum class RarFormat { rar4, rar5 };

// How a member's data is encrypted.
enum class RarCipher { none, rar3_aes, rar5_aes, old };

struct RarBlock {
  enum Type { main, file, service, end, other } type = other;
  uint64_t offset = 0;       // of the header in its volume
  uint64_t data_offset = 0;  // of the data area
  uint64_t data_size = 0;    // this volume's part of the data
  uint64_t next_offset = 0;  // of the next header
  // Files and service blocks (comments, ACLs, streams: named "CMT", "ACL", ...).
  std::string name;
  bool directory = false;
  bool split_before = false;  // the data goes on from the previous volume
  bool split_after = false;   // and on in the next
  bool solid = false;         // goes on from the previous member's decoder state
  uint64_t unpacked_size = 0;
  bool size_unknown = false;
  int version = 0;  // the decoder's version: 15, 20, 26, 29, 36; 50, 70
  int method = 0;   // 0 stored, 1 to 5 the compression levels
  uint64_t dictionary = 0;
  uint8_t host_os = 0;
  bool unix_host = false;
  uint32_t attributes = 0;
  bool has_crc = false;
  uint32_t crc = 0;  // of the data, or of this volume's packed part for a split member
  bool has_blake = false;
  uint8_t blake[32] = {};
  bool has_dos_time = false;
  uint32_t dos_time = 0;      // date in the high word
  bool extra_second = false;  // the exact time is one second past the DOS time's even second
  bool has_unix_time = false;
  int64_t unix_time = 0;
  bool link = false;  // a symbolic or hard link, a junction or a file copy: no data of its own
  // RAR 5's kind of link: 1 Unix and 2 Windows symbolic links, 3 junctions, 4 hard links,
  // 5 copies of an earlier member; 0 for none given.
  unsigned redirection = 0;
  std::string link_target;
  RarCipher cipher = RarCipher::none;
  int old_cipher_version = 0;  // RAR 1.3 to 2.0's own ciphers: the unpack version
  bool has_salt = false;
  uint8_t salt[16] = {};
  uint8_t iv[16] = {};
  unsigned kdf_log2 = 0;
  bool has_check = false;
  uint8_t check[12] = {};
  bool use_mac = false;
  // A RAR 2.x comment kept inside a main or file header: its packed bytes, their unpacked
  // size, version, method and CRC-16.
  std::vector<uint8_t> inline_comment;
  uint16_t inline_comment_size = 0;
  uint8_t inline_comment_version = 0;
  uint8_t inline_comment_method = 0;
  uint16_t inline_comment_crc = 0;
  // The main header.
  bool volume = false;
  bool solid_archive = false;
  bool new_numbering = false;
  bool encrypted_headers = false;
  bool first_volume = false;
  bool has_volume_number = false;
  uint64_t volume_number = 0;
  // The end of archive: another volume follows.
  bool more_volumes = false;
};

// The archive's signature at head, and which format: 7 bytes for RAR 1.5 to 4.x, 8 for RAR 5.
std::optional<RarFormat> rar_signature(const uint8_t* head, size_t size, size_t* length);

// RAR 1.4's own signature.
bool rar14_signature(const uint8_t* head, size_t size);

// Where the archive starts in a volume: at 0, or behind a self-extracting stub; with the
// format. nullopt when no signature is found.
struct RarStart {
  RarFormat format;
  uint64_t offset;  // of the first header, after the signature
};
std::optional<RarStart> find_rar_start(ByteSource& source);

class RarHeaderReader {
 public:
  explicit RarHeaderReader(RarFormat format) : format_(format) {}
  RarFormat format() const { return format_; }
  // The password for encrypted headers; needed once a main header says they are.
  void set_password(std::optional<std::string> password) { password_ = std::move(password); }
  // Reads the block at offset of source. *end_of_data when the volume ends there without an
  // end-of-archive block. false with *err for a damaged or undecryptable header.
  bool read(ByteSource& source, uint64_t offset, RarBlock* block, bool* end_of_data,
            std::string* err);
  // Whether the headers from here on are encrypted (after RAR 5's encryption header or RAR
  // 3.x's main header that says so).
  bool encrypted() const { return encrypted_; }

 private:
  bool read_raw(ByteSource& source, uint64_t offset, std::vector<uint8_t>* header, uint64_t* after,
                bool* end_of_data, std::string* err);
  bool parse4(const std::vector<uint8_t>& h, RarBlock* b, std::string* err);
  bool parse5(const std::vector<uint8_t>& h, RarBlock* b, std::string* err);
  const RarKey* rar3_header_key(const uint8_t salt[8], std::string* err);

  RarFormat format_;
  std::optional<std::string> password_;
  bool encrypted_ = false;
  RarKey rar5_header_key_;
  std::map<std::string, RarKey> rar3_keys_;  // by salt: each header may have its own
};

// The text of a password failure, the same wherever it is found.
extern const char kRarPasswordMissing[];
extern const char kRarPasswordWrong[];
