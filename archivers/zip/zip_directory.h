// Where a ZIP archive's members are: its end record, the central directory read one entry at a
// time, and, when the directory is missing or damaged, the local headers one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archivers/backend.h"

constexpr uint16_t kFlagEncrypted = 1 << 0;
constexpr uint16_t kFlagDescriptor = 1 << 3;
constexpr uint16_t kFlagUtf8 = 1 << 11;
constexpr uint16_t kMethodAes = 99;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostUnknown = 255;

// One member, as its central directory entry (or its local header) describes it.
struct ZipEntry {
  std::string name;         // the UTF-8 name where the archive gives one, else the stored bytes
  std::string stored_name;  // the name field's bytes
  bool utf8 = false;
  uint8_t host = 0;  // the "made by" system: 0 MS-DOS, 3 Unix, ...
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_offset = 0;  // as stored; the archive's shift is added to it
  uint32_t external_attributes = 0;
  bool has_unix_time = false;
  int64_t unix_time = 0;
  // WinZip AES (method 99): AE-1 or AE-2, key strength 1 to 3, and the method inside.
  uint16_t aes_version = 0;
  uint8_t aes_strength = 0;
  uint16_t aes_method = 0;
};

// Where the central directory lies. shift is what every stored offset needs added: the bytes
// in front of the ZIP data (a self-extracting stub), or minus those cut away.
struct ZipLayout {
  uint64_t directory_start = 0;
  uint64_t directory_size = 0;
  int64_t shift = 0;
  uint64_t entries = 0;  // as the end record counts them
  bool zip64 = false;    // the count and the offsets come from a ZIP64 end record
};

// Looks for the end record in the archive's last 64 KB and 22 bytes, with its ZIP64 record
// where it has one. false when none is there or none points at a central directory.
bool find_end_record(ByteSource& source, ZipLayout* layout);

// The central directory's entries one at a time, through a small buffer.
class CentralDirectory {
 public:
  CentralDirectory(ByteSource& source, const ZipLayout& layout)
      : source_(source),
        next_(layout.directory_start),
        end_(layout.directory_start + layout.directory_size) {}
  // The next entry; false at the directory's end (*err empty) or at a damaged entry.
  bool next(ZipEntry* entry, std::string* err);

 private:
  bool fill(size_t want, std::string* err);
  ByteSource& source_;
  uint64_t next_;
  uint64_t end_;
  std::vector<uint8_t> buffer_;
  uint64_t buffer_start_ = 0;
};

// What one reading of the whole central directory found.
struct DirectoryCheck {
  bool sound = false;         // every entry reads
  bool local_headers = true;  // every entry's offset leads to a local header
  std::string refusal;        // why the archive must not be read: members that overlap (a zip
                              // bomb), an entry count that disagrees with the end record's
};
DirectoryCheck check_central_directory(ByteSource& source, const ZipLayout& layout);

// Whether the local headers, scanned one after another, are the central directory's members
// in its order, with the same names, sizes and CRCs: then the directory is sound but for its
// offsets, and the scan's offsets stand in for them.
bool local_headers_agree(ByteSource& source, const ZipLayout& layout);

// The local headers one after another, for an archive without a usable central directory.
class LocalHeaderScan {
 public:
  explicit LocalHeaderScan(ByteSource& source) : source_(source) {}
  // The next member; entry->local_offset is its header's offset. false at the last one (*err
  // empty) or where no header follows the previous member.
  bool next(ZipEntry* entry, std::string* err);
  // Whether the scan ended at the central directory (not at the archive's end).
  bool met_directory() const { return met_directory_; }

 private:
  bool find_descriptor(uint64_t data_start, ZipEntry* entry, std::string* err);
  ByteSource& source_;
  bool started_ = false;
  bool met_directory_ = false;
  uint64_t next_ = 0;
};

// The local header at offset: where the member's data starts, and its name field. Its own
// sizes and extra field are not used: the central directory's values count.
bool local_data_start(ByteSource& source, uint64_t offset, uint64_t* data_start,
                      std::string* stored_name, std::string* err);
