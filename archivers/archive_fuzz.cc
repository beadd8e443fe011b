// Reads any bytes as a ZIP and as an LZH archive from memory: every member's path through the
// writer's path rules and the filespec match, all its data and its check, as the extraction
// does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archivers/extract.h"
#include "archivers/formats.h"
#include "archivers/kit/byte_source.h"
#include "archivers/lzh/lzh_reader.h"
#include "archivers/safe_writer.h"
#include "archivers/zip/zip_reader.h"

namespace {

// Enough for every seed; keeps a decompression bomb from timing the run out.
constexpr uint64_t kMaxOutput = 8 << 20;

void read_all(const ArchiveFormat& format, const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  std::string err;
  std::unique_ptr<ArchiveReader> reader = format.open(source, &err);
  if (reader == nullptr) return;
  std::vector<uint8_t> buffer(64 * 1024);
  uint64_t total = 0;
  MemberInfo info;
  const std::vector<std::string> filespecs = {"*.DOC", "DOCS\\*.*"};
  std::vector<std::string> components;
  while (total < kMaxOutput && reader->next_member(&info, &err)) {
    member_components(info.path, &components, &err);
    member_selected(filespecs, info.path);
    size_t got = 0;
    while (total < kMaxOutput && reader->read_data(buffer.data(), buffer.size(), &got, &err) &&
           got > 0) {
      total += got;
    }
    if (got == 0) (void)reader->verify(&err);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  find_format(data, size);
  read_all(zip_format, data, size);
  read_all(lzh_format, data, size);
  return 0;
}
