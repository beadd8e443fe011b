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
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class DirectoryNames {
 public:
  // A name and a tag of 0 to 254 the caller keeps with it (the POSIX services keep the entry's
  // type).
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
  // The tag of an entry (0 to 254); -1 when there is none of that name.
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
    each_place([&](Place place) { visit(name_at(place), tag_at(place)); });
  }

 private:
  // The names lie back to back in blocks, each behind its tag and its size, and are found
  // through two open-addressing tables of their places: a few tens of bytes per entry, where a
  // node per name and per key cost hundreds. Blocks are never moved, so a large directory is
  // never copied whole as it grows.
  using Place = uint32_t;  // the block in the high 16 bits, the offset in it in the low 16
  static constexpr size_t kBlockSize = 65536;  // a longer name has a block of its own
  static constexpr unsigned char kRemoved = 255;
  struct Block {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    size_t used = 0;
  };
  // By the upper-case name, or by the upper-case text before the last dot.
  enum class Key { name, base };
  struct Table {
    std::vector<Place> slots;  // linear probing; kEmpty where there is none
    size_t used = 0;
  };

  std::vector<Block> blocks_;
  size_t stored_bytes_ = 0;   // every entry's, removed ones too
  size_t removed_bytes_ = 0;  // removed entries'
  // The entry removed last: a name of its size takes its room (the run removes the directory
  // it made for one archive and makes the next one's, often of the same length).
  bool reusable_ = false;
  Place reusable_place_ = 0;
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

  const unsigned char* at(Place place) const {
    return reinterpret_cast<const unsigned char*>(blocks_[place >> 16].data.get()) +
           (place & 0xffff);
  }
  static size_t header_size(size_t size) { return size < 255 ? 2 : 6; }
  size_t size_at(Place place) const;
  int tag_at(Place place) const { return at(place)[0]; }
  std::string_view name_at(Place place) const {
    size_t size = size_at(place);
    return std::string_view(reinterpret_cast<const char*>(at(place)) + header_size(size), size);
  }
  // Calls visit(place) for every entry not removed, block by block.
  template <typename Visit>
  void each_place(Visit visit) const {
    for (size_t block = 0; block < blocks_.size(); ++block) {
      for (size_t offset = 0; offset < blocks_[block].used;) {
        Place place = static_cast<Place>(block << 16 | offset);
        size_t size = size_at(place);
        if (at(place)[0] != kRemoved) visit(place);
        offset += header_size(size) + size;
      }
    }
  }
  std::string_view key_of(Place place, Key key) const;
  Table& table(Key key) { return key == Key::name ? by_name_ : by_base_; }
  const Table& table(Key key) const { return key == Key::name ? by_name_ : by_base_; }
  void insert(Key key, Place place);
  void erase(Key key, Place place);
  // A table made again from the blocks: its old slots are freed before the new ones are taken.
  void rebuild(Key key, size_t slots);
  // Calls visit(place) for every entry whose key equals key_text ignoring ASCII case.
  template <typename Visit>
  void each_match(Key key, std::string_view key_text, Visit visit) const;
  // The place of the entry spelled exactly so; false when there is none.
  bool place_of(std::string_view name, Place* place) const;
  bool folded_exists(std::string_view name) const;
  Place store(std::string_view name, int tag);
  void compact();
  void clear_entries();

  void index_name(Place place);
  // stands_for_base: the group's stem, asked for as a new name, is created as the group's base.
  void give_alias(const std::string& name, std::string_view preferred_stem,
                  bool stands_for_base = false);
  // Another carried name there (the last one) that equals name but for case; empty for none.
  std::string case_rival(std::string_view name) const;
  // Whether name is of a group whose stem stands for its base, a name that can be carried
  // (one after the first of names equal but for case, and its archive's directory).
  bool in_standing_group(std::string_view name) const;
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
