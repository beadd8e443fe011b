#include "platform/short_alias.h"

#include <algorithm>

#include "platform/dos_path.h"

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

constexpr uint32_t kEmpty = UINT32_MAX;
constexpr uint32_t kErased = UINT32_MAX - 1;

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

// Room for at least `more` further elements, grown by half: a doubling would leave up to half
// of a large directory's index unused.
template <typename Vector>
void make_room(Vector* v, size_t more) {
  if (v->size() + more <= v->capacity()) return;
  v->reserve(std::max(v->size() + more, v->size() + v->size() / 2 + 16));
}

}  // namespace

std::string_view DirectoryNames::key_of(uint32_t record, Key key) const {
  std::string_view name = name_of(record);
  return key == Key::name ? name : name.substr(0, name.rfind('.'));
}

void DirectoryNames::grow(Key key) {
  Table& t = table(key);
  size_t size = 16;
  while (size < (t.used + 1) * 2) size *= 2;
  std::vector<uint32_t> old = std::move(t.slots);
  t.slots.assign(size, kEmpty);
  t.used = 0;
  t.erased = 0;
  for (uint32_t record : old) {
    if (record != kEmpty && record != kErased) insert(key, record);
  }
}

void DirectoryNames::insert(Key key, uint32_t record) {
  Table& t = table(key);
  if ((t.used + t.erased + 1) * 4 > t.slots.size() * 3) grow(key);
  size_t mask = t.slots.size() - 1;
  for (size_t at = folded_hash(key_of(record, key)) & mask;; at = (at + 1) & mask) {
    if (t.slots[at] == kEmpty || t.slots[at] == kErased) {
      if (t.slots[at] == kErased) --t.erased;
      t.slots[at] = record;
      ++t.used;
      return;
    }
  }
}

void DirectoryNames::erase(Key key, uint32_t record) {
  Table& t = table(key);
  if (t.slots.empty()) return;
  size_t mask = t.slots.size() - 1;
  for (size_t at = folded_hash(key_of(record, key)) & mask; t.slots[at] != kEmpty;
       at = (at + 1) & mask) {
    if (t.slots[at] == record) {
      t.slots[at] = kErased;
      --t.used;
      ++t.erased;
      return;
    }
  }
}

template <typename Visit>
void DirectoryNames::each_match(Key key, std::string_view key_text, Visit visit) const {
  const Table& t = table(key);
  if (t.slots.empty()) return;
  size_t mask = t.slots.size() - 1;
  for (size_t at = folded_hash(key_text) & mask; t.slots[at] != kEmpty; at = (at + 1) & mask) {
    uint32_t record = t.slots[at];
    if (record != kErased && equal_folded(key_of(record, key), key_text)) visit(record);
  }
}

uint32_t DirectoryNames::record_of(std::string_view name) const {
  uint32_t found = kGone;
  each_match(Key::name, name, [&](uint32_t record) {
    if (name_of(record) == name) found = record;
  });
  return found;
}

bool DirectoryNames::folded_exists(std::string_view name) const {
  bool found = false;
  each_match(Key::name, name, [&](uint32_t) { found = true; });
  return found;
}

uint32_t DirectoryNames::store(std::string_view name, int tag) {
  make_room(&text_, name.size());
  Record r{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(name.size()), tag};
  text_.insert(text_.end(), name.begin(), name.end());
  if (!free_records_.empty()) {
    uint32_t record = free_records_.back();
    free_records_.pop_back();
    records_[record] = r;
    return record;
  }
  make_room(&records_, 1);
  records_.push_back(r);
  return static_cast<uint32_t>(records_.size() - 1);
}

void DirectoryNames::clear_entries() {
  text_ = {};
  gone_bytes_ = 0;
  records_ = {};
  free_records_ = {};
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

void DirectoryNames::index_name(uint32_t record) {
  insert(Key::name, record);
  insert(Key::base, record);
  std::string_view name = name_of(record);
  std::string_view base = base_of(name);
  if (base.find('~') != std::string_view::npos && dos_name_can_be_carried(name)) {
    ++carried_bases_[upper_text(base)];
  }
}

void DirectoryNames::give_alias(const std::string& name, std::string_view preferred_stem) {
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
    if (!dos_name_can_be_carried(host_base)) stem_bases_.emplace(stem, host_base);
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
  if (record_of(name) != kGone) return;
  index_name(store(name, tag));
}

void DirectoryNames::finish_reading() {
  // Aliases of names still there first, so that new names never take them.
  for (auto& [name, alias] : kept_) {
    if (record_of(name) == kGone || by_alias_.count(alias) || folded_exists(alias)) continue;
    by_alias_[alias] = name;
    alias_of_[name] = std::move(alias);
  }
  kept_.clear();
  // The rest are numbered over the entries in byte order.
  std::vector<std::string> unnamed;
  for_each([&](std::string_view name, int) {
    if (!dos_name_can_be_carried(name) && alias_of_.count(std::string(name)) == 0) {
      unnamed.emplace_back(name);
    }
  });
  std::sort(unnamed.begin(), unnamed.end());
  for (const std::string& name : unnamed) give_alias(name, {});
}

void DirectoryNames::add(const std::string& name, int tag, std::string_view preferred_stem) {
  if (uint32_t record = record_of(name); record != kGone) {
    records_[record].tag = tag;
    return;
  }
  index_name(store(name, tag));
  if (!dos_name_can_be_carried(name)) {
    give_alias(name, preferred_stem);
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
  uint32_t record = record_of(name);
  if (record == kGone) return;
  auto alias = alias_of_.find(name);
  if (alias != alias_of_.end()) {
    by_alias_.erase(alias->second);
    alias_of_.erase(alias);
  }
  erase(Key::name, record);
  erase(Key::base, record);
  std::string_view base = base_of(name);
  if (base.find('~') != std::string_view::npos && dos_name_can_be_carried(name)) {
    auto count = carried_bases_.find(upper_text(base));
    if (--count->second == 0) carried_bases_.erase(count);
  }
  gone_bytes_ += records_[record].size;
  records_[record].size = kGone;
  free_records_.push_back(record);
  // The text of removed names is given back once it is most of the whole.
  if (gone_bytes_ > 4096 && gone_bytes_ * 2 > text_.size()) {
    std::vector<char> text;
    text.reserve(text_.size() - gone_bytes_);
    for (Record& r : records_) {
      if (r.size == kGone) continue;
      uint32_t at = static_cast<uint32_t>(text.size());
      text.insert(text.end(), text_.begin() + r.at, text_.begin() + r.at + r.size);
      r.at = at;
    }
    text_ = std::move(text);
    gone_bytes_ = 0;
  }
}

std::vector<std::string> DirectoryNames::with_base(std::string_view base) const {
  std::vector<std::string> names;
  each_match(Key::base, base, [&](uint32_t record) { names.emplace_back(name_of(record)); });
  std::sort(names.begin(), names.end());
  return names;
}

bool DirectoryNames::contains(std::string_view name) const { return record_of(name) != kGone; }

int DirectoryNames::tag(std::string_view name) const {
  uint32_t record = record_of(name);
  return record == kGone ? -1 : records_[record].tag;
}

bool DirectoryNames::find(std::string_view dos_name, std::string* host_name,
                          bool* through_alias) const {
  *through_alias = false;
  // Spelled exactly, else the first in byte order of those equal ignoring case.
  std::string_view least;
  bool found = false;
  each_match(Key::name, dos_name, [&](uint32_t record) {
    std::string_view name = name_of(record);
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
  if (dos_name_can_be_carried(host_name)) return std::string(host_name);
  auto alias = alias_of_.find(std::string(host_name));
  return alias == alias_of_.end() ? "" : alias->second;
}
