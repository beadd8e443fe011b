#include "platform/short_alias.h"

#include <algorithm>

#include "common/dos_path.h"

namespace {

constexpr int kLastNumber = 999999;

std::string upper_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Where a name's extension starts (after its last dot), or npos; leading dots do not count.
size_t extension_dot(std::string_view name) {
  size_t first = name.find_first_not_of('.');
  if (first == std::string_view::npos) return std::string_view::npos;
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > first ? dot : std::string_view::npos;
}

std::string_view base_of(std::string_view name) { return name.substr(0, extension_dot(name)); }

// The cleaned form of a part of a name, as short names may hold it.
std::string clean(std::string_view part) {
  std::string out;
  size_t at = 0;
  while (at < part.size()) {
    unsigned char c = static_cast<unsigned char>(part[at]);
    if (c >= 0x80) {
      size_t length = dos_utf8_length(part, at);
      bool c1 = length == 2 && c == 0xc2 && static_cast<unsigned char>(part[at + 1]) < 0xa0;
      if (!c1) out += '_';
      at += length == 0 ? 1 : length;
      continue;
    }
    ++at;
    if (c < 0x20 || c == 0x7f) continue;
    switch (c) {
      case ' ':
      case '.':
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        break;
      case '+':
      case ',':
      case ';':
      case '=':
      case '[':
      case ']':
        out += '_';
        break;
      default:
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    }
  }
  return out;
}

bool is_short_name_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

}  // namespace

std::string short_alias_stem(std::string_view basis, int number) {
  std::string tail = "~" + std::to_string(number);
  return std::string(basis.substr(0, std::min<size_t>(6, 8 - tail.size()))) + tail;
}

void short_alias_parts(std::string_view name, std::string* basis, std::string* extension,
                       std::string* host_base) {
  size_t dot = extension_dot(name);
  *host_base = std::string(name.substr(0, dot));
  *basis = clean(*host_base);
  if (basis->empty()) *basis = "_";
  *extension = dot == std::string_view::npos ? "" : clean(name.substr(dot + 1)).substr(0, 3);
}

bool is_short_name(std::string_view text) {
  size_t dot = text.find('.');
  std::string_view stem = text.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string_view::npos && extension.empty()) return false;
  return std::all_of(stem.begin(), stem.end(), is_short_name_char) &&
         std::all_of(extension.begin(), extension.end(), is_short_name_char);
}

namespace {

constexpr uint32_t kEmpty = UINT32_MAX;  // never a place: no entry starts at a block's last byte

char folded(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

size_t folded_hash(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) h = (h ^ static_cast<unsigned char>(folded(c))) * 0x100000001b3ULL;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  return static_cast<size_t>(h ^ (h >> 32));
}

// Slots for this many entries: at most three quarters full.
size_t slots_for(size_t entries) {
  size_t slots = 16;
  while (slots * 3 < entries * 4 + 4) slots *= 2;
  return slots;
}

// The size of the name of the entry at p, stored after its tag in one byte, or in four after
// a byte of 255.
size_t entry_size(const unsigned char* p) {
  if (p[1] < 255) return p[1];
  return static_cast<size_t>(p[2]) | static_cast<size_t>(p[3]) << 8 |
         static_cast<size_t>(p[4]) << 16 | static_cast<size_t>(p[5]) << 24;
}

}  // namespace

size_t DirectoryNames::size_at(Place place) const { return entry_size(at(place)); }

std::string_view DirectoryNames::key_of(Place place, Key key) const {
  std::string_view name = name_at(place);
  return key == Key::name ? name : name.substr(0, name.rfind('.'));
}

void DirectoryNames::rebuild(Key key, size_t slots) {
  Table& t = table(key);
  t.slots = {};
  t.slots.assign(slots, kEmpty);
  t.used = 0;
  each_place([&](Place place) { insert(key, place); });
}

void DirectoryNames::insert(Key key, Place place) {
  Table& t = table(key);
  if ((t.used + 1) * 4 > t.slots.size() * 3) {
    // Made again from the blocks, which hold the new entry already, rather than from the old
    // slots: old and new table never take room at once.
    rebuild(key, slots_for(t.used + 1));
    return;
  }
  size_t mask = t.slots.size() - 1;
  size_t i = folded_hash(key_of(place, key)) & mask;
  while (t.slots[i] != kEmpty) i = (i + 1) & mask;
  t.slots[i] = place;
  ++t.used;
}
void DirectoryNames::erase(Key key, Place place) {
  Table& t = table(key);
  if (t.slots.empty()) return;
  size_t mask = t.slots.size() - 1;
  size_t i = folded_hash(key_of(place, key)) & mask;
  while (t.slots[i] != place) {
    if (t.slots[i] == kEmpty) return;
    i = (i + 1) & mask;
  }
  // Entries after the gap that may fill it move back, so that no lookup stops short of them.
  for (size_t j = (i + 1) & mask; t.slots[j] != kEmpty; j = (j + 1) & mask) {
    size_t home = folded_hash(key_of(t.slots[j], key)) & mask;
    bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    t.slots[i] = t.slots[j];
    i = j;
  }
  t.slots[i] = kEmpty;
  --t.used;
}

template <typename Visit>
void DirectoryNames::each_match(Key key, std::string_view key_text, Visit visit) const {
  const Table& t = table(key);
  if (t.slots.empty()) return;
  size_t mask = t.slots.size() - 1;
  for (size_t i = folded_hash(key_text) & mask; t.slots[i] != kEmpty; i = (i + 1) & mask) {
    if (equal_folded(key_of(t.slots[i], key), key_text)) visit(t.slots[i]);
  }
}

bool DirectoryNames::place_of(std::string_view name, Place* place) const {
  bool found = false;
  each_match(Key::name, name, [&](Place p) {
    if (name_at(p) == name) {
      *place = p;
      found = true;
    }
  });
  return found;
}

bool DirectoryNames::folded_exists(std::string_view name) const {
  bool found = false;
  each_match(Key::name, name, [&](Place) { found = true; });
  return found;
}

DirectoryNames::Place DirectoryNames::store(std::string_view name, int tag) {
  size_t header = header_size(name.size());
  size_t total = header + name.size();
  if (reusable_ && size_at(reusable_place_) == name.size()) {
    reusable_ = false;
    removed_bytes_ -= total;
    unsigned char* p = reinterpret_cast<unsigned char*>(blocks_[reusable_place_ >> 16].data.get()) +
                       (reusable_place_ & 0xffff);
    p[0] = static_cast<unsigned char>(tag);
    std::copy(name.begin(), name.end(), p + header);
    return reusable_place_;
  }
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < total) {
    // Small at first, since most directories are; never moved once made.
    size_t size = blocks_.empty() ? 64 : std::min(blocks_.back().size * 2, kBlockSize);
    size = std::max(size, total);
    blocks_.push_back(Block{std::make_unique<char[]>(size), size, 0});
  }
  Block& block = blocks_.back();
  Place place = static_cast<Place>((blocks_.size() - 1) << 16 | block.used);
  unsigned char* p = reinterpret_cast<unsigned char*>(block.data.get()) + block.used;
  p[0] = static_cast<unsigned char>(tag);
  if (header == 2) {
    p[1] = static_cast<unsigned char>(name.size());
  } else {
    p[1] = 255;
    for (int i = 0; i < 4; ++i) p[2 + i] = static_cast<unsigned char>(name.size() >> (8 * i));
  }
  std::copy(name.begin(), name.end(), p + header);
  block.used += total;
  stored_bytes_ += total;
  return place;
}

// Copies the entries not removed into new blocks, freeing each old block once it is copied,
// then makes the tables again for the new places.
void DirectoryNames::compact() {
  std::vector<Block> old = std::move(blocks_);
  blocks_ = std::vector<Block>();
  stored_bytes_ = 0;
  reusable_ = false;
  for (Block& block : old) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(block.data.get());
    for (size_t offset = 0; offset < block.used;) {
      size_t size = entry_size(p + offset);
      size_t header = header_size(size);
      if (p[offset] != kRemoved) {
        store(std::string_view(reinterpret_cast<const char*>(p + offset + header), size),
              p[offset]);
      }
      offset += header + size;
    }
    block = Block{};
  }
  removed_bytes_ = 0;  // stored_bytes_ counts the copies alone
  rebuild(Key::name, by_name_.slots.size());
  rebuild(Key::base, by_base_.slots.size());
}

void DirectoryNames::clear_entries() {
  blocks_ = std::vector<Block>();
  stored_bytes_ = 0;
  removed_bytes_ = 0;
  reusable_ = false;
  by_name_ = Table{};
  by_base_ = Table{};
  carried_bases_.clear();
  by_alias_.clear();
}

bool DirectoryNames::stem_free(const std::string& stem) const {
  return used_stems_.count(stem) == 0 && carried_bases_.count(stem) == 0;
}

std::string DirectoryNames::new_stem(const std::string& basis) {
  int& number = next_number_.emplace(basis, 1).first->second;
  // Numbers are only ever taken, so those tried before stay taken.
  for (; number <= kLastNumber; ++number) {
    std::string stem = short_alias_stem(basis, number);
    if (stem_free(stem)) {
      ++number;
      return stem;
    }
  }
  return "";
}

void DirectoryNames::index_name(Place place) {
  insert(Key::name, place);
  insert(Key::base, place);
  std::string_view name = name_at(place);
  std::string_view base = base_of(name);
  if (base.find('~') != std::string_view::npos && dos_name_can_be_carried(name)) {
    ++carried_bases_[upper_text(base)];
  }
}

void DirectoryNames::give_alias(const std::string& name, std::string_view preferred_stem,
                                bool stands_for_base) {
  std::string basis, extension, host_base;
  short_alias_parts(name, &basis, &extension, &host_base);
  auto alias_for = [&](const std::string& stem) {
    return extension.empty() ? stem : stem + "." + extension;
  };
  // A full alias must not meet another alias nor a real name.
  auto alias_free = [&](const std::string& alias) {
    return by_alias_.count(alias) == 0 && !folded_exists(alias);
  };
  std::string alias;
  auto group = groups_.find(host_base);
  if (group == groups_.end()) {
    std::string stem(preferred_stem);
    if (stem.empty() || !is_short_name(stem) || !stem_free(stem)) stem = new_stem(basis);
    if (stem.empty()) return;
    used_stems_.insert(stem);
    groups_.emplace(host_base, stem);
    if (!dos_name_can_be_carried(host_base) || stands_for_base)
      stem_bases_.emplace(stem, host_base);
    alias = alias_for(stem);
  } else {
    alias = alias_for(group->second);
  }
  if (!alias_free(alias)) {
    // Taken within its group: a number of its own, which stands for this name alone.
    std::string stem = new_stem(basis);
    if (stem.empty()) return;
    used_stems_.insert(stem);
    alias = alias_for(stem);
    if (!alias_free(alias)) return;
  }
  alias_of_[name] = alias;
  by_alias_[alias] = name;
}

void DirectoryNames::assign(std::vector<Entry> entries) {
  start_reading();
  for (const Entry& entry : entries) read_entry(entry.first, entry.second);
  finish_reading();
}

void DirectoryNames::start_reading() {
  kept_ = std::move(alias_of_);
  alias_of_.clear();
  clear_entries();
}

void DirectoryNames::read_entry(std::string_view name, int tag) {
  Place place;
  if (!place_of(name, &place)) index_name(store(name, tag));
}

void DirectoryNames::finish_reading() {
  // Aliases of names still there first, so that new names never take them.
  for (auto& [name, alias] : kept_) {
    Place place;
    if (!place_of(name, &place) || by_alias_.count(alias) || folded_exists(alias)) continue;
    by_alias_[alias] = name;
    alias_of_[name] = std::move(alias);
  }
  kept_.clear();
  // The rest are numbered over the entries in byte order: names the view cannot carry, and of
  // names equal but for case every one after the first, with the names that share its base.
  std::vector<std::string> unnamed;
  std::vector<std::string> clashing;
  std::unordered_set<std::string> standing;  // bases a stem stands for
  for_each([&](std::string_view name, int) {
    if (alias_of_.count(std::string(name)) != 0) return;
    if (!dos_name_can_be_carried(name)) {
      unnamed.emplace_back(name);
    } else if (!case_rival(name).empty()) {
      clashing.emplace_back(name);
    } else if (in_standing_group(name)) {
      unnamed.emplace_back(name);
      standing.emplace(base_of(name));
    }
  });
  std::sort(clashing.begin(), clashing.end());
  std::unordered_map<std::string, std::string> first_of;  // upper-case name -> the one it keeps
  std::unordered_set<std::string> standing_bases;
  for (const std::string& name : clashing) {
    auto [first, added] = first_of.emplace(upper_text(name), name);
    if (added) continue;
    unnamed.push_back(name);
    if (base_of(name) != base_of(first->second)) standing_bases.emplace(base_of(name));
  }
  standing.insert(standing_bases.begin(), standing_bases.end());
  for (const std::string& base : standing_bases) {
    for (const std::string& name : with_base(base)) {
      if (base_of(name) == base && dos_name_can_be_carried(name) && alias_of_.count(name) == 0 &&
          std::find(unnamed.begin(), unnamed.end(), name) == unnamed.end()) {
        unnamed.push_back(name);
      }
    }
  }
  std::sort(unnamed.begin(), unnamed.end());
  for (const std::string& name : unnamed) {
    give_alias(name, {}, standing.count(std::string(base_of(name))) != 0);
  }
}

bool DirectoryNames::in_standing_group(std::string_view name) const {
  auto group = groups_.find(std::string(base_of(name)));
  if (group == groups_.end()) return false;
  auto standing = stem_bases_.find(group->second);
  return standing != stem_bases_.end() && standing->second == base_of(name);
}

std::string DirectoryNames::case_rival(std::string_view name) const {
  std::string rival;
  each_match(Key::name, name, [&](Place place) {
    std::string_view other = name_at(place);
    if (other != name && dos_name_can_be_carried(other) &&
        alias_of_.count(std::string(other)) == 0) {
      rival = std::string(other);
    }
  });
  return rival;
}

void DirectoryNames::add(const std::string& name, int tag, std::string_view preferred_stem) {
  if (Place place; place_of(name, &place)) {
    blocks_[place >> 16].data[place & 0xffff] = static_cast<char>(tag);
    return;
  }
  index_name(store(name, tag));
  if (!dos_name_can_be_carried(name)) {
    give_alias(name, preferred_stem);
    return;
  }
  // A name made through its group's stem (an archive's directory) is seen through it too; a
  // name equal but for case to one there already is another name, seen through an alias.
  std::string base(base_of(name));
  if (in_standing_group(name)) {
    give_alias(name, preferred_stem, true);
    return;
  }
  std::string rival = case_rival(name);
  if (!rival.empty()) {
    give_alias(name, preferred_stem, base != base_of(rival));
    return;
  }
  // A real name spelled as an alias takes that DOS name; the aliased entry gets a number of its
  // own rather than become unreachable.
  auto taken = by_alias_.find(upper_text(name));
  if (taken != by_alias_.end()) {
    std::string shadowed = taken->second;
    by_alias_.erase(taken);
    alias_of_.erase(shadowed);
    give_alias(shadowed, {});
  }
}

void DirectoryNames::remove(const std::string& name) {
  Place place;
  if (!place_of(name, &place)) return;
  auto alias = alias_of_.find(name);
  if (alias != alias_of_.end()) {
    by_alias_.erase(alias->second);
    alias_of_.erase(alias);
  }
  erase(Key::name, place);
  erase(Key::base, place);
  std::string_view base = base_of(name);
  if (base.find('~') != std::string_view::npos && dos_name_can_be_carried(name)) {
    auto count = carried_bases_.find(upper_text(base));
    if (--count->second == 0) carried_bases_.erase(count);
  }
  blocks_[place >> 16].data[place & 0xffff] = static_cast<char>(kRemoved);
  removed_bytes_ += header_size(name.size()) + name.size();
  reusable_ = true;
  reusable_place_ = place;
  // The room of removed names (the run makes and removes a directory per archive) is given
  // back once it is most of the whole.
  if (removed_bytes_ > 4096 && removed_bytes_ * 2 > stored_bytes_) compact();
}

std::vector<std::string> DirectoryNames::with_base(std::string_view base) const {
  std::vector<std::string> names;
  each_match(Key::base, base, [&](Place place) { names.emplace_back(name_at(place)); });
  std::sort(names.begin(), names.end());
  return names;
}

bool DirectoryNames::contains(std::string_view name) const {
  Place place;
  return place_of(name, &place);
}

int DirectoryNames::tag(std::string_view name) const {
  Place place;
  return place_of(name, &place) ? tag_at(place) : -1;
}

bool DirectoryNames::find(std::string_view dos_name, std::string* host_name,
                          bool* through_alias) const {
  *through_alias = false;
  // Spelled exactly, else the first in byte order of those equal ignoring case.
  std::string_view least;
  bool found = false;
  each_match(Key::name, dos_name, [&](Place place) {
    std::string_view name = name_at(place);
    // A name seen through its alias is found by its alias, or spelled exactly.
    if (name != dos_name && dos_name_can_be_carried(name) && alias_of_.count(std::string(name))) {
      return;
    }
    if (!found || name == dos_name || (least != dos_name && name < least)) least = name;
    found = true;
  });
  if (found) {
    *host_name = std::string(least);
    return true;
  }
  std::string folded = upper_text(dos_name);
  *through_alias = true;
  if (auto alias = by_alias_.find(folded); alias != by_alias_.end()) {
    *host_name = alias->second;
    return true;
  }
  if (auto base = stem_bases_.find(folded); base != stem_bases_.end()) {
    *host_name = base->second;
    return true;
  }
  *through_alias = false;
  return false;
}

std::string DirectoryNames::dos_name(std::string_view host_name) const {
  if (!alias_of_.empty()) {
    auto alias = alias_of_.find(std::string(host_name));
    if (alias != alias_of_.end()) return alias->second;
  }
  return dos_name_can_be_carried(host_name) ? std::string(host_name) : "";
}
