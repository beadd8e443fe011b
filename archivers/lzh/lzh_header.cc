#include "archivers/lzh/lzh_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archivers/kit/little_endian.h"

namespace {

constexpr size_t kLevel2Base = 26;  // a level-2 header before its extended headers
constexpr size_t kLevel3Base = 32;
constexpr uint64_t kMaxHeaderBytes = 1 << 20;  // a level-3 or level-1 header beyond is damaged

bool read_exactly(ByteSource& source, uint64_t offset, uint8_t* buf, size_t size, size_t* got,
                  std::string* err) {
  *got = 0;
  if (offset > source.size()) return true;
  if (!source.seek(offset, err)) return false;
  return source.read(buf, size, got, err);
}

// Directories are kept apart with '/', '\' (DOS) or 0xFF (the directory header, Amiga); all
// become '/'. The Amiga's LHA puts the file's comment after a NUL.
std::string stored_path_text(const uint8_t* p, size_t size) {
  std::string text(reinterpret_cast<const char*>(p), size);
  text.resize(std::min(text.size(), text.find('\0')));
  for (char& c : text) {
    if (static_cast<uint8_t>(c) == 0xFF || c == '\\') c = '/';
  }
  return text;
}

// One extended header's contents (its type byte first, without its next-size field).
void apply_extension(const uint8_t* e, size_t size, LzhHeader* h) {
  if (size == 0) return;
  const uint8_t* data = e + 1;
  size_t n = size - 1;
  switch (e[0]) {
    case 0x01:
      h->name = stored_path_text(data, n);
      break;
    case 0x02:
      h->directory = stored_path_text(data, n);
      if (!h->directory.empty() && h->directory.back() != '/') {
        h->directory += '/';
      }
      break;
    case 0x42:
      if (n >= 16) {
        h->packed_size = get64(data);
        h->size = get64(data + 8);
      }
      break;
    case 0x50:
      if (n >= 2) {
        h->has_unix_mode = true;
        h->unix_mode = get16(data);
      }
      break;
    case 0x54:
      if (n >= 4) {
        h->has_unix_time = true;
        h->unix_time = get32(data);
      }
      break;
    default:  // CRC, comment, attributes, owners: nothing we restore
      break;
  }
}

// The chain of extended headers in a buffer: each is its size (the size field of `width`
// bytes closes the previous one), type, data and the next one's size.
bool apply_extensions(const uint8_t* p, size_t size, uint64_t first, int width, LzhHeader* h) {
  uint64_t next = first;
  size_t at = 0;
  while (next != 0) {
    if (next < static_cast<uint64_t>(width) + 1 || next > size - at) return false;
    size_t length = static_cast<size_t>(next);
    apply_extension(p + at, length - width, h);
    next = width == 2 ? get16(p + at + length - 2) : get32(p + at + length - 4);
    at += length;
  }
  return true;
}

bool method_name(const uint8_t* p) {
  if (p[0] != '-' || p[4] != '-') return false;
  return (p[1] == 'l' && (p[2] == 'h' || p[2] == 'z')) || (p[1] == 'p' && p[2] == 'm');
}

uint8_t checksum(const uint8_t* p, size_t size) {
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) sum += p[i];
  return static_cast<uint8_t>(sum);
}

bool damaged(const std::string& why, uint64_t offset, std::string* err) {
  *err = why + " (header at offset " + std::to_string(offset) + ")";
  return false;
}

bool read_level01(ByteSource& source, uint64_t offset, const uint8_t* first, LzhHeader* h,
                  std::string* err) {
  size_t total = size_t{first[0]} + 2;
  uint8_t b[257];
  size_t got;
  if (!read_exactly(source, offset, b, total, &got, err)) return false;
  if (got < total) return damaged("the archive ends inside a member header", offset, err);
  if (checksum(b + 2, total - 2) != b[1]) return damaged("header checksum error", offset, err);
  size_t name_length = b[21];
  // LHarc for CP/M ends its level-0 header with the name: the data's CRC is left out.
  h->has_crc = !(h->level == 0 && 22 + name_length == total);
  const size_t crc_size = h->has_crc ? 2 : 0;
  if (22 + name_length + crc_size > total)
    return damaged("the member name overruns its header", offset, err);
  h->packed_size = get32(b + 7);
  h->size = get32(b + 11);
  h->has_dos_time = true;
  h->dos_time = get16(b + 15);
  h->dos_date = get16(b + 17);
  h->name = stored_path_text(b + 22, name_length);
  if (h->has_crc) h->crc = get16(b + 22 + name_length);
  size_t rest = 22 + name_length + crc_size;  // after the data's CRC
  h->data_offset = offset + total;
  if (h->level == 0) {
    // LHa for Unix's extension: 'U', a version byte, the mtime and the mode.
    if (total > rest) h->os_id = b[rest];
    if (total >= rest + 8 && b[rest] == 'U') {
      h->has_unix_time = true;
      h->unix_time = get32(b + rest + 2);
      h->has_unix_mode = true;
      h->unix_mode = get16(b + rest + 6);
    }
    return true;
  }
  if (total < rest + 3) return damaged("the level-1 header is too short", offset, err);
  h->os_id = b[rest];
  // The extended headers follow, their bytes counted in the packed size.
  uint64_t next = get16(b + total - 2);
  uint64_t at = offset + total;
  uint64_t extensions = 0;
  std::vector<uint8_t> e;
  while (next != 0) {
    extensions += next;
    if (next < 3 || extensions > h->packed_size || extensions > kMaxHeaderBytes) {
      return damaged("the extended headers overrun the member", offset, err);
    }
    e.resize(static_cast<size_t>(next));
    if (!read_exactly(source, at, e.data(), e.size(), &got, err)) return false;
    if (got < e.size()) return damaged("the archive ends inside a member header", offset, err);
    apply_extension(e.data(), e.size() - 2, h);
    at += next;
    next = get16(e.data() + e.size() - 2);
  }
  h->data_offset = at;
  if (extensions > h->packed_size)
    return damaged("the extended headers overrun the member", offset, err);
  h->packed_size -= extensions;
  return true;
}

bool read_level23(ByteSource& source, uint64_t offset, const uint8_t* first, LzhHeader* h,
                  std::string* err) {
  int width = h->level == 2 ? 2 : 4;
  size_t base = h->level == 2 ? kLevel2Base : kLevel3Base;
  uint64_t total = h->level == 2 ? get16(first) : get32(first + 24);
  if (h->level == 3 && get16(first) != 4) return damaged("unknown level-3 header", offset, err);
  if (total < base || total > kMaxHeaderBytes) return damaged("bad header size", offset, err);
  std::vector<uint8_t> b(static_cast<size_t>(total));
  size_t got;
  if (!read_exactly(source, offset, b.data(), b.size(), &got, err)) return false;
  if (got < b.size()) return damaged("the archive ends inside a member header", offset, err);
  h->packed_size = get32(&b[7]);
  h->size = get32(&b[11]);
  h->has_unix_time = true;
  h->unix_time = get32(&b[15]);
  h->crc = get16(&b[21]);
  h->os_id = b[23];
  uint64_t next = width == 2 ? get16(&b[24]) : get32(&b[28]);
  if (!apply_extensions(b.data() + base, b.size() - base, next, width, h)) {
    // LHA for OS-9/68k gives a level-2 header's size without its own two bytes.
    if (h->os_id != 'K' || h->level != 2) {
      return damaged("the extended headers overrun the header", offset, err);
    }
    total += 2;
    b.resize(static_cast<size_t>(total));
    if (!read_exactly(source, offset, b.data(), b.size(), &got, err)) return false;
    if (got < b.size()) return damaged("the archive ends inside a member header", offset, err);
    if (!apply_extensions(b.data() + base, b.size() - base, next, width, h)) {
      return damaged("the extended headers overrun the header", offset, err);
    }
  }
  h->data_offset = offset + total;
  return true;
}

}  // namespace

bool looks_like_lzh_header(const uint8_t* p, size_t size) {
  if (size < 22 || !method_name(p + 2) || p[20] > 3) return false;
  if (p[20] <= 1) {
    size_t total = size_t{p[0]} + 2;
    return p[0] >= 22 && (total > size || checksum(p + 2, total - 2) == p[1]);
  }
  if (p[20] == 2) return get16(p) >= kLevel2Base;
  return get16(p) == 4;
}

HeaderStatus read_lzh_header(ByteSource& source, uint64_t offset, LzhHeader* header,
                             std::string* err) {
  *header = LzhHeader{};
  uint8_t first[kLevel3Base];
  size_t got;
  if (!read_exactly(source, offset, first, sizeof first, &got, err)) return HeaderStatus::damaged;
  if (got == 0) return HeaderStatus::no_end;
  if (first[0] == 0) return HeaderStatus::end;
  if (got < 22) {
    damaged("the archive ends inside a member header", offset, err);
    return HeaderStatus::damaged;
  }
  if (!method_name(first + 2)) {
    damaged("no member header", offset, err);
    return HeaderStatus::damaged;
  }
  header->method.assign(reinterpret_cast<const char*>(first + 2), 5);
  header->level = first[20];
  bool ok;
  if (header->level <= 1) {
    ok = read_level01(source, offset, first, header, err);
  } else if (header->level <= 3) {
    ok = got >= kLevel3Base || header->level == 2
             ? read_level23(source, offset, first, header, err)
             : damaged("the archive ends inside a member header", offset, err);
  } else {
    ok = damaged("unknown header level " + std::to_string(header->level), offset, err);
  }
  return ok ? HeaderStatus::member : HeaderStatus::damaged;
}
