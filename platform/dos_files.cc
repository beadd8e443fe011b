#include "platform/dos_files.h"

#include <algorithm>
#include <cstring>

void DosNames::reserve(size_t names, size_t bytes) {
  starts_.reserve(names);
  text_.reserve(bytes + names);
}

void DosNames::push_back(std::string_view name) {
  starts_.push_back(static_cast<uint32_t>(text_.size()));
  text_.insert(text_.end(), name.begin(), name.end());
  text_.push_back('\0');
}

void DosNames::sort() {
  std::sort(starts_.begin(), starts_.end(), [&](uint32_t a, uint32_t b) {
    return std::string_view(text_.data() + a) < std::string_view(text_.data() + b);
  });
}

bool DosNames::operator==(const std::vector<std::string>& names) const {
  return std::equal(begin(), end(), names.begin(), names.end());
}

std::string os_error_text(int errnum) { return std::strerror(errnum); }
