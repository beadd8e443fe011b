#include "archivers/zip/zip_crypto.h"

#include <nettle/aes.h>
#include <nettle/memops.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>
#include <zlib.h>

#include <cstring>

namespace {

// Reads exactly size bytes; false at an early end.
bool read_exact(ByteSource& source, uint8_t* buf, size_t size, std::string* err) {
  size_t got = 0;
  if (!read_full(source, buf, size, &got, err)) return false;
  if (got == size) return true;
  *err = "the archive ends inside the member's data";
  return false;
}

uint32_t crc32_byte(uint32_t crc, uint8_t b) {
  static const z_crc_t* table = get_crc_table();
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

bool refuse_seek(std::string* err) {
  *err = "an encrypted member is read from its start only";
  return false;
}

}  // namespace

TraditionalDecryption::TraditionalDecryption(ByteSource& source, const std::string& password)
    : source_(source), keys_{0x12345678, 0x23456789, 0x34567890} {
  for (unsigned char c : password) {
    keys_[0] = crc32_byte(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813 + 1;
    keys_[2] = crc32_byte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
  }
}

uint8_t TraditionalDecryption::decrypt(uint8_t c) {
  const uint32_t t = (keys_[2] | 2) & 0xFFFF;
  const uint8_t plain = c ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  keys_[0] = crc32_byte(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813 + 1;
  keys_[2] = crc32_byte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
  return plain;
}

bool TraditionalDecryption::read_header(uint8_t check, bool* right, std::string* err) {
  uint8_t header[12];
  if (!read_exact(source_, header, sizeof header, err)) return false;
  for (uint8_t& c : header) c = decrypt(c);
  *right = header[11] == check;
  return true;
}

bool TraditionalDecryption::read(void* buf, size_t size, size_t* got, std::string* err) {
  if (!source_.read(buf, size, got, err)) return false;
  auto* p = static_cast<uint8_t*>(buf);
  for (size_t i = 0; i < *got; ++i) p[i] = decrypt(p[i]);
  return true;
}

bool TraditionalDecryption::seek(uint64_t, std::string* err) { return refuse_seek(err); }

size_t AesDecryption::salt_size(int strength) {
  return strength >= 1 && strength <= 3 ? 4 + 4 * static_cast<size_t>(strength) : 0;
}

std::unique_ptr<AesDecryption> AesDecryption::open(ByteSource& source, int strength,
                                                   const std::string& password, bool* wrong,
                                                   std::string* err) {
  *wrong = false;
  const size_t salt_length = salt_size(strength);
  const struct nettle_cipher* ciphers[] = {&nettle_aes128, &nettle_aes192, &nettle_aes256};
  if (salt_length == 0) {
    *err = "unknown WinZip AES key strength " + std::to_string(strength);
    return nullptr;
  }
  uint8_t salt[16 + 2];
  if (!read_exact(source, salt, salt_length + 2, err)) return nullptr;
  const struct nettle_cipher* cipher = ciphers[strength - 1];
  const size_t key_size = cipher->key_size;
  uint8_t keys[2 * 32 + 2];
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const uint8_t*>(password.data()), 1000,
                   salt_length, salt, 2 * key_size + 2, keys);
  if (!memeql_sec(keys + 2 * key_size, salt + salt_length, 2)) {
    *wrong = true;
    return nullptr;
  }
  std::unique_ptr<AesDecryption> aes(new AesDecryption(source));
  aes->cipher_ = cipher;
  aes->context_.resize(cipher->context_size);
  cipher->set_encrypt_key(aes->context_.data(), keys);
  hmac_sha1_set_key(&aes->hmac_, key_size, keys + key_size);
  std::memset(keys, 0, sizeof keys);
  return aes;
}

bool AesDecryption::read(void* buf, size_t size, size_t* got, std::string* err) {
  if (!source_.read(buf, size, got, err)) return false;
  auto* p = static_cast<uint8_t*>(buf);
  hmac_sha1_update(&hmac_, *got, p);
  for (size_t i = 0; i < *got; ++i) {
    if (used_ == sizeof stream_) {
      // The counter is little-endian and starts at 1.
      for (uint8_t& byte : counter_) {
        if (++byte != 0) break;
      }
      cipher_->encrypt(context_.data(), sizeof stream_, stream_, counter_);
      used_ = 0;
    }
    p[i] ^= stream_[used_++];
  }
  return true;
}

bool AesDecryption::check_code(bool* right, std::string* err) {
  uint8_t code[10];
  if (!read_exact(source_, code, sizeof code, err)) return false;
  uint8_t digest[SHA1_DIGEST_SIZE];
  hmac_sha1_digest(&hmac_, sizeof digest, digest);
  *right = memeql_sec(digest, code, sizeof code);
  return true;
}

bool AesDecryption::seek(uint64_t, std::string* err) { return refuse_seek(err); }
