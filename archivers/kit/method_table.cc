#include "archivers/kit/method_table.h"

namespace {

std::string not_read(std::string id, const char* name) {
  std::string text = "method " + id;
  if (name != nullptr) text += std::string(" (") + name + ")";
  return text + " is not read";
}

}  // namespace

std::string method_not_read(uint32_t id, const char* name) {
  return not_read(std::to_string(id), name);
}

std::string method_not_read(std::string_view id, const char* name) {
  return not_read(std::string(id), name);
}

std::string method_label(uint32_t id, const char* name) {
  return name != nullptr ? name : "method " + std::to_string(id);
}

std::string method_label(std::string_view id, const char* name) {
  return name != nullptr ? name : std::string(id);
}
