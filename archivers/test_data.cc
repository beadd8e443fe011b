#include "archivers/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

std::string text_data(size_t size, uint32_t seed) {
  static const char* const words[] = {"the ",     "archive ",    "unpacks ", "every ",    "member ",
                                      "of ",      "old ",        "BBS ",     "DOWNLOAD ", "into ",
                                      "its own ", "directory. ", "ZIP ",     "LZH ",      "1994 ",
                                      "data\r\n", "file\n",      "\t",       "\x90",      "a "};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) text += words[rng() % std::size(words)];
  text.resize(size);
  return text;
}

std::string noise_data(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  return data;
}

std::string run_data(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string data;
  while (data.size() < size) {
    switch (rng() % 3) {
      case 0:
        data.append(1 + rng() % 600, rng() % 5 == 0 ? '\x90' : static_cast<char>(rng()));
        break;
      case 1:
        if (!data.empty()) {
          size_t distance = 1 + rng() % std::min<size_t>(data.size(), 26000);
          size_t length = 3 + rng() % 300;
          for (size_t i = 0; i < length; ++i) data += data[data.size() - distance];
        }
        break;
      default:
        data += static_cast<char>('a' + rng() % 4);
    }
  }
  data.resize(size);
  return data;
}

std::vector<uint8_t> to_bytes(const std::string& data) {
  return std::vector<uint8_t>(data.begin(), data.end());
}

BitPacker& BitPacker::put(uint32_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) {
    const unsigned bit = order_ == Order::low_first ? i : width - 1 - i;
    if (used_ == 0) bytes_ += '\0';
    if (value >> bit & 1) {
      const unsigned at = order_ == Order::low_first ? used_ : 7 - used_;
      bytes_.back() = static_cast<char>(static_cast<uint8_t>(bytes_.back()) | 1u << at);
    }
    used_ = (used_ + 1) % 8;
  }
  return *this;
}

BitPacker& BitPacker::code(uint32_t value, unsigned width) {
  for (unsigned i = width; i-- > 0;) put(value >> i & 1, 1);
  return *this;
}

namespace {

// The member's data and check, read chunk bytes at a time.
void read_member(MemberData& data, size_t chunk, ListedMember* m) {
  std::vector<uint8_t> buf(chunk);
  m->read_ok = true;
  for (;;) {
    size_t got = 0;
    if (!data.read_data(buf.data(), buf.size(), &got, &m->error)) {
      m->read_ok = false;
      break;
    }
    if (got == 0) break;
    m->data.append(reinterpret_cast<const char*>(buf.data()), got);
  }
  m->ok = m->read_ok && data.verify(&m->error);
}

}  // namespace

MemberListing list_members(const ArchiveFormat& format, ByteSource& source, size_t chunk) {
  MemberListing listing;
  std::unique_ptr<ArchiveReader> reader = format.open(source, &listing.open_error);
  if (reader == nullptr) return listing;
  listing.opened = true;
  ListedMember m;
  for (uint64_t n = 0; n <= source.size() && reader->next_member(&m.info, &listing.end_error);
       ++n) {
    std::unique_ptr<DetachedMember> detached = reader->detach();
    read_member(*reader, chunk, &m);
    // Decoded apart from the reader, over a source of its own, a member reads the same.
    if (detached != nullptr) {
      std::string why;
      std::unique_ptr<ByteSource> again = source.reopen(&why);
      if (again == nullptr) {
        ADD_FAILURE() << why;
      } else {
        ListedMember apart;
        read_member(*detached->open(*again), chunk, &apart);
        EXPECT_EQ(apart.data, m.data) << m.info.path;
        EXPECT_EQ(apart.read_ok, m.read_ok) << m.info.path;
        EXPECT_EQ(apart.ok, m.ok) << m.info.path;
        EXPECT_EQ(apart.error, m.error) << m.info.path;
      }
    }
    m.detached = detached != nullptr;
    listing.members.push_back(std::move(m));
    m = ListedMember();
  }
  return listing;
}

MemberListing list_members(const ArchiveFormat& format, const std::string& archive, size_t chunk) {
  MemorySource source(reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  return list_members(format, source, chunk);
}

MemberListing list_members(const ArchiveFormat& format, const std::vector<uint8_t>& archive,
                           size_t chunk) {
  MemorySource source(archive.data(), archive.size());
  return list_members(format, source, chunk);
}

MemberListing list_archive_file(const ArchiveFormat& format, const std::string& path,
                                size_t chunk) {
  MemberListing listing;
  std::unique_ptr<FileSource> source = FileSource::open(path, &listing.open_error);
  if (source == nullptr) return listing;
  return list_members(format, *source, chunk);
}
