// The archivers' tests' kit of data: generated member data, a bit packer for hand-made
// streams, and every member of an archive read as an extraction reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archivers/backend.h"

// Words in a pseudo-random order, with CR LF, LF, tabs and ARC's run flag 0x90 among them:
// text that packs well.
std::string text_data(size_t size, uint32_t seed);
// Bytes without pattern: nothing packs them.
std::string noise_data(size_t size, uint32_t seed);
// Runs of one byte (0x90 among them), a four-letter alphabet, and repeats at every distance up
// to 26,000: matches that overlap their own output and reach far back.
std::string run_data(size_t size, uint32_t seed);

// The same bytes, for the tests that hold data as bytes.
std::vector<uint8_t> to_bytes(const std::string& data);

// Bits packed into bytes, in the order the decoder reads them: low bit first (deflate, LZW
// codes) or high bit first (LHA's static Huffman).
class BitPacker {
 public:
  enum class Order { low_first, high_first };
  explicit BitPacker(Order order = Order::low_first) : order_(order) {}
  // The low `width` bits of value: its lowest bit first, or its highest.
  BitPacker& put(uint32_t value, unsigned width);
  // A Huffman code in a low-first stream: its first (highest) bit first.
  BitPacker& code(uint32_t value, unsigned width);
  // The bytes so far, the last one filled up with zero bits.
  const std::string& bytes() const { return bytes_; }

 private:
  Order order_;
  std::string bytes_;
  unsigned used_ = 0;  // bits in use in the last byte, 0 for none
};

struct ListedMember {
  MemberInfo info;
  std::string data;
  bool read_ok = false;   // its data read to the end
  bool ok = false;        // and its check passed
  std::string error;      // why not
  bool detached = false;  // the reader offered its data apart too (and it read the same)
};

struct MemberListing {
  bool opened = false;
  std::string open_error;
  std::vector<ListedMember> members;
  std::string end_error;  // what next_member said at the end
};

// Every member of the archive in source, through format, its data read chunk bytes at a time.
// A member whose data the reader offers apart (detach) is read that way too, over the source
// reopened, and must read the same: a test fails where it does not.
// A damaged chain of members must end: after as many members as the source has bytes, the
// listing ends.
MemberListing list_members(const ArchiveFormat& format, ByteSource& source, size_t chunk = 1000);
// The same, of an archive in memory.
MemberListing list_members(const ArchiveFormat& format, const std::string& archive,
                           size_t chunk = 1000);
MemberListing list_members(const ArchiveFormat& format, const std::vector<uint8_t>& archive,
                           size_t chunk = 1000);
// The same, of the archive file at path.
MemberListing list_archive_file(const ArchiveFormat& format, const std::string& path,
                                size_t chunk = 1000);
