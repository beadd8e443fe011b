#include "archivers/rar/rar_decoder.h"

#include "archivers/rar/rar15.h"
#include "archivers/rar/rar20.h"
#include "archivers/rar/rar29.h"
#include "archivers/rar/rar5_decoder.h"

namespace {

// One row per compression version.
struct RarMethodRow {
  int version;
  std::unique_ptr<RarDecoder> (*make)(int version, uint64_t dictionary_size, std::string* err);
};

const RarMethodRow kRows[] = {
    {15, make_rar15_decoder}, {20, make_rar20_decoder}, {26, make_rar20_decoder},
    {29, make_rar29_decoder}, {36, make_rar29_decoder}, {50, make_rar5_decoder},
    {70, make_rar5_decoder},
};

}  // namespace

std::unique_ptr<RarDecoder> make_rar_decoder(int version, uint64_t dictionary_size,
                                             std::string* err) {
  for (const RarMethodRow& row : kRows) {
    if (row.version == version) return row.make(version, dictionary_size, err);
  }
  *err = "compression version " + std::to_string(version / 10) + "." +
         std::to_string(version % 10) + ", which we do not read: not extracted";
  return nullptr;
}
