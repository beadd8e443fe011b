// A format's compression methods, one row each and in one shape for every format: the id its
// headers give, the method's name, and how its decoder is made. A new method is one row and
// one stage. The id is a number (ZIP's 8, ARC's 9) or a text (LZH's "-lh5-"); a text id is
// its own name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "archivers/kit/member_input.h"

// How most formats make a member's stage: from its packed bytes and what the format's header
// says of the member (its size, its flags).
template <typename Member>
using MakeStage = std::unique_ptr<Stage> (*)(MemberInput& in, const Member& member,
                                             std::string* err);

template <typename Id, typename Make>
struct MethodRow {
  Id id;
  // The name in listings and messages ("deflated"); nullptr where the id is the only name.
  const char* name;
  // nullptr for a method known by name but not read.
  Make make;
  // Its decoder takes much memory, so its members are not decoded on several threads at once.
  bool heavy = false;
};

// The one wording of a member whose method is not read, and the name a method without a row
// or a name goes by.
std::string method_not_read(uint32_t id, const char* name);
std::string method_not_read(std::string_view id, const char* name);
std::string method_label(uint32_t id, const char* name);
std::string method_label(std::string_view id, const char* name);

template <typename Id, typename Make>
class MethodTable {
 public:
  using Row = MethodRow<Id, Make>;
  template <size_t N>
  constexpr explicit MethodTable(const Row (&rows)[N]) : rows_(rows) {}

  // The row for id, or nullptr where no row has it.
  const Row* find(Id id) const {
    for (const Row& row : rows_) {
      if (row.id == id) return &row;
    }
    return nullptr;
  }
  // The name for listings and messages: "deflated", "method 77", "-lh5-".
  std::string label(Id id) const { return method_label(id, name_of(id)); }
  // "method 98 (PPMd) is not read", "method 77 is not read", "method -lh9- is not read".
  std::string not_read(Id id) const { return method_not_read(id, name_of(id)); }
  // The row's make for id; nullptr with *err saying so where no row reads the method.
  Make maker(Id id, std::string* err) const {
    const Row* row = find(id);
    if (row != nullptr && row->make != nullptr) return row->make;
    *err = not_read(id);
    return nullptr;
  }

 private:
  static_assert(std::is_integral_v<Id> || std::is_same_v<Id, std::string_view>);
  const char* name_of(Id id) const {
    const Row* row = find(id);
    return row != nullptr ? row->name : nullptr;
  }
  std::span<const Row> rows_;
};
