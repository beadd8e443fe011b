/*
 * Finds the later volumes of a multi-volume archive by building the next name in sequence and
 * looking into that file. The extension picks ARJ or RAR. Either way the first file's header must
 * mark a set before other names are tried, and each candidate's header is checked before its name
 * joins the list. Nothing is kept between calls, and files are only read.
 */
#include "unpacker/volumes.h"

#include <cstdint>

#include "common/dos_path.h"

namespace {

// A name in a directory (empty for the current one).
std::string in_directory(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  // "C:\" already ends in a backslash and gets no second one; "C:\GAMES" gets one.
  return std::string(directory).append(directory.ends_with('\\') ? "" : "\\").append(name);
}

// The first bytes of a regular file; empty when it cannot be read.
std::string head_of(DosFiles& files, std::string_view directory, const std::string& name) {
  std::string err;
  std::unique_ptr<DosFile> file =
      files.open_file(in_directory(directory, name), DosOpenMode::read, &err);
  // A missing file thus looks like one with no known header, which ends the ARJ loop.
  if (!file) return "";
  std::string head(64, '\0');
  size_t got = 0;
  size_t at = 0;
  // A read may return fewer bytes than asked for, so it repeats until 64 are in, the file ends or
  // a read fails; what came before a failure is kept.
  while (at < head.size() && file->read(head.data() + at, head.size() - at, &got, &err) &&
         got > 0) {
    at += got;
  }
  head.resize(at);
  return head;
}

bool ends_with_folded(std::string_view name, std::string_view end) {
  // The length test comes first because the subtraction would wrap around for a shorter name.
  return name.size() >= end.size() && dos_names_equal(name.substr(name.size() - end.size()), end);
}

// Pads but never cuts: 7 in width 2 gives "07", 100 in width 2 gives "100".
std::string digits(int number, size_t width) {
  std::string text = std::to_string(number);
  while (text.size() < width) text.insert(0, 1, '0');
  return text;
}

// ARJ: the main header's flags say whether the set goes on in another volume.
enum class ArjVolume { none, last, more };
ArjVolume arj_volume(const std::string& head) {
  // Byte 10 is the highest one read, hence at least 11 bytes.
  if (head.size() < 11 || static_cast<uint8_t>(head[0]) != 0x60 ||
      static_cast<uint8_t>(head[1]) != 0xEA || head[10] != 2) {
    return ArjVolume::none;
  }
  return (static_cast<uint8_t>(head[8]) & 0x04) != 0 ? ArjVolume::more : ArjVolume::last;
}

VolumeSet arj_set(DosFiles& files, std::string_view directory, std::string_view name) {
  VolumeSet set;
  // A single archive or the last volume of a set leaves here with no later volumes, still
  // complete.
  if (arj_volume(head_of(files, directory, std::string(name))) != ArjVolume::more) return set;
  std::string base(name.substr(0, name.size() - 3));  // "NAME."
  char letter = name[name.size() - 3];
  for (int number = 1;; ++number) {
    // With NAME.ARJ the names run NAME.A01 to NAME.A99, then NAME.100; the letter keeps the case
    // of the first name.
    std::string next = number < 100 ? base + letter + digits(number, 2) : base + digits(number, 3);
    ArjVolume volume = arj_volume(head_of(files, directory, next));
    // The volume before announced another, so a missing or foreign file here means a gap. The
    // volumes found so far stay in the list.
    if (volume == ArjVolume::none || number > 999) {
      set.complete = false;
      return set;
    }
    set.later.push_back(next);
    if (volume == ArjVolume::last) return set;
  }
}

// RAR: whether the header marks a volume, and the volume's number when it gives one (RAR 5
// gives it in every volume but the first).
struct RarHeader {
  bool volume = false;
  bool numbered = false;
  // Meaningful only when numbered is set.
  uint64_t number = 0;
};

// Seven bits a byte, lowest first, the high bit meaning more follow: 0x81 0x01 gives 1 + (1 << 7)
// = 129. Moves *at past the number; false when the bytes run out or the tenth still has its high
// bit set.
bool read_vint(const std::string& head, size_t* at, uint64_t* value) {
  *value = 0;
  for (int shift = 0; *at < head.size() && shift < 64; shift += 7) {
    uint8_t byte = static_cast<uint8_t>(head[(*at)++]);
    *value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

bool rar_header(const std::string& head, RarHeader* h) {
  // The lengths are given because the markers end in a zero byte, which a plain C string would
  // drop; the shorter marker would then match RAR 5 files too.
  static const std::string rar4("Rar!\x1a\x07\x00", 7);
  static const std::string rar5("Rar!\x1a\x07\x01\x00", 8);
  if (head.compare(0, rar4.size(), rar4) == 0 && head.size() >= 12) {
    if (static_cast<uint8_t>(head[9]) != 0x73) return false;  // the main header
    h->volume = (static_cast<uint8_t>(head[10]) & 0x01) != 0;
    return true;
  }
  if (head.compare(0, rar5.size(), rar5) != 0) return false;
  size_t at = 8 + 4;  // past the header's CRC
  uint64_t size, type, flags, skipped, archive_flags;
  if (!read_vint(head, &at, &size) || !read_vint(head, &at, &type) || type != 1 ||
      !read_vint(head, &at, &flags)) {
    return false;
  }
  // The optional sizes must be read, though unused, so that the archive flags are found at the
  // right place.
  if ((flags & 0x01) && !read_vint(head, &at, &skipped)) return false;  // extra area size
  if ((flags & 0x02) && !read_vint(head, &at, &skipped)) return false;  // data size
  if (!read_vint(head, &at, &archive_flags)) return false;
  h->volume = (archive_flags & 0x01) != 0;
  h->numbered = (archive_flags & 0x02) != 0;
  return !h->numbered || read_vint(head, &at, &h->number);
}

VolumeSet rar_set(DosFiles& files, std::string_view directory, std::string_view name) {
  VolumeSet set;
  RarHeader first;
  // A RAR 5 volume that carries a number is not the first, so it starts no set.
  if (!rar_header(head_of(files, directory, std::string(name)), &first) || !first.volume ||
      first.numbered) {
    return set;
  }
  // NAME.partN.rar counts in N's own width; any other name is followed by .R00, .R01, ...
  std::string stem(name.substr(0, name.size() - 4));
  // For "GAME.part01" this stops at 9, the first digit, leaving a width of 2 and the next name
  // GAME.part02.rar.
  size_t part = stem.size();
  while (part > 0 && stem[part - 1] >= '0' && stem[part - 1] <= '9') --part;
  bool parts = part < stem.size() && ends_with_folded(stem.substr(0, part), ".part");
  if (parts && std::stoull(stem.substr(part)) != 1) return set;
  size_t width = stem.size() - part;
  char letter = name[name.size() - 3];  // "r" or "R"
  for (uint64_t index = 1;; ++index) {
    std::string next;
    if (parts) {
      next = stem.substr(0, part) + digits(static_cast<int>(index + 1), width) +
             std::string(name.substr(name.size() - 4));
    } else {
      char next_letter = static_cast<char>(letter + (index - 1) / 100);  // .R99, then .S00
      // From "r" to "z" there are nine letters of 100 names each, so the search ends after .Z99.
      if ((next_letter | 0x20) > 'z') return set;
      next = std::string(name.substr(0, name.size() - 3)) + next_letter +
             digits(static_cast<int>((index - 1) % 100), 2);
    }
    RarHeader h;
    std::string err;
    FileIdentity id;
    // Unlike ARJ, complete stays true here: these header fields do not tell whether another volume
    // follows.
    if (!files.file_identity(in_directory(directory, next), &id, &err)) {
      return set;  // the set ends with the last there
    }
    // A RAR 5 number must match the position: the second volume carries 1, as index does. A volume
    // without a number is accepted on its volume flag alone.
    if (!rar_header(head_of(files, directory, next), &h) || !h.volume ||
        (h.numbered && h.number != index)) {
      return set;
    }
    set.later.push_back(next);
  }
}

}  // namespace

VolumeSet volume_set(DosFiles& files, std::string_view directory, std::string_view name) {
  // The helpers cut three or four characters off the name without checking; these tests ensure it
  // is long enough.
  if (ends_with_folded(name, ".ARJ")) return arj_set(files, directory, name);
  if (ends_with_folded(name, ".RAR")) return rar_set(files, directory, name);
  return {};
}
