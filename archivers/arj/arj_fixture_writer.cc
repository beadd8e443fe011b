#include "archivers/arj/arj_fixture_writer.h"

#include <cstring>

#include "archivers/kit/crc32.h"
#include "archivers/kit/little_endian.h"

namespace {

uint32_t crc_of(const std::string& s) {
  return crc32_update(0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string header_block(const std::string& basic, const std::string& extended) {
  std::string out = "\x60\xEA";
  append16(&out, static_cast<uint32_t>(basic.size()));
  out += basic;
  append32(&out, crc_of(basic));
  if (!extended.empty()) {
    append16(&out, static_cast<uint32_t>(extended.size()));
    out += extended;
    append32(&out, crc_of(extended));
  }
  append16(&out, 0);
  return out;
}

}  // namespace

std::string raw_archive(const std::vector<RawMember>& members) {
  std::string main;
  main += '\x22';
  main += "\x0b\x01";
  main += '\0';    // host OS
  main += '\0';    // flags
  main += '\0';    // security version
  main += '\x02';  // file type: main header
  main += '\0';
  main.append(34 - 8, '\0');
  main += std::string("raw.arj") + '\0' + '\0';
  std::string out = header_block(main, "");
  for (const auto& m : members) {
    std::string basic;
    basic += '\x1e';
    basic += "\x0b\x01";
    basic += static_cast<char>(m.host_os);
    basic += static_cast<char>(m.flags);
    basic += static_cast<char>(m.method);
    basic += static_cast<char>(m.file_type);
    basic += '\0';
    append32(&basic, m.stamp);
    append32(&basic, static_cast<uint32_t>(m.data.size()));
    append32(&basic, static_cast<uint32_t>(m.data.size()));
    append32(&basic, crc_of(m.data));
    append16(&basic, 0);
    append16(&basic, 0);
    append16(&basic, 0);
    basic += m.name + '\0' + '\0';
    out += header_block(basic, m.extended) + m.data;
  }
  out += "\x60\xEA";
  append16(&out, 0);
  return out;
}

std::vector<size_t> header_offsets(const std::string& archive) {
  std::vector<size_t> offsets;
  size_t at = 0;
  while (at + 4 <= archive.size()) {
    offsets.push_back(at);
    size_t size = static_cast<uint8_t>(archive[at + 2]) | static_cast<uint8_t>(archive[at + 3])
                                                              << 8;
    if (size == 0) break;
    uint32_t packed = 0;
    if (offsets.size() > 1) {
      std::memcpy(&packed, archive.data() + at + 4 + 12, 4);
    }
    at += 4 + size + 4;
    for (;;) {
      size_t ext = static_cast<uint8_t>(archive[at]) | static_cast<uint8_t>(archive[at + 1]) << 8;
      at += 2;
      if (ext == 0) break;
      at += ext + 4;
    }
    at += packed;
  }
  return offsets;
}
