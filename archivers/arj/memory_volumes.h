// The files of one directory held in memory, each a ByteSource that finds the others beside
// it: multi-volume sets for the tests and the fuzz target.
#pragma once

#include <strings.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archivers/kit/byte_source.h"

class MemoryVolume : public MemorySource {
 public:
  using Files = std::vector<std::pair<std::string, std::string>>;  // name and bytes

  // The file files[index]; files must outlive every volume opened from it.
  MemoryVolume(const Files& files, size_t index)
      : MemorySource(reinterpret_cast<const uint8_t*>(files[index].second.data()),
                     files[index].second.size()),
        files_(files),
        index_(index) {}

  std::string name() const override { return files_[index_].first; }

  std::unique_ptr<ByteSource> open_beside(const std::string& name, std::string* err) override {
    for (size_t i = 0; i < files_.size(); ++i) {
      if (strcasecmp(files_[i].first.c_str(), name.c_str()) == 0) {
        return std::make_unique<MemoryVolume>(files_, i);
      }
    }
    *err = name + ": not found";
    return nullptr;
  }

 private:
  const Files& files_;
  size_t index_;
};
