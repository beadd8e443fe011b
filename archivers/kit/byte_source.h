// The bytes of an archive, and ByteSource over a host file (buffered reads of a file
// descriptor) and over memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/unique_fd.h"

// The archive's bytes. Back ends read through it, never through a file of their own, so the
// fuzz targets can hand them memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to size bytes at the current position; *got is 0 at the end.
  [[nodiscard]] virtual bool read(void* buf, size_t size, size_t* got, std::string* err) = 0;
  [[nodiscard]] virtual bool seek(uint64_t offset, std::string* err) = 0;
  virtual uint64_t tell() const = 0;
  virtual uint64_t size() const = 0;
  // The file's own name, without its directory; empty for bytes that are no file.
  virtual std::string name() const { return {}; }
  // The same bytes once more, with a position of their own, for another thread to read: the
  // same open file, never the path opened again. nullptr with *err set where it cannot be.
  virtual std::unique_ptr<ByteSource> reopen(std::string* err) const {
    *err = "the archive cannot be read twice at once";
    return nullptr;
  }
  // The file beside this one, in the same directory, whose name equals name ignoring ASCII
  // case: the next volume of a multi-volume archive. nullptr with *err set when there is none.
  virtual std::unique_ptr<ByteSource> open_beside(const std::string& name, std::string* err) {
    *err = name + ": not found";
    return nullptr;
  }
};

// Reads size bytes, or as many as there are before the end: *got says how many. false with
// *err when a read fails.
[[nodiscard]] bool read_full(ByteSource& source, void* buf, size_t size, size_t* got,
                             std::string* err);

class FileSource : public ByteSource {
 public:
  // Opens the file at a host path for reading.
  static std::unique_ptr<FileSource> open(const std::string& host_path, std::string* err);
  [[nodiscard]] bool read(void* buf, size_t size, size_t* got, std::string* err) override;
  [[nodiscard]] bool seek(uint64_t offset, std::string* err) override;
  uint64_t tell() const override { return position_; }
  uint64_t size() const override { return size_; }
  std::string name() const override;
  std::unique_ptr<ByteSource> reopen(std::string* err) const override;
  std::unique_ptr<ByteSource> open_beside(const std::string& name, std::string* err) override;

 private:
  FileSource(UniqueFd fd, uint64_t size, std::string host_path)
      : fd_(std::move(fd)), size_(size), host_path_(std::move(host_path)) {}
  UniqueFd fd_;
  uint64_t size_;
  std::string host_path_;
  uint64_t position_ = 0;
  static constexpr size_t kBufferSize = 64 * 1024;
  // Not zero-filled: the archivers start once per archive, and each page touched costs.
  std::unique_ptr<uint8_t[]> buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
  uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
  size_t buffer_fill_ = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool read(void* buf, size_t size, size_t* got, std::string* err) override;
  [[nodiscard]] bool seek(uint64_t offset, std::string* err) override;
  uint64_t tell() const override { return position_; }
  uint64_t size() const override { return size_; }
  std::unique_ptr<ByteSource> reopen(std::string*) const override {
    return std::make_unique<MemorySource>(data_, size_);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t position_ = 0;
};
