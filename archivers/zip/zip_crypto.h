// ZIP's two kinds of encryption, each a ByteSource over the archive's that decrypts what is read
// through it, so every method's decoder reads an encrypted member as it reads a plain one.
#pragma once

#include <nettle/hmac.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archivers/backend.h"

// PKWARE's traditional encryption: a 12-byte header, then the data.
class TraditionalDecryption : public ByteSource {
 public:
  TraditionalDecryption(ByteSource& source, const std::string& password);
  // Reads the header at the source's position. *right is false when its last byte is not
  // check (the CRC's high byte, or the DOS time's with a data descriptor).
  bool read_header(uint8_t check, bool* right, std::string* err);
  [[nodiscard]] bool read(void* buf, size_t size, size_t* got, std::string* err) override;
  [[nodiscard]] bool seek(uint64_t offset, std::string* err) override;
  uint64_t tell() const override { return source_.tell(); }
  uint64_t size() const override { return source_.size(); }

 private:
  uint8_t decrypt(uint8_t c);
  ByteSource& source_;
  uint32_t keys_[3];
};

// WinZip AES (AE-1 and AE-2): salt and a 2-byte password verifier, then the data in AES-CTR,
// then a 10-byte HMAC-SHA1 of the encrypted data.
class AesDecryption : public ByteSource {
 public:
  // The salt's length for a key strength of 1 (128 bits), 2 (192) or 3 (256); 0 for others.
  static size_t salt_size(int strength);
  // Reads the salt and the verifier at the source's position. nullptr with *wrong set when the
  // verifier says the password is not this member's.
  static std::unique_ptr<AesDecryption> open(ByteSource& source, int strength,
                                             const std::string& password, bool* wrong,
                                             std::string* err);
  // Once every encrypted byte was read through it: reads the code that follows and checks it.
  bool check_code(bool* right, std::string* err);
  [[nodiscard]] bool read(void* buf, size_t size, size_t* got, std::string* err) override;
  [[nodiscard]] bool seek(uint64_t offset, std::string* err) override;
  uint64_t tell() const override { return source_.tell(); }
  uint64_t size() const override { return source_.size(); }

 private:
  explicit AesDecryption(ByteSource& source) : source_(source) {}
  ByteSource& source_;
  const struct nettle_cipher* cipher_ = nullptr;
  std::vector<uint8_t> context_;
  hmac_sha1_ctx hmac_;
  uint8_t counter_[16] = {};
  uint8_t stream_[16] = {};
  size_t used_ = 16;  // bytes of stream_ used
};
