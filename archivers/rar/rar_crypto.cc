#include "archivers/rar/rar_crypto.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archivers/kit/little_endian.h"

namespace {

// The password's UTF-8 as UTF-16LE, as RAR 3.x feeds it to SHA-1; bytes that are no UTF-8
// stand for themselves.
std::string utf16le(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<uint8_t>(text[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < text.size()) {
      cp = (c & 0x1Fu) << 6 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu);
      n = 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < text.size()) {
      cp = (c & 0x0Fu) << 12 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6 |
           (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
      n = 3;
    } else if (c >= 0xF0 && i + 3 < text.size()) {
      cp = (c & 0x07u) << 18 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 12 |
           (static_cast<uint8_t>(text[i + 2]) & 0x3Fu) << 6 |
           (static_cast<uint8_t>(text[i + 3]) & 0x3Fu);
      n = 4;
    }
    i += n;
    auto put = [&](uint32_t unit) {
      out += static_cast<char>(unit & 0xFF);
      out += static_cast<char>(unit >> 8);
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 | (cp >> 10));
      put(0xDC00 | (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

}  // namespace

RarKey rar3_key(const std::string& password, const uint8_t salt[8]) {
  std::string raw = utf16le(password);
  raw.append(reinterpret_cast<const char*>(salt), 8);
  RarKey key;
  key.bits = 128;
  constexpr uint32_t kRounds = 0x40000;
  sha1_ctx ctx;
  sha1_init(&ctx);
  for (uint32_t i = 0; i < kRounds; ++i) {
    sha1_update(&ctx, raw.size(), reinterpret_cast<const uint8_t*>(raw.data()));
    uint8_t number[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                         static_cast<uint8_t>(i >> 16)};
    sha1_update(&ctx, 3, number);
    // Sixteen times along the way, the last byte of the digest so far gives a byte of the IV.
    if (i % (kRounds / 16) == 0) {
      sha1_ctx copy = ctx;
      uint8_t digest[SHA1_DIGEST_SIZE];
      sha1_digest(&copy, sizeof digest, digest);
      key.iv[i / (kRounds / 16)] = digest[19];
    }
  }
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  // The key is the digest's first four words, each in little-endian order.
  for (int word = 0; word < 4; ++word) {
    for (int j = 0; j < 4; ++j) key.key[4 * word + j] = digest[4 * word + 3 - j];
  }
  return key;
}

Rar5Keys rar5_keys(const std::string& password, const uint8_t salt[16], unsigned log2_count) {
  hmac_sha256_ctx base;
  hmac_sha256_set_key(&base, password.size(), reinterpret_cast<const uint8_t*>(password.data()));
  // PBKDF2's one block: U1 from the salt and the block number 1, then U(n+1) = HMAC(U(n)); the
  // XOR of the U's after count rounds is the key, after 16 more the hash key, after 16 more
  // again the check value.
  uint8_t u[SHA256_DIGEST_SIZE];
  uint8_t sum[SHA256_DIGEST_SIZE];
  hmac_sha256_ctx ctx = base;
  const uint8_t block_number[4] = {0, 0, 0, 1};
  hmac_sha256_update(&ctx, 16, salt);
  hmac_sha256_update(&ctx, 4, block_number);
  hmac_sha256_digest(&ctx, sizeof u, u);
  std::memcpy(sum, u, sizeof sum);
  Rar5Keys keys;
  uint8_t* outputs[3] = {keys.key, keys.hash_key, nullptr};
  const uint32_t rounds[3] = {(uint32_t{1} << log2_count) - 1, 16, 16};
  uint8_t check_value[SHA256_DIGEST_SIZE];
  outputs[2] = check_value;
  for (int part = 0; part < 3; ++part) {
    for (uint32_t i = 0; i < rounds[part]; ++i) {
      ctx = base;
      hmac_sha256_update(&ctx, sizeof u, u);
      hmac_sha256_digest(&ctx, sizeof u, u);
      for (size_t k = 0; k < sizeof sum; ++k) sum[k] ^= u[k];
    }
    std::memcpy(outputs[part], sum, sizeof sum);
  }
  std::memset(keys.check, 0, sizeof keys.check);
  for (size_t i = 0; i < sizeof check_value; ++i) keys.check[i % 8] ^= check_value[i];
  return keys;
}

bool rar5_check_is_sound(const uint8_t stored[12]) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, 8, stored);
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  return std::memcmp(digest, stored + 8, 4) == 0;
}

uint32_t rar5_crc_mac(const uint8_t hash_key[32], uint32_t crc) {
  uint8_t bytes[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                      static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, 32, hash_key);
  hmac_sha256_update(&ctx, sizeof bytes, bytes);
  uint8_t digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  uint32_t mac = 0;
  for (size_t i = 0; i < sizeof digest; ++i)
    mac ^= static_cast<uint32_t>(digest[i]) << (8 * (i & 3));
  return mac;
}

void rar5_blake_mac(const uint8_t hash_key[32], uint8_t digest[32]) {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, 32, hash_key);
  hmac_sha256_update(&ctx, 32, digest);
  hmac_sha256_digest(&ctx, 32, digest);
}

namespace {

// An AES key set up for decryption: 128 bits (RAR 3.x) or 256 (RAR 5).
struct AesDecryption {
  explicit AesDecryption(const RarKey& key) : bits(key.bits) {
    if (bits == 128) {
      aes128_set_decrypt_key(&aes128, key.key);
    } else {
      aes256_set_decrypt_key(&aes256, key.key);
    }
  }
  // Whole blocks in place, as CBC from iv, which becomes the next block's IV.
  void cbc(uint8_t iv[16], uint8_t* data, size_t size) const {
    if (bits == 128) {
      cbc_decrypt(&aes128, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), 16, iv, size,
                  data, data);
    } else {
      cbc_decrypt(&aes256, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), 16, iv, size,
                  data, data);
    }
  }
  int bits;
  aes128_ctx aes128;
  aes256_ctx aes256;
};

}  // namespace

struct AesCbcSource::Context : AesDecryption {
  using AesDecryption::AesDecryption;
};

void aes_cbc_decrypt(const RarKey& key, uint8_t iv[16], uint8_t* data, size_t size) {
  AesDecryption(key).cbc(iv, data, size & ~size_t{15});
}

AesCbcSource::AesCbcSource(ByteSource& source, const RarKey& key)
    : BlockCipherSource(source), context_(std::make_unique<Context>(key)) {
  std::memcpy(iv_, key.iv, sizeof iv_);
}

AesCbcSource::~AesCbcSource() = default;

void AesCbcSource::decrypt(uint8_t* data, size_t size) { context_->cbc(iv_, data, size); }

bool BlockCipherSource::read(void* buf, size_t size, size_t* got, std::string* err) {
  auto* out = static_cast<uint8_t*>(buf);
  *got = 0;
  while (*got < size) {
    if (plain_pos_ == plain_fill_) {
      size_t fill = 0;
      if (!read_full(source_, plain_, sizeof plain_, &fill, err)) return false;
      size_t whole = fill & ~size_t{15};
      if (pads_last_block() && whole < fill) {
        whole += 16;
        std::memset(plain_ + fill, 0, whole - fill);
      } else {
        fill = whole;
      }
      if (fill == 0) break;
      decrypt(plain_, whole);
      plain_pos_ = 0;
      plain_fill_ = fill;
    }
    size_t n = std::min(size - *got, plain_fill_ - plain_pos_);
    std::memcpy(out + *got, plain_ + plain_pos_, n);
    plain_pos_ += n;
    *got += n;
    position_ += n;
  }
  return true;
}

bool BlockCipherSource::seek(uint64_t offset, std::string* err) {
  if (offset == position_) return true;
  *err = "an encrypted member is read from its start only";
  return false;
}

namespace {

// The table RAR 2.0's cipher starts from.
constexpr uint8_t kRar20Table[256] = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,  232, 1,   177,
    233, 14,  88,  219, 25,  223, 195, 244, 90,  87,  239, 153, 137, 255, 199, 147, 70,  92,  66,
    246, 13,  216, 40,  62,  29,  217, 230, 86,  6,   71,  24,  171, 196, 101, 113, 218, 123, 93,
    91,  163, 178, 202, 67,  44,  235, 107, 250, 75,  234, 49,  167, 125, 211, 83,  114, 157, 144,
    32,  193, 143, 36,  158, 124, 247, 187, 89,  214, 141, 47,  121, 228, 61,  130, 213, 194, 174,
    251, 97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245, 63,  11,  164, 200,
    31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,  207, 120, 189, 210, 8,
    226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,   122, 38,  155, 170, 69,  172, 252, 238,
    39,  134, 59,  128, 236, 27,  240, 80,  131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201,
    133, 74,  64,  20,  129, 224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180,
    58,  10,  118, 26,  102, 12,  50,  132, 22,  191, 136, 111, 162, 179, 45,  4,   148, 108, 161,
    56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241, 181, 190, 77,  225, 0,   46,  169, 186,
    68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,  116, 184, 160, 96,  109, 37,  30,
    106, 140, 104, 150, 5,   204, 117, 112, 84};

constexpr int kRar20Rounds = 32;

inline uint32_t rotl32(uint32_t v, unsigned n) { return v << n | v >> (32 - n); }

}  // namespace

Rar20Source::Rar20Source(ByteSource& source, const std::string& password)
    : BlockCipherSource(source) {
  const z_crc_t* crc = get_crc_table();
  keys_[0] = 0xD3A3B879;
  keys_[1] = 0x3F6D12F7;
  keys_[2] = 0x7515A235;
  keys_[3] = 0xA4E7F123;
  std::memcpy(table_, kRar20Table, sizeof table_);
  // The password, NUL-terminated and zero-padded to whole blocks, shuffles the table.
  std::string psw = password.substr(0, 127);
  size_t length = psw.size();
  psw.resize((length | 15) + 1, '\0');
  const auto* p = reinterpret_cast<const uint8_t*>(psw.data());
  for (uint32_t j = 0; j < 256; ++j) {
    for (size_t i = 0; i < length; i += 2) {
      uint32_t n1 = static_cast<uint8_t>(crc[(p[i] - j) & 0xFF]);
      uint32_t n2 = static_cast<uint8_t>(crc[(p[i + 1] + j) & 0xFF]);
      for (uint32_t k = 1; n1 != n2; n1 = (n1 + 1) & 0xFF, ++k) {
        std::swap(table_[n1], table_[(n1 + i + k) & 0xFF]);
      }
    }
  }
  for (size_t i = 0; i < length; i += 16) {
    crypt_block(reinterpret_cast<uint8_t*>(psw.data()) + i, false);
  }
}

void Rar20Source::decrypt(uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i += 16) crypt_block(data + i, true);
}

uint32_t Rar20Source::substitute(uint32_t t) const {
  return static_cast<uint32_t>(table_[t & 0xFF]) |
         static_cast<uint32_t>(table_[(t >> 8) & 0xFF]) << 8 |
         static_cast<uint32_t>(table_[(t >> 16) & 0xFF]) << 16 |
         static_cast<uint32_t>(table_[t >> 24]) << 24;
}

void Rar20Source::update_keys(const uint8_t* block) {
  const z_crc_t* crc = get_crc_table();
  for (int i = 0; i < 16; i += 4) {
    for (int j = 0; j < 4; ++j) keys_[j] ^= static_cast<uint32_t>(crc[block[i + j]]);
  }
}

void Rar20Source::crypt_block(uint8_t* block, bool decrypting) {
  uint8_t in[16];
  std::memcpy(in, block, 16);
  uint32_t a = get32(block) ^ keys_[0], b = get32(block + 4) ^ keys_[1];
  uint32_t c = get32(block + 8) ^ keys_[2], d = get32(block + 12) ^ keys_[3];
  for (int round = 0; round < kRar20Rounds; ++round) {
    int i = decrypting ? kRar20Rounds - 1 - round : round;
    uint32_t ta = a ^ substitute((c + rotl32(d, 11)) ^ keys_[i & 3]);
    uint32_t tb = b ^ substitute((d ^ rotl32(c, 17)) + keys_[i & 3]);
    a = c;
    b = d;
    c = ta;
    d = tb;
  }
  put32(block, c ^ keys_[0]);
  put32(block + 4, d ^ keys_[1]);
  put32(block + 8, a ^ keys_[2]);
  put32(block + 12, b ^ keys_[3]);
  // The keys change with the enciphered block.
  update_keys(decrypting ? in : block);
}
