#include "archivers/formats.h"

#include <string>

#include "archivers/arc/arc_reader.h"
#include "archivers/arj/arj_reader.h"
#include "archivers/lzh/lzh_reader.h"
#include "archivers/rar/rar_reader.h"
#include "archivers/zip/zip_reader.h"
#include "archivers/zoo/zoo_reader.h"

namespace {

// One line per format. Formats with strong signatures come first: ARC's single marker byte
// would also match the start of other kinds.
const ArchiveFormat* const formats[] = {
    &zip_format, &lzh_format, &zoo_format, &arj_format, &rar_format, &arc_format,
};

}  // namespace

std::span<const ArchiveFormat* const> archive_formats() { return formats; }

const ArchiveFormat* find_format(const uint8_t* head, size_t size) {
  for (const ArchiveFormat* format : formats) {
    if (format->matches(head, size)) return format;
  }
  return nullptr;
}

const ArchiveFormat* find_format(ByteSource& source, std::string* err) {
  uint8_t head[64];
  size_t head_size = 0;
  if (!source.read(head, sizeof head, &head_size, err) || !source.seek(0, err)) return nullptr;
  if (const ArchiveFormat* format = find_format(head, head_size)) return format;
  for (const ArchiveFormat* format : formats) {
    if (format->found_inside == nullptr) continue;
    bool found = format->found_inside(source);
    if (!source.seek(0, err)) return nullptr;
    if (found) return format;
  }
  return nullptr;
}

std::string format_names() {
  std::string names;
  for (const ArchiveFormat* format : formats) {
    if (!names.empty()) names += ", ";
    names += format->name;
  }
  return names;
}
