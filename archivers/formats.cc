#include "archivers/formats.h"

#include <string>

// Written by the build from archivers/CMakeLists.txt's list of formats.
#include "archivers/format_list.h"

std::span<const ArchiveFormat* const> archive_formats() { return format_registry; }

const ArchiveFormat* find_format(const uint8_t* head, size_t size) {
  for (const ArchiveFormat* format : format_registry) {
    if (format->matches(head, size)) return format;
  }
  return nullptr;
}

const ArchiveFormat* find_format(ByteSource& source, std::string* err) {
  uint8_t head[64];
  size_t head_size = 0;
  if (!source.read(head, sizeof head, &head_size, err) || !source.seek(0, err)) return nullptr;
  if (const ArchiveFormat* format = find_format(head, head_size)) return format;
  for (const ArchiveFormat* format : format_registry) {
    if (format->found_inside == nullptr) continue;
    bool found = format->found_inside(source);
    if (!source.seek(0, err)) return nullptr;
    if (found) return format;
  }
  return nullptr;
}

std::string format_names() {
  std::string names;
  for (const ArchiveFormat* format : format_registry) {
    if (!names.empty()) names += ", ";
    names += format->name;
  }
  return names;
}
