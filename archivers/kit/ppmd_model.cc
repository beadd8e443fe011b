#include "archivers/kit/ppmd_model.h"

namespace ppmd {

bool check_memory(uint32_t size, uint32_t min, uint32_t max, std::string* err) {
  if (size > max) {
    *err = "the PPMd model needs " + std::to_string((size + (1 << 20) - 1) >> 20) +
           " MB of memory, more than the " + std::to_string(max >> 20) + " MB allowed";
    return false;
  }
  if (size < min) {
    *err = "the PPMd model's memory of " + std::to_string(size) + " bytes is too small";
    return false;
  }
  return true;
}

bool check_order(unsigned order, unsigned min, unsigned max, std::string* err) {
  if (order >= min && order <= max) return true;
  *err = "the PPMd model's order " + std::to_string(order) + " is not one of " +
         std::to_string(min) + " to " + std::to_string(max);
  return false;
}

}  // namespace ppmd
