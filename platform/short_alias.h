// The names of one host directory as the DOS view sees them: an index that finds an entry by
// its name spelled exactly, ignoring ASCII case, or by its short alias, and gives each name the
// view cannot carry (dos_name_can_be_carried) a short alias, as Windows gave DOS programs one.
//
// The alias of a name:
// - The name is split at its last dot into base and extension; leading dots do not count, so
//   ".x y" has the base ".x y" and no extension. The entries that share a base form a group
//   ("Some Game (1)" and "Some Game (1).zip"); a group's alias stem is shared by its entries.
// - Base and extension are cleaned: control characters (C0, DEL, C1), blanks, dots and
//   " * / : < > ? \ | are dropped; + , ; = [ ] become "_"; letters are upper-cased; every other
//   character above 127 (a whole UTF-8 sequence, or one byte that is not valid UTF-8) becomes
//   "_". A base that leaves nothing becomes "_".
// - The stem is up to 6 characters of the cleaned base, "~" and a number N: "SOMEGA~1"; from
//   N = 10 on, the base is cut further so that the stem stays 8 characters long ("SOMEG~10").
//   The alias is the stem, then "." and up to 3 characters of the cleaned extension, when that
//   leaves any: "SOMEGA~1.ZIP".
// - N is the smallest number from 1 on whose stem no other group uses and no carryable name has
//   as its base (ignoring case). The groups are numbered over the entries in byte order, so the
//   same directory gives the same aliases. A name whose alias is already taken within its group
//   ("x y.zip" after "x y.ZIP", or "x y.zipx") is numbered as a group of its own; its stem then
//   stands for that name alone.
// - Numbers, once given, are kept while the index lives: entries the run creates are numbered
//   after the others and entries it removes free nothing, so no alias changes its meaning during
//   a run. A name with no number left (past 999999) has no alias and is passed over.
//
// An archive's directory: the stem of a group whose base cannot be carried stands for that base,
// also when no entry of that name exists. So "SOMEGA~1", asked for as a new directory beside
// "Some Game (1).zip" (SOMEGA~1.ZIP), is created as "Some Game (1)"; once it exists it is an
// entry of the same group with that same alias, so a second run, the nested pass, RD, the ZOO
// sequence and -M all find it by that name. A group whose base can be carried ("notes.my zip",
// NOTES~1.MYZ) gives its stem no such meaning, so MD NOTES~1 makes "NOTES~1" and never mixes
// into "notes".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class DirectoryNames {
 public:
  // A name and a tag the caller keeps with it (the POSIX services keep the entry's type).
  using Entry = std::pair<std::string, int>;

  // Takes the directory's entries as they now are, in any order: names gone are dropped, names
  // still there keep their aliases, new ones are numbered in byte order.
  void assign(std::vector<Entry> entries);
  // The same, one entry at a time, so that a large directory is never held twice: read_entry
  // each name between start_reading and finish_reading.
  void start_reading();
  void read_entry(std::string_view name, int tag);
  void finish_reading();
  // An entry the run created. A new group takes preferred_stem when it is given and free (a
  // copy keeps the DOS name of its source).
  void add(const std::string& name, int tag, std::string_view preferred_stem = {});
  void remove(const std::string& name);

  bool contains(std::string_view name) const;
  // The tag of an entry; -1 when there is none of that name.
  int tag(std::string_view name) const;
  // The host name a DOS name stands for: the entry spelled exactly, else the first in byte order
  // equal to it ignoring case, else the entry with that alias, else the base of the group with
  // that stem (an archive's directory, which need not exist). *through_alias says whether it was
  // found by an alias or a stem.
  bool find(std::string_view dos_name, std::string* host_name, bool* through_alias) const;
  // How the DOS view shows an entry: its own name when it can be carried, else its alias; empty
  // when it has none.
  std::string dos_name(std::string_view host_name) const;
  // The entries whose text before their last dot equals base ignoring ASCII case, in byte
  // order: what a wildcard with no wildcard in its base ("PKUNZIP.*") can match.
  std::vector<std::string> with_base(std::string_view base) const;
  // Calls visit(name, tag) for every entry, in no particular order.
  template <typename Visit>
  void for_each(Visit visit) const {
    for (const Record& r : records_) {
      if (r.size != kGone) visit(std::string_view(text_.data() + r.at, r.size), r.tag);
    }
  }

 private:
  // The names lie back to back in one text, found through two open-addressing tables of record
  // numbers: a few tens of bytes per entry, where a node per name and per key cost hundreds.
  struct Record {
    uint32_t at = 0;
    uint32_t size = 0;  // kGone: removed, its number free for the next name
    int tag = 0;
  };
  static constexpr uint32_t kGone = UINT32_MAX;
  // By the upper-case name, or by the upper-case text before the last dot.
  enum class Key { name, base };
  struct Table {
    std::vector<uint32_t> slots;  // record numbers; kEmpty and kErased mark the rest
    size_t used = 0;
    size_t erased = 0;
  };

  std::vector<char> text_;
  size_t gone_bytes_ = 0;
  std::vector<Record> records_;
  std::vector<uint32_t> free_records_;
  Table by_name_;
  Table by_base_;
  std::unordered_map<std::string, std::string> kept_;  // aliases while the entries are read

  std::unordered_map<std::string, std::string> alias_of_;  // host name -> alias
  std::unordered_map<std::string, std::string> by_alias_;  // alias -> host name
  // Upper-case bases of carryable names that hold a "~", the only ones a stem can meet.
  std::unordered_map<std::string, int> carried_bases_;
  std::unordered_map<std::string, std::string> groups_;      // base -> its group's stem
  std::unordered_map<std::string, std::string> stem_bases_;  // stem -> base it stands for
  std::unordered_set<std::string> used_stems_;
  std::unordered_map<std::string, int> next_number_;  // cleaned base -> first number to try

  std::string_view name_of(uint32_t record) const {
    return std::string_view(text_.data() + records_[record].at, records_[record].size);
  }
  std::string_view key_of(uint32_t record, Key key) const;
  Table& table(Key key) { return key == Key::name ? by_name_ : by_base_; }
  const Table& table(Key key) const { return key == Key::name ? by_name_ : by_base_; }
  void insert(Key key, uint32_t record);
  void erase(Key key, uint32_t record);
  void grow(Key key);
  // Calls visit(record) for every entry whose key equals key ignoring ASCII case.
  template <typename Visit>
  void each_match(Key key, std::string_view folded_key, Visit visit) const;
  // The record of the entry spelled exactly so, or kGone.
  uint32_t record_of(std::string_view name) const;
  bool folded_exists(std::string_view name) const;
  uint32_t store(std::string_view name, int tag);
  void clear_entries();

  void index_name(uint32_t record);
  void give_alias(const std::string& name, std::string_view preferred_stem);
  std::string new_stem(const std::string& basis);
  bool stem_free(const std::string& stem) const;
};

// The alias stem for a cleaned base and a number: "SOMEGA~1", "SOMEG~10".
std::string short_alias_stem(std::string_view basis, int number);
// The cleaned base and extension of a host name, as the alias rule above takes them.
void short_alias_parts(std::string_view name, std::string* basis, std::string* extension,
                       std::string* host_base);
// Whether text is a valid 8.3 short name: a stem of 1 to 8 characters and an extension of up to
// 3, of letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~, no lower case.
bool is_short_name(std::string_view text);
