#include "archivers/arc/pak_fixture_writer.h"

#include <algorithm>
#include <memory>

#include "archivers/arc/pak_crushed.h"
#include "archivers/kit/crc16.h"
#include "archivers/kit/little_endian.h"

namespace {

constexpr uint8_t kRunFlag = 0x90;

// Bits packed low bit first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
  void put(uint32_t value, unsigned bits) {
    acc_ |= uint64_t{value} << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_->push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  void flush() {
    if (count_ > 0) out_->push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    count_ = 0;
  }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;
  unsigned count_ = 0;
};

// Writes code in the form the table asks for now; false when it does not fit.
bool put_code(const CrushTable& table, unsigned code, BitWriter* bits) {
  const unsigned width = table.width();
  if (table.flagged()) {
    if (code < 256) {
      bits->put(0, 1);
      bits->put(code, 8);
      return true;
    }
    if (code - CrushTable::kEnd >= (1u << width)) return false;
    bits->put(1, 1);
    bits->put(code - CrushTable::kEnd, width);
    return true;
  }
  const unsigned value = code < 256 ? code ^ 0xFF : code;
  if (value >= (1u << width)) return false;
  bits->put(value, width);
  return true;
}

}  // namespace

std::vector<uint8_t> rle90_pack(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < data.size()) {
    const uint8_t c = data[i];
    if (c == kRunFlag) {
      // Never a run of the flag: after a flag given as data readers differ on what repeats.
      out.push_back(kRunFlag);
      out.push_back(0);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < data.size() && data[i + run] == c && run < 255) ++run;
    out.push_back(c);
    if (run >= 3) {
      out.push_back(kRunFlag);
      out.push_back(static_cast<uint8_t>(run));
    } else {
      run = 1;
    }
    i += run;
  }
  return out;
}

bool crush_compress(const std::vector<uint8_t>& data, std::vector<uint8_t>* packed,
                    CrushCounts* counts, std::string* err) {
  packed->clear();
  *counts = CrushCounts{};
  auto table = std::make_unique<CrushTable>();
  // The string made from a string and one more byte: child[code * 256 + byte], 0 for none.
  std::vector<uint16_t> child(size_t{CrushTable::kSize} * 256, 0);
  auto spelled = std::make_unique<uint8_t[]>(CrushTable::kSize);
  BitWriter bits(packed);
  size_t at = 0;
  while (at < data.size()) {
    unsigned code = data[at];
    size_t length = 1;
    while (at + length < data.size()) {
      const unsigned next = child[size_t{code} * 256 + data[at + length]];
      if (next == 0) break;
      code = next;
      ++length;
    }
    const bool flagged = table->flagged();
    counts->widest = std::max(counts->widest, table->width());
    if (!put_code(*table, code, &bits)) {
      *err = "a code does not fit its width";
      return false;
    }
    if (!table->take(code)) {
      *err = "the table's strings run in a circle";
      return false;
    }
    const CrushTable::Change& change = table->last_change();
    if (change.code >= 0) {
      if (change.old_parent >= 0) {
        uint16_t& old = child[size_t(change.old_parent) * 256 + change.old_byte];
        if (old == change.code) old = 0;
        ++counts->replaced;
      }
      child[size_t(table->parent(change.code)) * 256 + table->last_byte(change.code)] =
          static_cast<uint16_t>(change.code);
    }
    if (table->count() == CrushTable::kSize) counts->filled = true;
    if (table->flagged() != flagged) ++counts->switches;
    size_t first = 0;
    if (!table->spell(code, spelled.get(), &first) || CrushTable::kSize - first != length ||
        !std::equal(spelled.get() + first, spelled.get() + CrushTable::kSize,
                    data.begin() + static_cast<std::ptrdiff_t>(at))) {
      *err = "the table changed a string while it was sent";
      return false;
    }
    at += length;
  }
  if (!put_code(*table, CrushTable::kEnd, &bits)) {
    *err = "the end code does not fit its width";
    return false;
  }
  bits.flush();
  return true;
}

bool make_pak_archive(const std::vector<PakFixtureMember>& members, std::vector<uint8_t>* archive,
                      std::string* err) {
  archive->clear();
  for (const PakFixtureMember& m : members) {
    if (m.name.empty() || m.name.size() > 12) {
      *err = "a member name takes 1 to 12 characters: " + m.name;
      return false;
    }
    std::vector<uint8_t> packed;
    if (m.packed) {
      packed = *m.packed;
    } else if (m.method == 10) {
      CrushCounts counts;
      if (!crush_compress(rle90_pack(m.data), &packed, &counts, err)) return false;
    } else if (m.method == 2) {
      packed = m.data;
    } else {
      *err = "method " + std::to_string(m.method) + " is not written";
      return false;
    }
    uint16_t crc = crc16(0, m.data.data(), m.data.size());
    if (m.bad_crc) crc ^= 0x5A5A;
    archive->push_back(0x1A);
    archive->push_back(m.method);
    for (size_t i = 0; i < 13; ++i) {
      archive->push_back(i < m.name.size() ? static_cast<uint8_t>(m.name[i]) : 0);
    }
    append32(archive, static_cast<uint32_t>(packed.size()));
    append16(archive, (14 << 9) | (6 << 5) | 15);  // 1994-06-15
    append16(archive, 12 << 11);                   // 12:00:00
    append16(archive, crc);
    append32(archive, static_cast<uint32_t>(m.data.size()));
    archive->insert(archive->end(), packed.begin(), packed.end());
  }
  archive->push_back(0x1A);
  archive->push_back(0);
  return true;
}
