// What every archive format's back end offers the front ends: members one after another, each
// member's data read in bounded chunks and checked at its end. One file per format implements
// it; formats.cc registers them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "archivers/kit/byte_source.h"

struct MemberInfo {
  std::string path;           // stored path with its directories, '/' or '\' apart, as stored
  bool is_directory = false;  // a directory entry: the writer makes the directory
  bool is_symlink = false;    // a link entry: never created
  bool is_special = false;    // a device, FIFO or socket entry: never made
  uint64_t size = 0;          // original size, as the header gives it
  bool has_time = false;
  uint16_t dos_date = 0;  // DOS date and time of the member, local time
  uint16_t dos_time = 0;
  // The exact modification time, where the format stores one (ZIP's UT field, LZH level 2,
  // ARJ from UNIX): seconds since 1970, UTC. When set, it is used in place of the DOS time.
  bool has_unix_time = false;
  int64_t unix_time = 0;
  // The Unix mode bits, where the format stores them (ZIP's external attributes, LZH's Unix
  // header, ARJ from UNIX). The writer takes only the execute and read bits from them.
  bool has_unix_mode = false;
  uint32_t unix_mode = 0;
  std::string method;  // the method's name, for messages: "stored", "crunched", "-lh5-"
  // What the reader made of the member otherwise than as stored, said once beside its line:
  // "stored as a FIFO; its data is written as a regular file". Empty for nothing.
  std::string note;
  // Where the format gives them, for the list commands: the bytes the member's data takes in
  // the archive, and the check value stored for its data (CRC-16 or CRC-32).
  std::optional<uint64_t> packed_size;
  std::optional<uint32_t> stored_crc;
  // The member's comment, where the format keeps one, for the listing; never written out.
  std::string comment;
};

// One member's data: read in bounded chunks and checked at its end.
class MemberData {
 public:
  virtual ~MemberData() = default;
  // Reads up to size bytes of the member's data; *got is 0 at its end. false when the member
  // cannot be decoded (an unknown method, corrupt data): *err names the reason and the member
  // fails alone.
  [[nodiscard]] virtual bool read_data(uint8_t* buf, size_t size, size_t* got,
                                       std::string* err) = 0;
  // After the data's end: true when its check (CRC) passed.
  [[nodiscard]] virtual bool verify(std::string* err) = 0;
};

// What decoding one member's data takes, apart from its reader, so that another thread can
// decode it while the reader goes on to the next members.
class DetachedMember {
 public:
  virtual ~DetachedMember() = default;
  // The member's data, read from source: the same archive's bytes, opened once more. It reads
  // and verifies exactly as the reader's read_data and verify would have. Neither source nor
  // this may end before it.
  virtual std::unique_ptr<MemberData> open(ByteSource& source) const = 0;
};

// A DetachedMember made from a copy of what the format keeps of the member (Header), whose
// data a Data(ByteSource&, const Header&) decodes: the reader's own Data is made the same way.
template <class Data, class Header>
class DetachedData final : public DetachedMember {
 public:
  explicit DetachedData(Header header) : header_(std::move(header)) {}
  std::unique_ptr<MemberData> open(ByteSource& source) const override {
    return std::make_unique<Data>(source, header_);
  }

 private:
  Header header_;
};

// The reader's own read_data and verify are the current member's.
class ArchiveReader : public MemberData {
 public:
  // Moves to the next member, passing over whatever of the current one was not read. false at
  // the end of the archive (*err empty) or when the archive is damaged (*err says how; the
  // archive ends there and its status is 2).
  [[nodiscard]] virtual bool next_member(MemberInfo* info, std::string* err) = 0;
  // The current member's data apart from the reader, where decoding it needs nothing the
  // reader keeps (no other member, no other volume, no password) and little memory; nullptr
  // where it does, or where the format does not offer it.
  virtual std::unique_ptr<DetachedMember> detach() const { return nullptr; }
  // The archive's comment, where the format keeps one, for the listing; never written out.
  virtual std::string comment() const { return {}; }
  // Damage the reader found in the archive as a whole and read around, said once when it is
  // opened: empty for none.
  virtual std::string notice() const { return {}; }
};

// A reader whose current member's data is a Data(ByteSource&, const Header&) made from what
// the format keeps of the member: read_data and verify are that data's, and the member is
// handed over apart by a copy of its Header. The reader keeps the two in member_ and data_.
template <class Data, class Header>
class MemberDataReader : public ArchiveReader {
 public:
  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (!data_) {
      *err = "no member to read";
      return false;
    }
    return data_->read_data(buf, size, got, err);
  }
  bool verify(std::string* err) override {
    if (!data_) {
      *err = "no member to read";
      return false;
    }
    return data_->verify(err);
  }
  std::unique_ptr<DetachedMember> detach() const override {
    if (!data_) return nullptr;
    return std::make_unique<DetachedData<Data, Header>>(member_);
  }

 protected:
  Header member_;             // the current member
  std::optional<Data> data_;  // its data, made from member_
};

struct ArchiveFormat {
  const char* name;  // "ZIP", "LZH", "ARC", "ZOO", "ARJ", "RAR"
  // Whether the archive's first bytes (up to 64, fewer for a short file) are this format's.
  bool (*matches)(const uint8_t* head, size_t size);
  std::unique_ptr<ArchiveReader> (*open)(ByteSource& source, std::string* err);
  // For an archive that does not start with its signature (a self-extracting stub or padding
  // in front): whether the source holds one of this format's archives further in. nullptr where
  // the format has no such look. Asked only when no format matched the first bytes; open() is
  // then given the source at offset 0 and finds the start itself.
  bool (*found_inside)(ByteSource& source) = nullptr;
};
