#include "platform/environment.h"

#include "common/dos_path.h"

std::string config_path_for(std::string_view own_path) {
  size_t name_start = dos_name_start(own_path);
  size_t dot = own_path.rfind('.');
  if (dot == std::string_view::npos || dot < name_start) return std::string(own_path) + ".CFG";
  // The extension is replaced whole, so a short one ("A.X") still keeps the name.
  return std::string(own_path.substr(0, dot + 1)) + "CFG";
}
