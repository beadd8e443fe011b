#include "archivers/zip/zip_fixture_writer.h"

#include <algorithm>
#include <queue>

#include "archivers/kit/crc32.h"
#include "archivers/kit/little_endian.h"
#include "archivers/kit/shannon_fano.h"

namespace {

// Bits low first, as every PKZIP 1.x method stores them.
class BitWriter {
 public:
  void put(uint32_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
      if (value >> i & 1) byte_ |= static_cast<uint8_t>(1u << count_);
      if (++count_ == 8) {
        out_.push_back(byte_);
        byte_ = 0;
        count_ = 0;
      }
    }
  }
  // A prefix code, its first bit the highest of code.
  void put_code(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) put(code >> i & 1, 1);
  }
  Bytes finish() {
    if (count_ > 0) out_.push_back(byte_);
    count_ = 0;
    byte_ = 0;
    return std::move(out_);
  }

 private:
  Bytes out_;
  uint8_t byte_ = 0;
  unsigned count_ = 0;
};

constexpr unsigned kShrinkTable = 8192;

// Keeps the decoder's table as the decoder will have it, code for code, so that both free
// and reuse the same entries.
class Shrinker {
 public:
  Bytes run(const Bytes& data) {
    child_.assign(kShrinkTable * 256, 0);
    for (unsigned c = 0; c < 257; ++c) in_use_[c] = true;
    size_t i = 0;
    int prev = -1;
    while (i < data.size()) {
      unsigned cur = data[i++];
      // The entry the decoder makes when it reads this string's code: the last string and
      // this one's first byte. The string may already run through it.
      if (prev >= 0) add(static_cast<unsigned>(prev), data[i - 1]);
      // A full table is partly cleared right after this code. The decoder's next entry
      // continues this code, so it must not be freed: it is a single byte.
      const bool full = free_ >= kShrinkTable;
      while (!full && i < data.size()) {
        uint16_t next = child_[cur * 256 + data[i]];
        if (next == 0) break;
        cur = next;
        ++i;
      }
      while (cur >= (1u << width_)) {
        out_.put(256, width_);
        out_.put(1, width_);
        ++width_;
      }
      out_.put(cur, width_);
      prev = static_cast<int>(cur);
      if (full) {
        out_.put(256, width_);
        out_.put(2, width_);
        partial_clear();
      }
    }
    return out_.finish();
  }

 private:
  void add(unsigned prefix, uint8_t last) {
    unsigned slot = free_;
    in_use_[slot] = true;
    parent_[slot] = static_cast<uint16_t>(prefix);
    suffix_[slot] = last;
    child_[prefix * 256 + last] = static_cast<uint16_t>(slot);
    last_made_ = slot;
    while (free_ < kShrinkTable && in_use_[free_]) ++free_;
  }
  // The decoder's partial clear: the leaves up to the last entry made, with its marks.
  void partial_clear() {
    for (unsigned c = 257; c <= last_made_; ++c) {
      if (in_use_[c] && parent_[c] > 256) has_child_[parent_[c]] = true;
    }
    for (unsigned c = 257; c <= last_made_; ++c) {
      if (has_child_[c]) {
        has_child_[c] = false;
      } else if (in_use_[c]) {
        in_use_[c] = false;
        child_[parent_[c] * 256u + suffix_[c]] = 0;
      }
    }
    last_made_ = 256;
    free_ = 257;
    while (free_ < kShrinkTable && in_use_[free_]) ++free_;
  }

  BitWriter out_;
  unsigned width_ = 9;
  unsigned free_ = 257;
  unsigned last_made_ = 256;
  std::vector<uint16_t> child_;
  bool in_use_[kShrinkTable] = {};
  bool has_child_[kShrinkTable] = {};
  uint16_t parent_[kShrinkTable] = {};
  uint8_t suffix_[kShrinkTable] = {};
};

// Greedy LZ77 over hash chains: the longest match of at least min_length bytes within window
// bytes back, at most max_length long; 0 when there is none.
class Matcher {
 public:
  Matcher(const Bytes& data, size_t window, size_t min_length, size_t max_length)
      : data_(data),
        window_(window),
        min_(min_length),
        max_(max_length),
        head_(1 << 16, -1),
        prev_(data.size(), -1) {}
  size_t find(size_t at, size_t* distance) const {
    size_t best = 0;
    if (at + min_ > data_.size()) return 0;
    int candidate = head_[hash(at)];
    for (int steps = 0; candidate >= 0 && steps < 128; ++steps) {
      size_t from = static_cast<size_t>(candidate);
      if (at - from > window_) break;
      size_t n = 0;
      size_t limit = std::min(max_, data_.size() - at);
      while (n < limit && data_[from + n] == data_[at + n]) ++n;
      if (n > best) {
        best = n;
        *distance = at - from;
        if (n == limit) break;
      }
      candidate = prev_[from];
    }
    return best >= min_ ? best : 0;
  }
  void insert(size_t at) {
    if (at + min_ > data_.size()) return;
    uint32_t h = hash(at);
    prev_[at] = head_[h];
    head_[h] = static_cast<int>(at);
  }

 private:
  uint32_t hash(size_t at) const {
    uint32_t h = data_[at] | data_[at + 1] << 8;
    if (min_ >= 3) h = h * 33 ^ data_[at + 2] << 4;
    return h & 0xFFFF;
  }
  const Bytes& data_;
  size_t window_;
  size_t min_;
  size_t max_;
  std::vector<int> head_;
  std::vector<int> prev_;
};

unsigned follower_index_bits(unsigned n) {
  unsigned width = 1;
  while ((1u << width) < n) ++width;
  return width;
}

// Huffman code lengths of at most 16 bits for every symbol (each counts at least once), so
// that the Shannon-Fano codes built from them are complete.
std::vector<uint8_t> code_lengths(std::vector<uint64_t> freq) {
  for (auto& f : freq) f = std::max<uint64_t>(f, 1);
  for (;;) {
    struct Node {
      uint64_t weight;
      int left, right;
    };
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (size_t s = 0; s < freq.size(); ++s) {
      nodes.push_back({freq[s], -1, -1});
      queue.push({freq[s], static_cast<int>(s)});
    }
    while (queue.size() > 1) {
      auto [wa, a] = queue.top();
      queue.pop();
      auto [wb, b] = queue.top();
      queue.pop();
      nodes.push_back({wa + wb, a, b});
      queue.push({wa + wb, static_cast<int>(nodes.size() - 1)});
    }
    std::vector<uint8_t> lengths(freq.size());
    std::vector<std::pair<int, unsigned>> stack = {{queue.top().second, 0}};
    unsigned deepest = 0;
    while (!stack.empty()) {
      auto [n, depth] = stack.back();
      stack.pop_back();
      if (nodes[n].left < 0) {
        lengths[n] = static_cast<uint8_t>(depth);
        deepest = std::max(deepest, depth);
      } else {
        stack.push_back({nodes[n].left, depth + 1});
        stack.push_back({nodes[n].right, depth + 1});
      }
    }
    if (deepest <= 16) return lengths;
    for (auto& f : freq) f = (f + 1) / 2;
  }
}

// A tree as implode stores it: runs of equal lengths, sixteen at most to a byte.
void put_tree(Bytes* out, const std::vector<uint8_t>& lengths) {
  Bytes runs;
  for (size_t i = 0; i < lengths.size();) {
    size_t n = 1;
    while (n < 16 && i + n < lengths.size() && lengths[i + n] == lengths[i]) ++n;
    runs.push_back(static_cast<uint8_t>((n - 1) << 4 | (lengths[i] - 1)));
    i += n;
  }
  out->push_back(static_cast<uint8_t>(runs.size() - 1));
  out->insert(out->end(), runs.begin(), runs.end());
}

struct Token {
  uint16_t length;  // 0 for a literal
  uint16_t distance;
  uint8_t literal;
};

}  // namespace

Bytes shrink_compress(const Bytes& data) { return Shrinker().run(data); }

Bytes reduce_compress(const Bytes& data, int factor) {
  // The run layer: 144 0 is the byte 144; 144 V [extra] Y repeats bytes from further back.
  const unsigned length_bits = 8 - static_cast<unsigned>(factor);
  const unsigned length_max = (1u << length_bits) - 1;
  Matcher matcher(data, size_t{256} << factor, 3, length_max + 255 + 3);
  Bytes runs;
  for (size_t i = 0; i < data.size();) {
    size_t distance = 0;
    size_t length = matcher.find(i, &distance);
    unsigned high = length > 0 ? static_cast<unsigned>((distance - 1) >> 8) : 0;
    // V = 0 would read as the byte 144: such a match goes as bytes.
    if (length == 3 && high == 0) length = 0;
    if (length > 0) {
      unsigned extra = static_cast<unsigned>(length - 3);
      runs.push_back(144);
      if (extra >= length_max) {
        runs.push_back(static_cast<uint8_t>(high << length_bits | length_max));
        runs.push_back(static_cast<uint8_t>(extra - length_max));
      } else {
        runs.push_back(static_cast<uint8_t>(high << length_bits | extra));
      }
      runs.push_back(static_cast<uint8_t>((distance - 1) & 0xFF));
    } else {
      length = 1;
      runs.push_back(data[i]);
      if (data[i] == 144) runs.push_back(0);
    }
    for (size_t k = 0; k < length; ++k) matcher.insert(i + k);
    i += length;
  }

  // The follower sets: for each byte the bytes that come after it most, as many as pay.
  std::vector<std::vector<uint64_t>> counts(256, std::vector<uint64_t>(256, 0));
  uint8_t last = 0;
  for (uint8_t c : runs) {
    ++counts[last][c];
    last = c;
  }
  std::vector<Bytes> sets(256);
  for (unsigned j = 0; j < 256; ++j) {
    Bytes order(256);
    for (unsigned c = 0; c < 256; ++c) order[c] = static_cast<uint8_t>(c);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint8_t a, uint8_t b) { return counts[j][a] > counts[j][b]; });
    uint64_t total = 0;
    for (uint64_t n : counts[j]) total += n;
    uint64_t best_cost = total * 8;
    unsigned best = 0;
    uint64_t inside = 0;
    for (unsigned n = 1; n <= 32 && counts[j][order[n - 1]] > 0; ++n) {
      inside += counts[j][order[n - 1]];
      uint64_t cost = inside * (1 + follower_index_bits(n)) + (total - inside) * 9 + 8 * n;
      if (cost < best_cost) {
        best_cost = cost;
        best = n;
      }
    }
    sets[j].assign(order.begin(), order.begin() + best);
  }
  BitWriter out;
  for (int j = 255; j >= 0; --j) {
    out.put(static_cast<uint32_t>(sets[j].size()), 6);
    for (uint8_t c : sets[j]) out.put(c, 8);
  }
  last = 0;
  for (uint8_t c : runs) {
    const Bytes& set = sets[last];
    if (set.empty()) {
      out.put(c, 8);
    } else {
      auto at = std::find(set.begin(), set.end(), c);
      if (at == set.end()) {
        out.put(1, 1);
        out.put(c, 8);
      } else {
        out.put(0, 1);
        out.put(static_cast<uint32_t>(at - set.begin()),
                follower_index_bits(static_cast<unsigned>(set.size())));
      }
    }
    last = c;
  }
  return out.finish();
}

Bytes implode_compress(const Bytes& data, uint16_t flags) {
  const bool big_window = (flags & 2) != 0;
  const bool literal_tree = (flags & 4) != 0;
  const size_t min_length = literal_tree ? 3 : 2;
  const unsigned low_bits = big_window ? 7 : 6;
  Matcher matcher(data, big_window ? 8192 : 4096, min_length, min_length + 63 + 255);
  std::vector<Token> tokens;
  std::vector<uint64_t> literal_freq(256), length_freq(64), distance_freq(64);
  for (size_t i = 0; i < data.size();) {
    size_t distance = 0;
    size_t length = matcher.find(i, &distance);
    if (length > 0) {
      tokens.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance), 0});
      ++length_freq[std::min<size_t>(length - min_length, 63)];
      ++distance_freq[(distance - 1) >> low_bits];
    } else {
      length = 1;
      tokens.push_back({0, 0, data[i]});
      ++literal_freq[data[i]];
    }
    for (size_t k = 0; k < length; ++k) matcher.insert(i + k);
    i += length;
  }
  std::vector<uint8_t> literal_lengths = code_lengths(literal_freq);
  std::vector<uint8_t> length_lengths = code_lengths(length_freq);
  std::vector<uint8_t> distance_lengths = code_lengths(distance_freq);
  std::vector<uint16_t> literal_codes(256), length_codes(64), distance_codes(64);
  std::string err;
  shannon_fano_codes(literal_lengths.data(), 256, literal_codes.data(), &err);
  shannon_fano_codes(length_lengths.data(), 64, length_codes.data(), &err);
  shannon_fano_codes(distance_lengths.data(), 64, distance_codes.data(), &err);

  Bytes packed;
  if (literal_tree) put_tree(&packed, literal_lengths);
  put_tree(&packed, length_lengths);
  put_tree(&packed, distance_lengths);
  BitWriter out;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      out.put(1, 1);
      if (literal_tree) {
        out.put_code(literal_codes[t.literal], literal_lengths[t.literal]);
      } else {
        out.put(t.literal, 8);
      }
      continue;
    }
    out.put(0, 1);
    unsigned d = t.distance - 1u;
    out.put(d & ((1u << low_bits) - 1), low_bits);
    unsigned high = d >> low_bits;
    out.put_code(distance_codes[high], distance_lengths[high]);
    size_t code = std::min<size_t>(t.length - min_length, 63);
    out.put_code(length_codes[code], length_lengths[code]);
    if (code == 63) out.put(static_cast<uint32_t>(t.length - min_length - 63), 8);
  }
  Bytes bits = out.finish();
  packed.insert(packed.end(), bits.begin(), bits.end());
  return packed;
}

Bytes make_pkzip1_archive(const std::vector<Pkzip1Member>& members) {
  const uint16_t dos_time = 0;
  const uint16_t dos_date = (10 << 9) | (1 << 5) | 1;  // 1990-01-01
  Bytes out;
  Bytes directory;
  for (const Pkzip1Member& m : members) {
    Bytes packed;
    uint16_t flags = 0;
    if (m.method == 1) {
      packed = shrink_compress(m.data);
    } else if (m.method >= 2 && m.method <= 5) {
      packed = reduce_compress(m.data, m.method - 1);
    } else if (m.method == 6) {
      packed = implode_compress(m.data, m.flags);
      flags = m.flags & 6;
    } else {
      packed = m.data;
    }
    const uint32_t crc = crc32_update(0, m.data.data(), m.data.size()) ^ (m.bad_crc ? 1 : 0);
    const uint32_t offset = static_cast<uint32_t>(out.size());
    auto common = [&](Bytes* b) {
      append16(b, 10);  // version needed: 1.0
      append16(b, flags);
      append16(b, m.method);
      append16(b, dos_time);
      append16(b, dos_date);
      append32(b, crc);
      append32(b, static_cast<uint32_t>(packed.size()));
      append32(b, static_cast<uint32_t>(m.data.size()));
      append16(b, static_cast<uint32_t>(m.name.size()));
      append16(b, 0);  // extra field
    };
    append32(&out, 0x04034b50);
    common(&out);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), packed.begin(), packed.end());

    append32(&directory, 0x02014b50);
    append16(&directory, 10);  // made by: MS-DOS, 1.0
    common(&directory);
    append16(&directory, 0);  // comment
    append16(&directory, 0);  // disk
    append16(&directory, 0);  // internal attributes
    append32(&directory, 0);  // external attributes
    append32(&directory, offset);
    directory.insert(directory.end(), m.name.begin(), m.name.end());
  }
  const uint32_t directory_at = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  append32(&out, 0x06054b50);
  append16(&out, 0);
  append16(&out, 0);
  append16(&out, static_cast<uint32_t>(members.size()));
  append16(&out, static_cast<uint32_t>(members.size()));
  append32(&out, static_cast<uint32_t>(directory.size()));
  append32(&out, directory_at);
  append16(&out, 0);
  return out;
}
