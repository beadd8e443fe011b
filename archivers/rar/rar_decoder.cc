#include "archivers/rar/rar_decoder.h"

#include "archivers/rar/rar15.h"
#include "archivers/rar/rar20.h"
#include "archivers/rar/rar29.h"
#include "archivers/rar/rar5_decoder.h"

namespace {

const RarMethods::Row kVersions[] = {
    {15, "RAR 1.5", make_rar15_decoder}, {20, "RAR 2.0", make_rar20_decoder},
    {26, "RAR 2.6", make_rar20_decoder}, {29, "RAR 2.9", make_rar29_decoder},
    {36, "RAR 3.6", make_rar29_decoder}, {50, "RAR 5.0", make_rar5_decoder},
    {70, "RAR 7.0", make_rar7_decoder},
};

}  // namespace

constexpr RarMethods rar_methods(kVersions);

std::unique_ptr<RarDecoder> make_rar_decoder(int version, uint64_t dictionary_size,
                                             std::string* err) {
  MakeRarDecoder make = rar_methods.maker(version, err);
  return make != nullptr ? make(dictionary_size, err) : nullptr;
}
