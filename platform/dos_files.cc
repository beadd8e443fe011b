#include "platform/dos_files.h"

#include <algorithm>
#include <cstring>

#include "common/dos_path.h"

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

void match_files(const DirectoryEntries& read, std::string_view pattern, DosListing* listing) {
  *listing = DosListing{};
  for (size_t i = 0; i < read.files.size(); ++i) {
    std::string_view name = read.files[i];
    if (!dos_wildcard_match(pattern, name)) continue;
    std::string_view dos_name = read.dos_names[i];
    if (dos_name.empty()) {
      listing->passed_over.emplace_back(name);
    } else {
      listing->names.push_back(dos_name);
    }
  }
  listing->names.sort();
  std::sort(listing->passed_over.begin(), listing->passed_over.end());
}

std::string os_error_text(int errnum) { return std::strerror(errnum); }
