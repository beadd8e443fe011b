#include "archivers/kit/ppmd_allocator.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kUnit = PpmdAllocator::kUnitSize;

// A free block: a stamp no context or state can have at its start, the next block of its
// list and its size in units.
constexpr uint32_t kFreeStamp = 0xFFFFFFFF;

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

bool is_free(const uint8_t* node) { return load32(node) == kFreeStamp; }
uint32_t next_of(const uint8_t* node) { return load32(node + 4); }
void set_next(uint8_t* node, uint32_t next) { store32(node + 4, next); }
uint32_t units_of(const uint8_t* node) { return load32(node + 8); }
void set_units(uint8_t* node, uint32_t nu) { store32(node + 8, nu); }

}  // namespace

void PpmdAllocator::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

bool PpmdAllocator::reserve(uint32_t size, std::string* err) {
  if (block_ && size_ == size) return true;
  block_.reset();
  size_ = 0;
  // The units end on a 4-byte boundary; one more unit past them stands guard.
  align_offset_ = 4 - (size & 3);
  block_.reset(static_cast<uint8_t*>(std::malloc(size_t{align_offset_} + size + kUnit)));
  if (!block_) {
    *err = "out of memory for the PPMd model";
    return false;
  }
  base_ = block_.get();
  size_ = size;
  return true;
}

void PpmdAllocator::restart() {
  std::memset(free_list_, 0, sizeof free_list_);
  std::memset(free_count_, 0, sizeof free_count_);
  text = base_ + align_offset_;
  hi_unit = text + size_;
  lo_unit = units_start = hi_unit - size_ / 8 / kUnit * 7 * kUnit;
  glue_count_ = 0;
  // The guard past the last unit is never free.
  store32(hi_unit, 0);
}

void PpmdAllocator::insert_node(void* p, unsigned index) {
  uint8_t* node = static_cast<uint8_t*>(p);
  store32(node, kFreeStamp);
  set_next(node, free_list_[index]);
  set_units(node, units(index));
  free_list_[index] = ref(node);
  ++free_count_[index];
}

void* PpmdAllocator::remove_node(unsigned index) {
  uint8_t* node = at(free_list_[index]);
  free_list_[index] = next_of(node);
  --free_count_[index];
  return node;
}

void PpmdAllocator::split_block(void* p, unsigned old_index, unsigned new_index) {
  unsigned nu = units(old_index) - units(new_index);
  uint8_t* rest = static_cast<uint8_t*>(p) + units(new_index) * kUnit;
  unsigned i = index(nu);
  if (units(i) != nu) {
    unsigned k = units(--i);
    insert_node(rest + k * kUnit, nu - k - 1);
  }
  insert_node(rest, i);
}

void PpmdAllocator::insert_run(uint8_t* node, unsigned nu) {
  for (; nu > 128; nu -= 128, node += 128 * kUnit) insert_node(node, kIndexes - 1);
  unsigned i = index(nu);
  if (units(i) != nu) {
    unsigned k = units(--i);
    insert_node(node + k * kUnit, nu - k - 1);
  }
  insert_node(node, i);
}

// Variant H joins free blocks in one list through every size, the last freed first, into
// runs of fewer than 65536 units. During the join a block keeps its stamp in 16 bits, its size
// in the next 16 and the list's links after them.
void PpmdAllocator::glue_free_blocks_h() {
  auto stamp = [](const uint8_t* n) { return load16(n); };
  auto nu_of = [](const uint8_t* n) -> uint32_t { return load16(n + 2); };
  auto set_nu = [](uint8_t* n, uint32_t nu) { store16(n + 2, static_cast<uint16_t>(nu)); };
  auto prev_of = [](const uint8_t* n) { return load32(n + 8); };
  auto set_prev = [](uint8_t* n, uint32_t prev) { store32(n + 8, prev); };

  // The list's head is the guard unit past the end of the units.
  const uint32_t head = ref(text_start() + size_);
  uint32_t n = head;
  glue_count_ = 255;
  for (unsigned i = 0; i < kIndexes; ++i) {
    uint32_t next = free_list_[i];
    free_list_[i] = 0;
    free_count_[i] = 0;
    while (next != 0) {
      uint8_t* node = at(next);
      uint32_t link = next_of(node);
      set_next(node, n);
      set_prev(at(n), next);
      n = next;
      store16(node, 0xFFFF);
      set_nu(node, units(i));
      next = link;
    }
  }
  store16(at(head), 0);
  set_next(at(head), n);
  set_prev(at(n), head);
  if (lo_unit != hi_unit) store16(lo_unit, 0);

  while (n != head) {
    uint8_t* node = at(n);
    uint32_t nu = nu_of(node);
    for (;;) {
      uint8_t* node2 = node + nu * kUnit;
      nu += nu_of(node2);
      if (stamp(node2) != 0xFFFF || nu >= 0x10000) break;
      set_next(at(prev_of(node2)), next_of(node2));
      set_prev(at(next_of(node2)), prev_of(node2));
      set_nu(node, nu);
    }
    n = next_of(node);
  }

  for (n = next_of(at(head)); n != head;) {
    uint8_t* node = at(n);
    n = next_of(node);
    insert_run(node, nu_of(node));
  }
}

// Variant I joins free blocks size by size, each block with the free blocks that follow it
// in memory, whatever their number.
void PpmdAllocator::glue_free_blocks_i() {
  uint32_t head = 0;
  uint32_t tail = 0;
  glue_count_ = 1 << 13;
  std::memset(free_count_, 0, sizeof free_count_);
  if (lo_unit != hi_unit) store32(lo_unit, 0);
  for (unsigned i = 0; i < kIndexes; ++i) {
    uint32_t next = free_list_[i];
    free_list_[i] = 0;
    while (next != 0) {
      uint8_t* node = at(next);
      if (units_of(node) != 0) {
        if (tail == 0) {
          head = next;
        } else {
          set_next(at(tail), next);
        }
        tail = next;
        for (uint8_t* node2; is_free(node2 = node + units_of(node) * kUnit);) {
          set_units(node, units_of(node) + units_of(node2));
          set_units(node2, 0);
        }
      }
      next = next_of(node);
    }
  }
  if (tail != 0) set_next(at(tail), 0);
  while (head != 0) {
    uint8_t* node = at(head);
    head = next_of(node);
    if (units_of(node) != 0) insert_run(node, units_of(node));
  }
}

void* PpmdAllocator::alloc_units_rare(unsigned index) {
  if (glue_count_ == 0) {
    if (variant_ == PpmdVariant::h) {
      glue_free_blocks_h();
    } else {
      glue_free_blocks_i();
    }
    if (free_list_[index] != 0) return remove_node(index);
  }
  unsigned i = index;
  do {
    if (++i == kIndexes) {
      uint32_t bytes = units(index) * kUnit;
      --glue_count_;
      if (static_cast<uint32_t>(units_start - text) <= bytes) return nullptr;
      units_start -= bytes;
      return units_start;
    }
  } while (free_list_[i] == 0);
  void* block = remove_node(i);
  split_block(block, i, index);
  return block;
}

void* PpmdAllocator::alloc_units(unsigned index) {
  if (free_list_[index] != 0) return remove_node(index);
  uint32_t bytes = units(index) * kUnit;
  if (bytes <= static_cast<uint32_t>(hi_unit - lo_unit)) {
    void* block = lo_unit;
    lo_unit += bytes;
    return block;
  }
  return alloc_units_rare(index);
}

void* PpmdAllocator::alloc_context() {
  if (hi_unit != lo_unit) return hi_unit -= kUnit;
  if (free_list_[0] != 0) return remove_node(0);
  return alloc_units_rare(0);
}

void* PpmdAllocator::expand_units(void* old, unsigned old_nu) {
  unsigned i = index(old_nu);
  if (i == index(old_nu + 1)) return old;
  void* block = alloc_units(i + 1);
  if (block == nullptr) return nullptr;
  std::memcpy(block, old, old_nu * kUnit);
  insert_node(old, i);
  return block;
}

void* PpmdAllocator::shrink_units(void* old, unsigned old_nu, unsigned new_nu) {
  unsigned i0 = index(old_nu);
  unsigned i1 = index(new_nu);
  if (i0 == i1) return old;
  if (free_list_[i1] != 0) {
    void* block = remove_node(i1);
    std::memcpy(block, old, new_nu * kUnit);
    insert_node(old, i0);
    return block;
  }
  split_block(old, i0, i1);
  return old;
}

void PpmdAllocator::special_free_unit(void* p) {
  if (p != units_start) {
    insert_node(p, 0);
  } else {
    units_start += kUnit;
  }
}

void* PpmdAllocator::move_units_up(void* old, unsigned nu) {
  unsigned i = index(nu);
  if (static_cast<uint8_t*>(old) > units_start + 16 * 1024 || ref(old) > free_list_[i]) {
    return old;
  }
  void* block = remove_node(i);
  std::memcpy(block, old, nu * kUnit);
  if (old != units_start) {
    insert_node(old, i);
  } else {
    units_start += units(i) * kUnit;
  }
  return block;
}

void PpmdAllocator::expand_text_area() {
  uint32_t count[kIndexes] = {};
  if (lo_unit != hi_unit) store32(lo_unit, 0);
  // Free blocks at the start of the units are unstamped and counted, then taken out of
  // their lists.
  uint8_t* node = units_start;
  for (; is_free(node); node += units_of(node) * kUnit) {
    store32(node, 0);
    ++count[index(units_of(node))];
  }
  units_start = node;
  for (unsigned i = 0; i < kIndexes; ++i) {
    // prev is the block whose link leads to the one looked at; 0 for the list's head.
    uint32_t prev = 0;
    auto link = [&]() { return prev == 0 ? free_list_[i] : next_of(at(prev)); };
    auto set_link = [&](uint32_t v) {
      if (prev == 0) {
        free_list_[i] = v;
      } else {
        set_next(at(prev), v);
      }
    };
    while (count[i] != 0) {
      uint32_t cur = link();
      while (load32(at(cur)) == 0) {
        set_link(next_of(at(cur)));
        cur = link();
        --free_count_[i];
        if (--count[i] == 0) break;
      }
      prev = cur;
    }
  }
}

uint32_t PpmdAllocator::used_memory() const {
  uint32_t free_units = 0;
  for (unsigned i = 0; i < kIndexes; ++i) free_units += free_count_[i] * units(i);
  return size_ - static_cast<uint32_t>(hi_unit - lo_unit) -
         static_cast<uint32_t>(units_start - text) - free_units * kUnit;
}
