// PPMd's sub-allocator: one block of the size the stream states, the model's text growing from
// its bottom and its contexts and states carved from the rest in units of 12 bytes. Encoder and
// decoder must run out of memory at the same symbol, so every choice here (which free block
// is taken, how free blocks are joined) is the one the compressors make; the two variants
// differ only in how they join free blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class PpmdVariant { h, i };

// The block sizes by index, and the index of the smallest block of a number of units.
struct PpmdUnitTables {
  uint8_t index_units[38];
  uint8_t units_index[128];
};

constexpr PpmdUnitTables make_ppmd_unit_tables() {
  PpmdUnitTables t{};
  unsigned k = 0;
  for (unsigned i = 0; i < 38; ++i) {
    unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    for (; step > 0; --step) t.units_index[k++] = static_cast<uint8_t>(i);
    t.index_units[i] = static_cast<uint8_t>(k);
  }
  return t;
}

inline constexpr PpmdUnitTables kPpmdUnitTables = make_ppmd_unit_tables();

class PpmdAllocator {
 public:
  static constexpr unsigned kUnitSize = 12;
  static constexpr unsigned kIndexes = 38;  // block sizes: 1 to 4, 6 to 12, 15 to 24, 28 to 128

  explicit PpmdAllocator(PpmdVariant variant) : variant_(variant) {}
  // Holds a block of size bytes (and a unit's guard), keeping the one held when the size is
  // the same. false with *err when it cannot be had.
  [[nodiscard]] bool reserve(uint32_t size, std::string* err);
  uint32_t size() const { return size_; }
  // Empties the block: the text at its bottom, an eighth of it; the units above.
  void restart();

  uint32_t ref(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - base_);
  }
  uint8_t* at(uint32_t ref) const { return base_ + ref; }
  uint8_t* text_start() const { return base_ + align_offset_; }

  static unsigned units(unsigned index) { return kPpmdUnitTables.index_units[index]; }
  static unsigned index(unsigned units) { return kPpmdUnitTables.units_index[units - 1]; }

  // A block of the units of the index, or nullptr when memory is used up.
  void* alloc_units(unsigned index);
  // One unit for a context, from the top of the free gap first.
  void* alloc_context();
  // The states of old_nu units with room for one more unit's worth, moved when their block
  // size has no room; nullptr (old kept) when memory is used up.
  void* expand_units(void* old, unsigned old_nu);
  void* shrink_units(void* old, unsigned old_nu, unsigned new_nu);
  void insert_node(void* node, unsigned index);
  void free_units(void* p, unsigned nu) { insert_node(p, index(nu)); }
  // Variant I's cut-off restoration: a unit at the start of the units gives itself to the
  // text area; blocks near it move to the free block lowest in memory; free blocks at the
  // start of the units join the text area.
  void special_free_unit(void* p);
  void* move_units_up(void* old, unsigned nu);
  void expand_text_area();
  // The bytes in use by contexts, states and text.
  uint32_t used_memory() const;
  // Free blocks are joined at the next allocation that finds none of its size.
  void reset_glue_count() { glue_count_ = 0; }

  // Where the model's text and the free gap between the units stand.
  uint8_t* text = nullptr;
  uint8_t* units_start = nullptr;
  uint8_t* lo_unit = nullptr;
  uint8_t* hi_unit = nullptr;

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const;
  };
  void* alloc_units_rare(unsigned index);
  void* remove_node(unsigned index);
  void split_block(void* p, unsigned old_index, unsigned new_index);
  // Puts a free block of nu units, any number, back into the lists, in the largest pieces.
  void insert_run(uint8_t* node, unsigned nu);
  void glue_free_blocks_h();
  void glue_free_blocks_i();

  PpmdVariant variant_;
  std::unique_ptr<uint8_t, FreeDeleter> block_;
  uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
  uint32_t align_offset_ = 0;
  uint32_t glue_count_ = 0;
  uint32_t free_list_[kIndexes] = {};
  uint32_t free_count_[kIndexes] = {};
};
