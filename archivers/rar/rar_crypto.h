// RAR's encryption: the keys that RAR 3.x (SHA-1, AES-128) and RAR 5 (PBKDF2 with HMAC-SHA256,
// AES-256) derive from a password, and the AES-CBC decryption of a stream of whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/kit/byte_source.h"

struct RarKey {
  int bits = 0;  // 128 (RAR 3.x) or 256 (RAR 5)
  uint8_t key[32] = {};
  uint8_t iv[16] = {};
};

// RAR 3.x: key and IV from the password (as UTF-16LE) and the 8-byte salt, by 2^18 rounds
// of SHA-1.
RarKey rar3_key(const std::string& password, const uint8_t salt[8]);

// What RAR 5 derives from a password and a 16-byte salt with 2^log2_count rounds of PBKDF2:
// the AES-256 key, the key of the checksums it turns into MACs, and the 8-byte check value that
// tells a wrong password before any data is read.
struct Rar5Keys {
  uint8_t key[32];
  uint8_t hash_key[32];
  uint8_t check[8];
};
Rar5Keys rar5_keys(const std::string& password, const uint8_t salt[16], unsigned log2_count);

// Whether a stored 12-byte password check (8 bytes and the first 4 of their SHA-256) is whole:
// a damaged one tells nothing about the password.
bool rar5_check_is_sound(const uint8_t stored[12]);

// RAR 5's checksums of an encrypted member, made MACs with the hash key.
uint32_t rar5_crc_mac(const uint8_t hash_key[32], uint32_t crc);
void rar5_blake_mac(const uint8_t hash_key[32], uint8_t digest[32]);

// A source decrypted in 16-byte blocks from where it stands: every read gives plain bytes.
class BlockCipherSource : public ByteSource {
 public:
  explicit BlockCipherSource(ByteSource& source) : source_(source), position_(source.tell()) {}
  bool read(void* buf, size_t size, size_t* got, std::string* err) override;
  // Only the position it stands at: the cipher runs forwards.
  bool seek(uint64_t offset, std::string* err) override;
  uint64_t tell() const override { return position_; }
  uint64_t size() const override { return source_.size(); }

 protected:
  // Decrypts whole blocks in place.
  virtual void decrypt(uint8_t* data, size_t size) = 0;
  // A last partial block (a damaged archive, or RAR 2.0's unpadded data) is decrypted as if
  // zero-padded, or dropped.
  virtual bool pads_last_block() const = 0;

 private:
  ByteSource& source_;
  uint8_t plain_[4096];
  size_t plain_pos_ = 0;
  size_t plain_fill_ = 0;
  uint64_t position_;
};

// AES-CBC, with RAR 3.x's or RAR 5's key and IV.
class AesCbcSource : public BlockCipherSource {
 public:
  AesCbcSource(ByteSource& source, const RarKey& key);
  ~AesCbcSource() override;

 protected:
  void decrypt(uint8_t* data, size_t size) override;
  bool pads_last_block() const override { return false; }

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  uint8_t iv_[16];
};

// RAR 2.0's own cipher: 16-byte blocks through 32 rounds of a substitution table the password
// shuffles, the keys changing with every block.
class Rar20Source : public BlockCipherSource {
 public:
  Rar20Source(ByteSource& source, const std::string& password);

 protected:
  void decrypt(uint8_t* data, size_t size) override;
  bool pads_last_block() const override { return true; }

 private:
  // One block in place, enciphered or deciphered; either changes the keys.
  void crypt_block(uint8_t* block, bool decrypting);
  void update_keys(const uint8_t* block);
  uint32_t substitute(uint32_t t) const;
  uint8_t table_[256];
  uint32_t keys_[4];
};

// Decrypts whole blocks in place, as AES-CBC from iv (which becomes the next block's IV).
void aes_cbc_decrypt(const RarKey& key, uint8_t iv[16], uint8_t* data, size_t size);
