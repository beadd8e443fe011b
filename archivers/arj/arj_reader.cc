#include "archivers/arj/arj_reader.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "archivers/arj/arj_decode.h"
#include "archivers/arj/arj_methods.h"
#include "archivers/dos_time.h"
#include "archivers/kit/crc32.h"
#include "archivers/kit/little_endian.h"
#include "archivers/password.h"

namespace {

constexpr size_t kMaxBasicHeader = 2600;   // ARJ never writes a longer one
constexpr size_t kFirstHeaderFields = 30;  // the fixed fields every header has
// How far into a self-extracting file the main header is looked for: past every stub that
// ARJ's own self-extractors put in front.
constexpr size_t kStubSearch = 1 << 20;

// arj flags
constexpr uint8_t kGarbled = 0x01;
constexpr uint8_t kVolume = 0x04;   // continues in the next volume
constexpr uint8_t kExtFile = 0x08;  // continued from the previous volume

// file types
constexpr uint8_t kBinary = 0;
constexpr uint8_t kText = 1;
constexpr uint8_t kMainHeader = 2;
constexpr uint8_t kDirectory = 3;
constexpr uint8_t kVolumeLabel = 4;
constexpr uint8_t kChapterLabel = 5;
constexpr uint8_t kUnixSpecial = 6;  // links, pipes, devices

constexpr uint8_t kHostUnix = 2;

// Encryption versions 0 to 2 garble with the password; later ones need ARJ's external
// encryption modules.
constexpr uint8_t kLastGarbleVersion = 2;

const char kPasswordMissing[] =
    "garbled with a password: a password is needed, read from KELVO_PASSWORD, which is not set";
const char kPasswordWrong[] =
    "garbled with a password: a password is needed, read from KELVO_PASSWORD, and the one set "
    "there does not decode this member";

// Whether bytes holds, at its start, a basic header of an ARJ main header with its CRC.
bool is_main_header(const uint8_t* bytes, size_t size) {
  if (size < 4 || bytes[0] != 0x60 || bytes[1] != 0xEA) return false;
  size_t basic = get16(bytes + 2);
  if (basic < kFirstHeaderFields || basic > kMaxBasicHeader || size < 4 + basic + 4) return false;
  const uint8_t* p = bytes + 4;
  return p[6] == kMainHeader && p[0] >= kFirstHeaderFields && p[0] <= basic &&
         crc32_update(0, p, basic) == get32(p + basic);
}

// The offset of the archive's main header: at the start, or behind a self-extracting stub
// within its first part.
std::optional<uint64_t> find_main_header(ByteSource& source) {
  std::string err;
  std::vector<uint8_t> bytes(static_cast<size_t>(
      std::min<uint64_t>(source.size(), kStubSearch + 4 + kMaxBasicHeader + 4)));
  size_t got = 0;
  if (!source.seek(0, &err) || !read_full(source, bytes.data(), bytes.size(), &got, &err)) {
    return std::nullopt;
  }
  for (size_t at = 0; at + 4 <= got && at <= kStubSearch; ++at) {
    const void* id = std::memchr(bytes.data() + at, 0x60, got - at);
    if (id == nullptr) break;
    at = static_cast<const uint8_t*>(id) - bytes.data();
    if (at <= kStubSearch && is_main_header(bytes.data() + at, got - at)) return at;
  }
  return std::nullopt;
}

// The names that the volume `later` volumes after the one named given may have: the extension's
// first letter and two digits (NAME.ARJ, NAME.A01, NAME.A02, ...; a self-extractor's
// NAME.EXE, NAME.E01), three digits from the hundredth on; a set named NAME.001 counts in
// three digits. A volume after the first names its own number, and the next ones count on
// from it. Where the extension does not say, both letters ARJ uses are candidates.
std::vector<std::string> volume_names(const std::string& given, int later) {
  size_t dot = given.rfind('.');
  std::string base = dot == std::string::npos ? given : given.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : given.substr(dot + 1);
  auto digit = [&](size_t i) { return ext[i] >= '0' && ext[i] <= '9'; };
  bool numbered = ext.size() == 3 && digit(1) && digit(2);
  bool three_digits = numbered && digit(0);
  int number = later + (three_digits ? std::stoi(ext) : numbered ? std::stoi(ext.substr(1)) : 0);
  std::string digits = std::to_string(number);
  while (digits.size() < (three_digits ? 3u : 2u)) digits.insert(0, 1, '0');
  if (three_digits || number >= 100) return {base + "." + digits};
  bool upper = !ext.empty() && ext[0] >= 'A' && ext[0] <= 'Z';
  std::vector<std::string> names;
  if (ext.size() == 3) names.push_back(base + "." + ext[0] + digits);
  for (char letter : {'a', 'e'}) {
    std::string name = base + "." + static_cast<char>(upper ? letter - 'a' + 'A' : letter) + digits;
    if (names.empty() || names[0] != name) names.push_back(name);
  }
  return names;
}

struct Header {
  uint8_t host_os = 0;
  uint8_t flags = 0;
  uint8_t method = 0;
  uint8_t file_type = 0;
  uint8_t password_modifier = 0;
  uint32_t stamp = 0;
  uint32_t packed_size = 0;
  uint32_t original_size = 0;
  uint32_t crc = 0;
  uint16_t file_mode = 0;
  // A member's chapters, first to last; the main header's byte of the first is its
  // encryption version, its last the archive's last chapter.
  uint8_t first_chapter = 0;
  uint8_t last_chapter = 0;
  uint32_t ext_position = 0;  // where a continued member's piece starts in the whole file
  std::string name;
  uint64_t data_offset = 0;  // after the extended headers
};

// One piece of a member's data, in one volume: outside a volume set, the whole member.
struct ArjPiece {
  Header header;
  std::optional<std::string> password;  // for a garbled piece; never empty
};

// A piece's data decoded, its length and CRC checked at its end. The piece it is made from
// outlives it.
class ArjPieceData : public MemberData {
 public:
  // The decoding starts where the piece's data does: the source stands there until the first
  // read.
  ArjPieceData(ByteSource& source, const ArjPiece& piece)
      : original_size_(piece.header.original_size),
        expected_crc_(piece.header.crc),
        garbled_(piece.password.has_value()) {
    const Header& h = piece.header;
    if (!source.seek(h.data_offset, &failure_)) return;
    ByteSource* data = &source;
    if (garbled_) {
      garbled_source_ = std::make_unique<GarbledSource>(source, h.data_offset, *piece.password,
                                                        h.password_modifier);
      data = garbled_source_.get();
    }
    input_ = std::make_unique<MemberInput>(*data, h.packed_size);
    MakeStage<uint64_t> make = arj_methods.maker(h.method, &failure_);
    if (make != nullptr) decoder_ = make(*input_, h.original_size, &failure_);
  }

  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (!failure_.empty()) {
      *err = failure_;
      return false;
    }
    if (decoder_ == nullptr) return true;
    if (!decoder_->read(buf, size, got, err)) {
      failure_ = garbled_ ? kPasswordWrong : *err;
      *err = failure_;
      return false;
    }
    crc_ = crc32_update(crc_, buf, *got);
    produced_ += *got;
    return true;
  }

  bool verify(std::string* err) override {
    if (!failure_.empty()) {
      *err = failure_;
      return false;
    }
    if (decoder_ == nullptr) return true;
    if (produced_ != original_size_) {
      *err = garbled_              ? kPasswordWrong
             : input_->cut_short() ? "the archive is truncated inside this member's data"
                                   : "corrupt data: the member is shorter than its header says";
      return false;
    }
    if (crc_ != expected_crc_) {
      *err = garbled_ ? kPasswordWrong : "corrupt data: CRC error";
      return false;
    }
    return true;
  }

  uint64_t produced() const { return produced_; }

 private:
  uint64_t original_size_;
  uint32_t expected_crc_;
  bool garbled_;
  std::unique_ptr<GarbledSource> garbled_source_;
  std::unique_ptr<MemberInput> input_;  // reads from the volume or garbled_source_
  std::unique_ptr<Stage> decoder_;
  std::string failure_;
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;
};

class ArjReader : public ArchiveReader {
 public:
  explicit ArjReader(ByteSource& source) : first_(source), source_(&source) {}

  // Reads the main header; the members follow it.
  bool start(std::string* err) { return read_main_header(err); }

  bool next_member(MemberInfo* info, std::string* err) override {
    err->clear();
    end_member();
    while (!ended_) {
      Header h;
      bool end = false;
      if (!read_header(*source_, next_header_, true, &h, &end, err)) {
        ended_ = true;
        return false;
      }
      if (end) {
        if (more_volumes_ && open_next_volume(err)) continue;
        ended_ = true;
        return false;
      }
      next_header_ = h.data_offset + h.packed_size;
      if (h.file_type == kMainHeader || h.file_type == kVolumeLabel ||
          h.file_type == kChapterLabel) {
        continue;  // labels, not files
      }
      if (h.flags & kExtFile) {
        // The rest of a member split across volumes that the caller passed over.
        bool passed_over = h.name == continued_name_;
        if (!(h.flags & kVolume)) continued_name_.clear();
        if (passed_over) continue;
      }
      // A chapter archive holds every chapter; its files are those of the last one.
      if (chapter_ > 0 && (h.first_chapter > chapter_ || h.last_chapter < chapter_)) continue;
      begin_member(h, info);
      return true;
    }
    *err = damage_;
    return false;
  }

  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (!failure_.empty()) {
      *err = failure_;
      return false;
    }
    if (piece_data_ == nullptr) return true;
    for (;;) {
      if (!piece_data_->read_data(buf, size, got, err)) {
        failure_ = *err;
        return false;
      }
      if (*got > 0) return true;
      if (!(piece_.header.flags & kVolume)) return true;
      // This piece is done and the member goes on in the next volume.
      if (!piece_data_->verify(err) || !next_piece(err)) {
        failure_ = *err;
        return false;
      }
    }
  }

  bool verify(std::string* err) override {
    if (!failure_.empty()) {
      *err = failure_;
      return false;
    }
    return piece_data_ == nullptr || piece_data_->verify(err);
  }

  // A member of an archive that is no volume set, whose data nothing before it failed.
  std::unique_ptr<DetachedMember> detach() const override {
    if (piece_data_ == nullptr || !failure_.empty() || volume_source_ != nullptr || more_volumes_ ||
        (piece_.header.flags & (kVolume | kExtFile))) {
      return nullptr;
    }
    return std::make_unique<DetachedData<ArjPieceData, ArjPiece>>(piece_);
  }

 private:
  // Reads the main header of the volume in source_: at its start, else behind a stub.
  bool read_main_header(std::string* err) {
    Header main;
    bool end = false;
    bool found =
        read_header(*source_, 0, false, &main, &end, err) && !end && main.file_type == kMainHeader;
    if (!found) {
      std::optional<uint64_t> at = find_main_header(*source_);
      if (!at) {
        if (err->empty()) *err = "no main header" + where();
        return false;
      }
      err->clear();
      if (!read_header(*source_, *at, false, &main, &end, err)) return false;
    }
    more_volumes_ = (main.flags & kVolume) != 0;
    encryption_ = main.first_chapter;
    chapter_ = main.last_chapter;
    next_header_ = main.data_offset;
    return true;
  }

  // " in NAME" for volumes after the first, for messages.
  std::string where() const { return volume_ == 0 ? "" : " in " + volume_name_; }

  // The volume number (0 for the first) of the set, found beside the first; null when there
  // is none, *name then the name it would have.
  std::unique_ptr<ByteSource> open_volume(int number, std::string* name) {
    std::vector<std::string> names = volume_names(first_.name(), number);
    *name = names[0];
    std::string why;
    for (const std::string& candidate : names) {
      if (auto volume = first_.open_beside(candidate, &why)) return volume;
    }
    return nullptr;
  }

  // The whole original and packed sizes of a member split across volumes, from its pieces'
  // headers in the volumes after this one; the first piece's alone where one of them cannot
  // be read (reading the data will say why).
  void whole_sizes(const Header& h, MemberInfo* info) {
    uint64_t size = h.original_size;
    uint64_t packed = h.packed_size;
    uint8_t flags = h.flags;
    for (int number = volume_ + 1; flags & kVolume; ++number) {
      std::string name, err;
      std::unique_ptr<ByteSource> volume = open_volume(number, &name);
      if (volume == nullptr) return;
      std::optional<uint64_t> at = find_main_header(*volume);
      Header main, piece;
      bool end = false;
      if (!at || !read_header(*volume, *at, false, &main, &end, &err) ||
          !read_header(*volume, main.data_offset, true, &piece, &end, &err) || end ||
          !(piece.flags & kExtFile) || piece.name != h.name) {
        return;
      }
      size += piece.original_size;
      packed += piece.packed_size;
      flags = piece.flags;
    }
    info->size = size;
    info->packed_size = packed;
  }

  // Moves on to the set's next volume and reads its main header. false with *err set when
  // it is missing or damaged: the set cannot be read whole, and the archive ends there.
  bool open_next_volume(std::string* err) {
    std::string name;
    std::unique_ptr<ByteSource> next = open_volume(volume_ + 1, &name);
    if (next == nullptr) {
      damage_ = "the next volume " + name + " is missing: the archive goes on in it (put every " +
                "volume beside " + first_.name() + ")";
      *err = damage_;
      return false;
    }
    volume_name_ = next->name();
    ++volume_;
    // The decoders read from the current volume: none may outlive it.
    piece_data_.reset();
    volume_source_ = std::move(next);
    source_ = volume_source_.get();
    if (!read_main_header(err)) {
      damage_ = *err;
      return false;
    }
    return true;
  }

  // The next piece of a member split across volumes: the first member of the next volume,
  // which must continue this one where it stopped. The volume it leaves must end there.
  bool next_piece(std::string* err) {
    uint64_t position = member_position_ + piece_data_->produced();
    std::string name = continued_name_;
    Header h;
    bool end = false;
    if (!read_header(*source_, next_header_, true, &h, &end, err)) {
      damage_ = *err;
    } else if (!end) {
      damage_ = "a member follows " + name + ", which goes on in the next volume" + where();
    } else if (open_next_volume(err)) {
      end = false;
      if (!read_header(*source_, next_header_, true, &h, &end, err)) {
        damage_ = *err;
      } else if (end || !(h.flags & kExtFile) || h.name != name || h.ext_position != position) {
        damage_ = "volume " + volume_name_ + " does not continue " + name;
      } else {
        next_header_ = h.data_offset + h.packed_size;
        start_piece(h);
        member_position_ = position;
        if (!(h.flags & kVolume)) continued_name_.clear();
        return true;
      }
    }
    ended_ = true;
    *err = damage_;
    return false;
  }

  // Reads the header at offset in source (a volume): the basic header with its CRC, then the
  // extended headers. *end is set for the end-of-archive marker (a basic header size of 0).
  bool read_header(ByteSource& source, uint64_t offset, bool local, Header* h, bool* end,
                   std::string* err) {
    std::string at = " at offset " + std::to_string(offset) + where();
    if (offset > source.size()) {
      *err = "truncated inside a member's data" + where();
      return false;
    }
    if (!source.seek(offset, err)) return false;
    uint8_t id[4];
    size_t got = 0;
    if (!read_full(source, id, 4, &got, err)) return false;
    if (got == 0 && local) {
      *err = "truncated: no end-of-archive header" + where();
      return false;
    }
    if (got < 4) {
      *err = "truncated inside the header" + at;
      return false;
    }
    if (id[0] != 0x60 || id[1] != 0xEA) {
      *err = "no header" + at;
      return false;
    }
    size_t size = get16(id + 2);
    if (size == 0) {
      *end = true;
      return true;
    }
    if (size > kMaxBasicHeader) {
      *err = "header too long" + at;
      return false;
    }
    if (!read_full(source, header_.data(), size + 4, &got, err)) return false;
    if (got < size + 4) {
      *err = "truncated inside the header" + at;
      return false;
    }
    if (crc32_update(0, header_.data(), size) != get32(header_.data() + size)) {
      *err = "header CRC error" + at;
      return false;
    }
    const uint8_t* p = header_.data();
    size_t first = p[0];
    if (first < kFirstHeaderFields || first > size) {
      *err = "bad header layout" + at;
      return false;
    }
    h->host_os = p[3];
    h->flags = p[4];
    h->method = p[5];
    h->file_type = p[6];
    h->password_modifier = p[7];
    if (local) {
      h->stamp = get32(p + 8);
      h->packed_size = get32(p + 12);
      h->original_size = get32(p + 16);
      h->crc = get32(p + 20);
      h->file_mode = get16(p + 26);
      if (first >= 34) h->ext_position = get32(p + 30);
    }
    h->first_chapter = p[28];
    h->last_chapter = p[29];
    const uint8_t* name = p + first;
    const void* name_end = std::memchr(name, 0, size - first);
    if (name_end == nullptr) {
      *err = "header without a name" + at;
      return false;
    }
    h->name.assign(reinterpret_cast<const char*>(name),
                   static_cast<const uint8_t*>(name_end) - name);
    return skip_extended_headers(source, at, h, err);
  }

  // Extended headers carry nothing we use (UNIX owners, link targets); each has its own CRC.
  bool skip_extended_headers(ByteSource& source, const std::string& at, Header* h,
                             std::string* err) {
    for (;;) {
      uint8_t size_bytes[2];
      size_t got = 0;
      if (!read_full(source, size_bytes, 2, &got, err)) return false;
      if (got < 2) {
        *err = "truncated inside the header" + at;
        return false;
      }
      size_t left = get16(size_bytes);
      if (left == 0) break;
      uint32_t crc = 0;
      while (left > 0) {
        size_t n = std::min(left, header_.size());
        if (!read_full(source, header_.data(), n, &got, err)) return false;
        if (got < n) {
          *err = "truncated inside the header" + at;
          return false;
        }
        crc = crc32_update(crc, header_.data(), n);
        left -= n;
      }
      uint8_t stored[4];
      if (!read_full(source, stored, 4, &got, err)) return false;
      if (got < 4) {
        *err = "truncated inside the header" + at;
        return false;
      }
      if (crc != get32(stored)) {
        *err = "extended header CRC error" + at;
        return false;
      }
    }
    h->data_offset = source.tell();
    return true;
  }

  void begin_member(const Header& h, MemberInfo* info) {
    *info = MemberInfo();
    info->path = h.name;
    info->is_directory = h.file_type == kDirectory;
    info->is_symlink = h.file_type == kUnixSpecial;
    info->size = h.original_size;
    info->method = arj_methods.label(h.method);
    info->packed_size = h.packed_size;
    info->stored_crc = h.crc;
    continued_name_ = h.flags & kVolume ? h.name : "";
    if ((h.flags & kVolume) && !(h.flags & kExtFile)) {
      // Each piece has a CRC of its own: there is none of the whole member.
      info->stored_crc.reset();
      whole_sizes(h, info);
    }
    if (h.host_os == kHostUnix) {
      // UNIX hosts store the time as seconds since 1970, and the mode.
      info->has_unix_time = true;
      info->unix_time = h.stamp;
      info->has_time =
          dos_time_from_unix(static_cast<time_t>(h.stamp), &info->dos_date, &info->dos_time);
      info->has_unix_mode = true;
      info->unix_mode = h.file_mode & 07777;
    } else {
      info->has_time = true;
      info->dos_time = static_cast<uint16_t>(h.stamp & 0xFFFF);
      info->dos_date = static_cast<uint16_t>(h.stamp >> 16);
    }
    if (h.file_type != kBinary && h.file_type != kText) {
      if (h.file_type != kDirectory && h.file_type != kUnixSpecial) {
        failure_ = "unknown file type " + std::to_string(h.file_type) + ", not extracted";
      }
      return;
    }
    if (h.flags & kExtFile) {
      failure_ =
          "continued from an earlier volume of a multi-volume archive: not extracted "
          "(extract from the set's first volume)";
      return;
    }
    if (h.flags & kGarbled) {
      if (encryption_ > kLastGarbleVersion) {
        failure_ = "encrypted with ARJ's encryption version " + std::to_string(encryption_) +
                   ", which is not supported: not extracted";
        return;
      }
      password_ = archive_password();
      if (!password_ || password_->empty()) {
        failure_ = kPasswordMissing;
        return;
      }
    }
    member_position_ = 0;
    start_piece(h);
  }

  // Sets up the decoding of one member's data in the current volume.
  void start_piece(const Header& h) {
    piece_data_.reset();
    piece_.header = h;
    piece_.password.reset();
    if ((h.flags & kGarbled) && password_) piece_.password = password_;
    piece_data_ = std::make_unique<ArjPieceData>(*source_, piece_);
  }

  void end_member() {
    piece_data_.reset();
    piece_ = ArjPiece();
    failure_.clear();
    password_.reset();
  }

  ByteSource& first_;                          // the set's first volume
  ByteSource* source_;                         // the volume being read
  std::unique_ptr<ByteSource> volume_source_;  // it, from the second volume on
  int volume_ = 0;                             // 0 for the first
  std::string volume_name_;
  bool more_volumes_ = false;  // the current volume's main header says another follows
  uint8_t encryption_ = 0;
  uint8_t chapter_ = 0;  // a chapter archive's last chapter; 0 for other archives
  uint64_t next_header_ = 0;
  bool ended_ = false;
  std::string damage_;  // why the archive ended early, found while reading a member
  std::array<uint8_t, kMaxBasicHeader + 4> header_;
  std::string failure_;  // why the current member cannot be extracted
  std::optional<std::string> password_;
  // The member split across volumes, whose next piece is at the next volume's start.
  std::string continued_name_;
  uint64_t member_position_ = 0;  // where the current piece starts in the whole member
  ArjPiece piece_;                // the current piece
  std::unique_ptr<ArjPieceData> piece_data_;
};

bool arj_matches(const uint8_t* head, size_t size) {
  if (size < 4 || head[0] != 0x60 || head[1] != 0xEA) return false;
  size_t basic = get16(head + 2);
  return basic > 0 && basic <= kMaxBasicHeader;
}

std::unique_ptr<ArchiveReader> arj_open(ByteSource& source, std::string* err) {
  auto reader = std::make_unique<ArjReader>(source);
  if (!reader->start(err)) return nullptr;
  return reader;
}

bool arj_found_inside(ByteSource& source) { return find_main_header(source).has_value(); }

}  // namespace

const ArchiveFormat arj_format = {"ARJ", arj_matches, arj_open, arj_found_inside};
