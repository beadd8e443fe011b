#include "archivers/zip/zip_directory.h"

#include <algorithm>
#include <cstring>

#include "archivers/kit/crc32.h"
#include "archivers/kit/little_endian.h"

namespace {

constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kMaxComment = 65535;
constexpr size_t kChunk = 64 * 1024;

// The fields a central and a local header share, in the same order: flags, method, DOS time
// and date, CRC and both sizes.
void read_shared_fields(const uint8_t* p, ZipEntry* entry) {
  entry->flags = get16(p);
  entry->method = get16(p + 2);
  entry->dos_time = get16(p + 4);
  entry->dos_date = get16(p + 6);
  entry->crc = get32(p + 8);
  entry->compressed_size = get32(p + 12);
  entry->size = get32(p + 16);
}

bool signature(const uint8_t* p, uint8_t a, uint8_t b) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

// Reads exactly size bytes at offset; false when the archive ends first.
bool read_at(ByteSource& source, uint64_t offset, uint8_t* buf, size_t size) {
  std::string err;
  if (offset > source.size() || !source.seek(offset, &err)) return false;
  size_t got = 0;
  return read_full(source, buf, size, &got, &err) && got == size;
}

bool has_signature_at(ByteSource& source, uint64_t offset, uint8_t a, uint8_t b) {
  uint8_t sig[4];
  return read_at(source, offset, sig, 4) && signature(sig, a, b);
}

// MS-DOS's code page 437 above 127: the names of archives made on DOS, OS/2 and Windows
// without the UTF-8 flag.
const char* const kCp437[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};

bool dos_host(uint8_t host) { return host == 0 || host == 6 || host == 11 || host == 14; }

std::string dos_name(const uint8_t* p, size_t n) {
  std::string name;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) {
      name += static_cast<char>(p[i]);
    } else {
      name += kCp437[p[i] - 0x80];
    }
  }
  return name;
}

// The extra fields this reader uses. The ZIP64 field holds, in order, only the values whose
// header field is saturated; a local header's holds both sizes whenever either is.
void read_extra(const uint8_t* p, size_t n, const uint8_t* name, size_t name_size, bool local,
                ZipEntry* entry) {
  const bool wide_size = entry->size == 0xFFFFFFFF;
  const bool wide_compressed = entry->compressed_size == 0xFFFFFFFF;
  const bool wide_offset = !local && entry->local_offset == 0xFFFFFFFF;
  bool have_unix_time = false;
  while (n >= 4) {
    const uint16_t id = get16(p);
    const size_t length = std::min<size_t>(get16(p + 2), n - 4);
    const uint8_t* data = p + 4;
    if (id == 0x0001) {
      size_t at = 0;
      auto take = [&](bool wide, uint64_t* value) {
        if (!wide || at + 8 > length) return;
        *value = get64(data + at);
        at += 8;
      };
      take(wide_size || (local && wide_compressed), &entry->size);
      take(wide_compressed || (local && wide_size), &entry->compressed_size);
      take(wide_offset, &entry->local_offset);
    } else if (id == 0x7075 && length >= 5 && data[0] == 1) {
      // The Unicode path counts only while it belongs to the name beside it.
      if (get32(data + 1) == crc32_update(0, name, name_size)) {
        entry->name.assign(reinterpret_cast<const char*>(data + 5), length - 5);
        entry->utf8 = true;
      }
    } else if (id == 0x5455 && length >= 5 && (data[0] & 1)) {
      entry->has_unix_time = true;
      entry->unix_time = static_cast<int32_t>(get32(data + 1));
      have_unix_time = true;
    } else if (id == 0x000a && length >= 32 && !have_unix_time && get16(data + 4) == 1 &&
               get16(data + 6) >= 24) {
      // 100 ns units since 1601.
      const uint64_t filetime = get64(data + 8);
      entry->has_unix_time = true;
      entry->unix_time = static_cast<int64_t>(filetime / 10000000) - 11644473600;
    } else if (id == 0x9901 && length >= 7 && data[2] == 'A' && data[3] == 'E') {
      entry->aes_version = get16(data);
      entry->aes_strength = data[4];
      entry->aes_method = get16(data + 5);
    }
    p += 4 + length;
    n -= 4 + length;
  }
}

void set_name(const uint8_t* p, size_t n, ZipEntry* entry) {
  entry->stored_name.assign(reinterpret_cast<const char*>(p), n);
  entry->utf8 = (entry->flags & kFlagUtf8) != 0;
  if (entry->utf8 || !dos_host(entry->host)) {
    entry->name.assign(reinterpret_cast<const char*>(p), n);
  } else {
    entry->name = dos_name(p, n);
  }
}

// Reads the end record at offset into *layout when it points at a central directory.
bool layout_from_end_record(ByteSource& source, uint64_t at, const uint8_t* record,
                            ZipLayout* layout) {
  uint64_t entries = get16(record + 10);
  uint64_t size = get32(record + 12);
  uint64_t offset = get32(record + 16);
  uint64_t directory_end = at;
  uint8_t locator[kZip64LocatorSize];
  if (at >= kZip64LocatorSize && read_at(source, at - kZip64LocatorSize, locator, sizeof locator) &&
      signature(locator, 6, 7)) {
    // The ZIP64 record stands where the locator says, or, in front of data of another
    // kind, just before the locator.
    uint8_t zip64[kZip64EndSize];
    const uint64_t stated = get64(locator + 8);
    const uint64_t before = at - kZip64LocatorSize - kZip64EndSize;
    uint64_t where = stated;
    if (!read_at(source, where, zip64, sizeof zip64) || !signature(zip64, 6, 6)) {
      where = before;
      if (at < kZip64LocatorSize + kZip64EndSize || !read_at(source, where, zip64, sizeof zip64) ||
          !signature(zip64, 6, 6)) {
        return false;
      }
    }
    entries = get64(zip64 + 32);
    size = get64(zip64 + 40);
    offset = get64(zip64 + 48);
    directory_end = where;
    layout->zip64 = true;
  }
  layout->entries = entries;
  if (size > directory_end) return false;
  const uint64_t start = directory_end - size;
  layout->directory_size = size;
  // Where the directory really is tells how far the whole archive moved. The offsets are
  // anyone's numbers: the difference is taken modulo 2^64, as they are added back.
  if ((entries == 0 && size == 0) || has_signature_at(source, start, 1, 2)) {
    layout->directory_start = start;
    layout->shift = static_cast<int64_t>(start - offset);
    return true;
  }
  if (offset + size <= source.size() && has_signature_at(source, offset, 1, 2)) {
    layout->directory_start = offset;
    layout->shift = 0;
    return true;
  }
  return false;
}

}  // namespace

bool find_end_record(ByteSource& source, ZipLayout* layout) {
  const uint64_t file_size = source.size();
  if (file_size < kEndSize) return false;
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(file_size, kMaxComment + kEndSize));
  const uint64_t base = file_size - tail;
  std::vector<uint8_t> buf(tail);
  if (!read_at(source, base, buf.data(), tail)) return false;
  for (size_t i = tail - kEndSize + 1; i-- > 0;) {
    if (!signature(buf.data() + i, 5, 6)) continue;
    if (layout_from_end_record(source, base + i, buf.data() + i, layout)) return true;
  }
  return false;
}

bool CentralDirectory::fill(size_t want, std::string* err) {
  if (next_ >= buffer_start_ && next_ + want <= buffer_start_ + buffer_.size()) return true;
  if (end_ - next_ < want) {
    *err = "the central directory is cut short at offset " + std::to_string(next_);
    return false;
  }
  const size_t size = static_cast<size_t>(std::min<uint64_t>(end_ - next_, std::max(want, kChunk)));
  buffer_.resize(size);
  buffer_start_ = next_;
  if (!read_at(source_, next_, buffer_.data(), size)) {
    buffer_.clear();
    *err = "cannot read the central directory at offset " + std::to_string(next_);
    return false;
  }
  return true;
}

bool CentralDirectory::next(ZipEntry* entry, std::string* err) {
  err->clear();
  if (next_ >= end_) return false;
  if (!fill(kCentralSize, err)) return false;
  const uint8_t* p = buffer_.data() + (next_ - buffer_start_);
  if (!signature(p, 1, 2)) {
    *err = "no central directory entry at offset " + std::to_string(next_);
    return false;
  }
  const size_t name_size = get16(p + 28);
  const size_t extra_size = get16(p + 30);
  const size_t total = kCentralSize + name_size + extra_size + get16(p + 32);
  if (!fill(total, err)) return false;
  p = buffer_.data() + (next_ - buffer_start_);
  *entry = ZipEntry{};
  entry->host = p[5];
  read_shared_fields(p + 8, entry);
  entry->external_attributes = get32(p + 38);
  entry->local_offset = get32(p + 42);
  const uint8_t* name = p + kCentralSize;
  set_name(name, name_size, entry);
  read_extra(name + name_size, extra_size, name, name_size, false, entry);
  next_ += total;
  return true;
}

namespace {

// A writer without ZIP64 that counts past 65535 entries keeps the count's low 16 bits, or
// 65535.
bool counts_agree(const ZipLayout& layout, uint64_t found) {
  if (found == layout.entries) return true;
  return !layout.zip64 && found > 0xFFFF &&
         (layout.entries == 0xFFFF || layout.entries == (found & 0xFFFF));
}

// Where a member's local header and data lie, at the least: its header with the name the
// directory gives and the compressed data, without the extra field or a descriptor.
struct Span {
  uint64_t start;
  uint64_t end;
};

// Beyond this many members out of order, there is no memory to sort them for the overlap
// check, and the archive is refused.
constexpr size_t kMaxSortedSpans = size_t{1} << 20;

Span span_of(const ZipEntry& entry, const ZipLayout& layout) {
  const uint64_t start = entry.local_offset + static_cast<uint64_t>(layout.shift);
  const uint64_t length = kLocalSize + entry.stored_name.size() + entry.compressed_size;
  return Span{start, length > UINT64_MAX - start ? UINT64_MAX : start + length};
}

}  // namespace

DirectoryCheck check_central_directory(ByteSource& source, const ZipLayout& layout) {
  DirectoryCheck check;
  uint64_t found = 0;
  // While the members come in the archive's order, each need only keep clear of the one
  // before it; members in another order are sorted first.
  bool in_order = true;
  bool overlap = false;
  Span last{0, 0};
  CentralDirectory directory(source, layout);
  ZipEntry entry;
  std::string err;
  // Only members whose local header is where the directory says take part: the others cannot
  // be read, and a wrong offset is damage, not a bomb.
  uint64_t placed = 0;
  while (directory.next(&entry, &err)) {
    ++found;
    const Span span = span_of(entry, layout);
    if (!has_signature_at(source, span.start, 3, 4)) {
      check.local_headers = false;
      continue;
    }
    if (placed > 0 && span.start < last.start) {
      in_order = false;
    } else if (placed > 0 && span.start < last.end) {
      overlap = true;
    }
    last = span;
    ++placed;
  }
  if (!err.empty()) return check;
  check.sound = true;
  if (!counts_agree(layout, found)) {
    check.refusal = "its end record counts " + std::to_string(layout.entries) +
                    " members, but its central directory lists " + std::to_string(found);
    return check;
  }
  if (!in_order && !overlap) {
    if (placed > kMaxSortedSpans) {
      check.refusal =
          "its central directory lists too many members out of order to check that they do "
          "not overlap";
      return check;
    }
    std::vector<Span> spans;
    spans.reserve(static_cast<size_t>(placed));
    CentralDirectory again(source, layout);
    while (again.next(&entry, &err)) {
      const Span span = span_of(entry, layout);
      if (has_signature_at(source, span.start, 3, 4)) spans.push_back(span);
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    for (size_t i = 1; i < spans.size() && !overlap; ++i) {
      overlap = spans[i].start < spans[i - 1].end;
    }
  }
  if (overlap) {
    check.refusal =
        "its members' data overlap, as in a zip bomb: more than one entry of the central "
        "directory stands for the same bytes";
  }
  return check;
}

bool local_headers_agree(ByteSource& source, const ZipLayout& layout) {
  CentralDirectory directory(source, layout);
  LocalHeaderScan scan(source);
  ZipEntry listed, found;
  std::string err;
  while (directory.next(&listed, &err)) {
    if (!scan.next(&found, &err) || found.stored_name != listed.stored_name ||
        found.crc != listed.crc || found.size != listed.size ||
        found.compressed_size != listed.compressed_size) {
      return false;
    }
  }
  return err.empty() && !scan.next(&found, &err) && err.empty();
}

bool LocalHeaderScan::next(ZipEntry* entry, std::string* err) {
  err->clear();
  uint8_t head[kLocalSize];
  if (!started_) {
    // The first local header, past whatever stands in front.
    started_ = true;
    std::vector<uint8_t> buf(kChunk + 3);
    uint64_t at = 0;
    for (;;) {
      const uint64_t left = source_.size() - std::min(source_.size(), at);
      if (left < 4) return false;
      const size_t size = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
      if (!read_at(source_, at, buf.data(), size)) return false;
      const uint8_t* found = nullptr;
      for (size_t i = 0; i + 4 <= size && found == nullptr; ++i) {
        if (signature(buf.data() + i, 3, 4)) found = buf.data() + i;
      }
      if (found != nullptr) {
        next_ = at + static_cast<uint64_t>(found - buf.data());
        break;
      }
      at += size - 3;
    }
  }
  if (next_ + 4 > source_.size()) return false;
  if (!read_at(source_, next_, head, 4)) return false;
  if (signature(head, 7, 8)) {
    // A data descriptor left behind the previous member: the next header follows within it.
    uint8_t descriptor[28];
    size_t size =
        static_cast<size_t>(std::min<uint64_t>(sizeof descriptor, source_.size() - next_));
    if (!read_at(source_, next_, descriptor, size)) return false;
    size_t skip = 4;
    while (skip + 4 <= size && !signature(descriptor + skip, 3, 4) &&
           !signature(descriptor + skip, 1, 2) && !signature(descriptor + skip, 5, 6)) {
      ++skip;
    }
    next_ += skip;
    if (!read_at(source_, next_, head, 4)) return false;
  }
  if (signature(head, 1, 2) || signature(head, 5, 6) || signature(head, 6, 6)) {
    met_directory_ = true;
    return false;
  }
  if (!signature(head, 3, 4) || !read_at(source_, next_, head, kLocalSize)) {
    *err = "no member header at offset " + std::to_string(next_);
    return false;
  }
  *entry = ZipEntry{};
  // A local header does not say which system made it: a name without the UTF-8 flag is kept
  // as its bytes.
  entry->host = kHostUnknown;
  read_shared_fields(head + 6, entry);
  entry->local_offset = next_;
  const size_t name_size = get16(head + 26);
  const size_t extra_size = get16(head + 28);
  std::vector<uint8_t> rest(name_size + extra_size);
  if (!read_at(source_, next_ + kLocalSize, rest.data(), rest.size())) {
    *err = "the archive ends inside the member header at offset " + std::to_string(next_);
    return false;
  }
  set_name(rest.data(), name_size, entry);
  read_extra(rest.data() + name_size, extra_size, rest.data(), name_size, true, entry);
  const uint64_t data_start = next_ + kLocalSize + rest.size();
  if (entry->flags & kFlagDescriptor) return find_descriptor(data_start, entry, err);
  // A size past the archive's end leaves no next member; the scan always moves forward.
  next_ = entry->compressed_size <= source_.size() - std::min(source_.size(), data_start)
              ? data_start + entry->compressed_size
              : source_.size();
  return true;
}

// A member written as a stream has its sizes after its data: the descriptor is the first one
// whose compressed size is the distance from the data's start, with or without its signature.
bool LocalHeaderScan::find_descriptor(uint64_t data_start, ZipEntry* entry, std::string* err) {
  std::vector<uint8_t> buf(kChunk + 28);
  uint64_t at = data_start;
  while (at < source_.size()) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(source_.size() - at, buf.size()));
    if (size < 12 || !read_at(source_, at, buf.data(), size)) break;
    // Places near the buffer's end are looked at again from the next one.
    const bool last = size < buf.size();
    const size_t limit = last ? size : size - 27;
    for (size_t i = 0; i < limit && i + 12 <= size; ++i) {
      const uint8_t* p = buf.data() + i;
      const uint64_t distance = at + i - data_start;
      // A header j bytes on from p.
      auto header_at = [&](size_t j) {
        return i + j + 4 <= size &&
               (signature(p + j, 3, 4) || signature(p + j, 1, 2) || signature(p + j, 5, 6));
      };
      size_t length = 0;
      // A ZIP64 descriptor's low 32 bits of the compressed size read like a short one's: the
      // long form counts where a header follows it.
      const bool wide = signature(p, 7, 8) && i + 24 <= size && get64(p + 8) == distance;
      if (signature(p, 7, 8) && i + 16 <= size && get32(p + 8) == distance &&
          !(wide && header_at(24))) {
        entry->crc = get32(p + 4);
        entry->compressed_size = distance;
        entry->size = get32(p + 12);
        length = 16;
      } else if (wide) {
        entry->crc = get32(p + 4);
        entry->compressed_size = distance;
        entry->size = get64(p + 16);
        length = 24;
      } else if (get32(p + 4) == distance && header_at(12)) {
        entry->crc = get32(p);
        entry->compressed_size = distance;
        entry->size = get32(p + 8);
        length = 12;
      }
      if (length != 0) {
        next_ = at + i + length;
        return true;
      }
    }
    if (last) break;
    at += limit;
  }
  *err = "the member at offset " + std::to_string(entry->local_offset) + " has no data descriptor";
  return false;
}

bool local_data_start(ByteSource& source, uint64_t offset, uint64_t* data_start,
                      std::string* stored_name, std::string* err) {
  uint8_t head[kLocalSize];
  if (!read_at(source, offset, head, sizeof head) || !signature(head, 3, 4)) {
    *err = "no member header at offset " + std::to_string(offset) +
           " where the central directory "
           "puts it";
    return false;
  }
  stored_name->resize(get16(head + 26));
  if (!read_at(source, offset + kLocalSize, reinterpret_cast<uint8_t*>(stored_name->data()),
               stored_name->size())) {
    *err = "the archive ends inside the member header at offset " + std::to_string(offset);
    return false;
  }
  *data_start = offset + kLocalSize + get16(head + 26) + get16(head + 28);
  return true;
}
