#include "archivers/zoo/zoo_fixture_writer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "archivers/kit/byte_source.h"
#include "archivers/kit/crc16.h"
#include "archivers/kit/little_endian.h"
#include "archivers/lzh/lzh_header.h"

extern char** environ;

namespace {

constexpr uint32_t zoo_tag = 0xFDC4A7DC;
constexpr unsigned clear_code = 256;
constexpr unsigned end_code = 257;
constexpr unsigned first_free = 258;
constexpr unsigned table_size = 8192;
constexpr size_t header_size = 42;
constexpr size_t entry_size = 56;

void put8(std::vector<uint8_t>& out, unsigned v) { out.push_back(static_cast<uint8_t>(v)); }

// Codes low bit first, at the width the decoder will read them with.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Writes a code and follows the decoder's table: the first code after a clear adds no
  // entry, every later one adds one, and the width grows as the table reaches its limit.
  void emit(unsigned code) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += nbits_;
    while (count_ >= 8) {
      out_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
    if (code == clear_code) {
      nbits_ = 9;
      max_code_ = 512;
      decoder_free_ = first_free;
      first_ = true;
    } else if (code != end_code) {
      if (first_) {
        first_ = false;
      } else if (decoder_free_ < table_size && ++decoder_free_ >= max_code_ && nbits_ < 13) {
        ++nbits_;
        max_code_ <<= 1;
      }
    }
  }
  void flush() {
    if (count_ > 0) out_.push_back(static_cast<uint8_t>(bits_));
    bits_ = 0;
    count_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned nbits_ = 9;
  unsigned max_code_ = 512;
  unsigned decoder_free_ = first_free;
  bool first_ = true;
};

}  // namespace

std::vector<uint8_t> zoo_lzw_compress(const std::vector<uint8_t>& data, unsigned* clears,
                                      bool clear_when_full) {
  std::vector<uint8_t> out;
  CodeWriter writer(out);
  *clears = 0;
  writer.emit(clear_code);
  if (!data.empty()) {
    std::unordered_map<uint32_t, unsigned> table;
    unsigned next_free = first_free;
    unsigned w = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
      uint32_t key = w << 8 | data[i];
      auto found = table.find(key);
      if (found != table.end()) {
        w = found->second;
        continue;
      }
      writer.emit(w);
      if (next_free < table_size) table.emplace(key, next_free++);
      // The table is full: start a fresh one. The entry just made is never sent.
      if (next_free == table_size && clear_when_full) {
        writer.emit(clear_code);
        ++*clears;
        table.clear();
        next_free = first_free;
      }
      w = data[i];
    }
    writer.emit(w);
  }
  writer.emit(end_code);
  writer.flush();
  return out;
}

std::vector<uint8_t> make_zoo_archive(const std::vector<ZooFixtureMember>& members) {
  const char text[] = "ZOO 2.10 Archive.\x1A";
  std::vector<uint8_t> out(20, 0);
  std::memcpy(out.data(), text, sizeof text - 1);
  append32(&out, zoo_tag);
  append32(&out, header_size);
  append32(&out, static_cast<uint32_t>(-static_cast<int32_t>(header_size)));
  put8(out, 2);       // major version to extract
  put8(out, 0);       // minor
  put8(out, 1);       // header type
  append32(&out, 0);  // archive comment: none
  append16(&out, 0);
  put8(out, 0);  // version flag

  std::vector<size_t> next_fields;
  for (const ZooFixtureMember& m : members) {
    std::vector<uint8_t> packed;
    unsigned clears = 0;
    if (m.packed) {
      packed = *m.packed;
    } else if (m.method == 1) {
      packed = zoo_lzw_compress(m.data, &clears);
    } else {
      packed = m.data;
    }
    std::string short_name = m.name.substr(0, 12);
    std::string long_name = m.name.size() > 12 ? m.name : "";
    // Lengths count the closing NUL, as ZOO writes them.
    size_t long_length = long_name.empty() ? 0 : long_name.size() + 1;
    size_t dir_length = m.directory.empty() ? 0 : m.directory.size() + 1;
    size_t var_length = 2 + long_length + dir_length + 2 + 3 + 1 + 2;

    size_t start = out.size();
    size_t data_offset = start + entry_size + var_length;
    uint16_t crc = crc16(0, m.data.data(), m.data.size());
    if (m.bad_crc) crc ^= 0x5A5A;
    append32(&out, zoo_tag);
    put8(out, 2);
    put8(out, m.method);
    next_fields.push_back(out.size());
    append32(&out, 0);  // next entry, set below
    append32(&out, static_cast<uint32_t>(data_offset));
    append16(&out, m.dos_date);
    append16(&out, m.dos_time);
    append16(&out, crc);
    append32(&out, static_cast<uint32_t>(m.data.size()));
    append32(&out, static_cast<uint32_t>(packed.size()));
    put8(out, m.method == 2 ? 2 : 1);  // version to extract
    put8(out, m.method == 2 ? 1 : 0);
    put8(out, m.deleted ? 1 : 0);
    put8(out, 0);       // structure
    append32(&out, 0);  // comment: none
    append16(&out, 0);
    out.insert(out.end(), short_name.begin(), short_name.end());
    out.resize(start + 38 + 13, 0);
    append16(&out, static_cast<unsigned>(var_length));
    put8(out, 127);  // time zone unknown
    size_t entry_crc_at = out.size();
    append16(&out, 0);
    put8(out, static_cast<unsigned>(long_length));
    put8(out, static_cast<unsigned>(dir_length));
    if (long_length > 0) {
      out.insert(out.end(), long_name.begin(), long_name.end());
      put8(out, 0);
    }
    if (dir_length > 0) {
      out.insert(out.end(), m.directory.begin(), m.directory.end());
      put8(out, 0);
    }
    append16(&out, 1);  // system: MS-DOS
    put8(out, 0x20);    // attributes: archive
    append16(&out, 0);
    put8(out, 0);  // version flag
    append16(&out, 0);
    put16(out.data() + entry_crc_at, crc16(0, out.data() + start, out.size() - start));
    out.insert(out.end(), packed.begin(), packed.end());
  }

  // Every entry points at the one after it; the last at the closing entry, whose next is 0.
  std::vector<size_t> starts;
  for (size_t field : next_fields) starts.push_back(field - 6);
  size_t closing = out.size();
  append32(&out, zoo_tag);
  put8(out, 2);
  out.resize(closing + entry_size, 0);
  for (size_t i = 0; i < members.size(); ++i) {
    uint32_t next = static_cast<uint32_t>(i + 1 < members.size() ? starts[i + 1] : closing);
    if (members[i].next == ZooFixtureMember::Next::back) next = header_size;
    if (members[i].next == ZooFixtureMember::Next::past_end) {
      next = static_cast<uint32_t>(out.size() + 4096);
    }
    put32(out.data() + next_fields[i], next);
  }
  return out;
}

bool lh5_stream_from_jlha(const std::vector<uint8_t>& data, std::vector<uint8_t>* stream,
                          std::string* err) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zoo-lh5-XXXXXX";
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');
  if (mkdtemp(dir.data()) == nullptr) {
    *err = std::string("cannot make a temporary directory: ") + std::strerror(errno);
    return false;
  }
  std::filesystem::path work(dir.data());
  bool ok = false;
  {
    std::ofstream(work / "data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.data());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Level 2 headers, method lh5.
    char* argv[] = {const_cast<char*>("jlha"), const_cast<char*>("co52"),
                    const_cast<char*>("t.lzh"), const_cast<char*>("data.bin"), nullptr};
    pid_t pid;
    int spawned = posix_spawnp(&pid, "jlha", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0) {
      *err = std::string("cannot run jlha: ") + std::strerror(spawned);
    } else if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      *err = "jlha failed";
    } else {
      std::ifstream in(work / "t.lzh", std::ios::binary);
      std::vector<uint8_t> lzh((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
      std::vector<JlhaMember> members;
      if (!read_jlha_members(lzh, &members, err) || members.empty()) {
        *err = "jlha did not write a level 2 header";
      } else if (!members[0].lh5) {
        *err = "jlha did not pack with lh5 (data that does not shrink is stored)";
      } else {
        *stream = std::move(members[0].packed);
        ok = true;
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  return ok;
}

bool read_jlha_members(const std::vector<uint8_t>& lzh, std::vector<JlhaMember>* members,
                       std::string* err) {
  MemorySource source(lzh.data(), lzh.size());
  uint64_t at = 0;
  for (;;) {
    LzhHeader header;
    HeaderStatus status = read_lzh_header(source, at, &header, err);
    if (status == HeaderStatus::end || status == HeaderStatus::no_end) return true;
    if (status != HeaderStatus::member) return false;
    if (header.level != 2) {
      *err = "not a level 2 header at " + std::to_string(at);
      return false;
    }
    if (header.method != "-lh5-" && header.method != "-lh0-") {
      *err = "member packed with " + header.method;
      return false;
    }
    JlhaMember member;
    member.lh5 = header.method == "-lh5-";
    member.path = header.directory + header.name;
    if (header.data_offset > lzh.size() || header.packed_size > lzh.size() - header.data_offset) {
      *err = "the archive is cut short in " + member.path;
      return false;
    }
    at = header.data_offset + header.packed_size;
    member.packed.assign(lzh.begin() + static_cast<std::ptrdiff_t>(header.data_offset),
                         lzh.begin() + static_cast<std::ptrdiff_t>(at));
    members->push_back(std::move(member));
  }
}
