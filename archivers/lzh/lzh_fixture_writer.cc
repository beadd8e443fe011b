#include "archivers/lzh/lzh_fixture_writer.h"

#include "archivers/kit/little_endian.h"

namespace {

std::string with_checksum(const std::string& h) {
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  return std::string{static_cast<char>(h.size()), static_cast<char>(sum & 0xFF)} + h;
}

}  // namespace

uint16_t test_crc16(const std::string& data, uint16_t crc) {
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

std::string test_member_header(const TestMember& m, uint64_t packed_size) {
  uint64_t size = m.size.value_or(m.data.size());
  uint16_t crc = m.crc.value_or(test_crc16(m.data));
  // Extended headers, each its type and data; chained, each is followed by the next one's
  // size, and the base header ends with the first one's.
  std::vector<std::string> exts;
  if (m.level == 2) exts.push_back("\x01" + m.name);
  if (!m.directory.empty()) exts.push_back("\x02" + m.directory);
  if (m.unix_mode) {
    std::string e = "\x50";
    append16(&e, *m.unix_mode);
    exts.push_back(e);
  }
  if (m.sizes_64bit) {
    std::string e = "\x42";
    append32(&e, packed_size & 0xFFFFFFFF);
    append32(&e, packed_size >> 32);
    append32(&e, size & 0xFFFFFFFF);
    append32(&e, size >> 32);
    exts.push_back(e);
  }
  exts.insert(exts.end(), m.extensions.begin(), m.extensions.end());
  std::string chain;
  for (size_t i = 1; i <= exts.size(); ++i) {
    chain += exts[i - 1];
    append16(&chain, i < exts.size() ? exts[i].size() + 2 : 0);
  }
  uint64_t first = exts.empty() ? 0 : exts[0].size() + 2;

  std::string h = m.method;
  append32(&h, m.sizes_64bit ? 0 : m.level == 1 ? packed_size + chain.size() : packed_size);
  append32(&h, m.sizes_64bit ? 0 : size);
  append32(&h, m.time);
  h.push_back(0x20);
  h.push_back(static_cast<char>(m.level));
  if (m.level == 0) {
    h.push_back(static_cast<char>(m.name.size()));
    h += m.name;
    append16(&h, crc);
    return with_checksum(h);
  }
  if (m.level == 1) {
    h.push_back(static_cast<char>(m.name.size()));
    h += m.name;
    append16(&h, crc);
    h.push_back(static_cast<char>(m.os_id));
    append16(&h, first);
    return with_checksum(h) + chain;
  }
  append16(&h, crc);
  h.push_back(static_cast<char>(m.os_id));
  append16(&h, first);
  std::string total;
  append16(&total, h.size() + chain.size() + 2);
  return total + h + chain;
}

std::string test_member(const TestMember& member) {
  return test_member_header(member, member.data.size()) + member.data;
}
