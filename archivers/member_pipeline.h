// A large archive's members decoded on a few threads ahead of the writer, each into a file of
// no name where it can, and linked in or written by the writer in the archive's order, so that
// what is written and said is what one thread gives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archivers/backend.h"
#include "archivers/kit/byte_source.h"
#include "archivers/safe_writer.h"

class MemberPipeline {
 public:
  // Said of each member once it is written, in the archive's order.
  using Report =
      std::function<void(const MemberInfo& info, MemberOutcome outcome, const std::string& why)>;

  // The decoded data held for members not yet written, at most: a member is given at most its
  // stated size, and one stated larger than kMemberBytes is written from its data as it is
  // decoded, as with one thread.
  static constexpr size_t kHeldBytes = 8 << 20;
  static constexpr size_t kMemberBytes = 2 << 20;
  // Members waiting to be written, at most.
  static constexpr size_t kQueuedMembers = 512;
  // Members whose data a thread also wrote ahead into a file of no name, waiting to be linked
  // in, at most (fewer where the process may open few files): each holds a descriptor, and
  // together no more than kHeldBytes.
  static constexpr unsigned kStagedFiles = 128;
  // The free space, in bytes, a target's file system must have for files to be written ahead.
  static constexpr uint64_t kRoomToSpare = 8 * kHeldBytes;

  // threads decoding at once, this one among them; one where the archive is smaller than
  // threaded_size.
  MemberPipeline(ByteSource& source, SafeWriter& writer, unsigned threads, uint64_t threaded_size,
                 Report report);
  ~MemberPipeline();
  MemberPipeline(const MemberPipeline&) = delete;
  MemberPipeline& operator=(const MemberPipeline&) = delete;

  // The reader's current member: queued where its data can be decoded apart from the reader,
  // else written now, after every member before it.
  void add(const MemberInfo& info, ArchiveReader& reader);
  // Writes every member still queued. Once the writer reaches its write limit, nothing more is
  // written and what is queued is dropped.
  void finish();

 private:
  struct Member {
    MemberInfo info;
    std::unique_ptr<DetachedMember> detached;
    size_t capacity = 0;     // the bytes its data may take here
    bool by_writer = false;  // decoded by the writer's thread as it writes
    bool taken = false;      // a thread decodes it, or the writer's does
    bool done = false;       // decoded, or given up
    // Its data as read_data gave it, at offset in held_, chunk by chunk, and how its reading
    // ended.
    size_t offset = 0;
    size_t length = 0;
    std::vector<uint32_t> chunks;
    bool fits = false;  // the whole data is held; else the writer decodes it again
    bool read_ok = false;
    bool verified = false;
    std::string error;
    UniqueFd staged;  // its verified data in a file of no name, to be linked in
  };

  bool hold(Member* m);
  void release_front();
  void start_threads(unsigned count);
  void decode_members(ByteSource* source);
  Member* free_member();
  void decode(Member* m, ByteSource& source, uint8_t* scratch);
  bool write_front(bool wait);
  void stop_threads();

  ByteSource& source_;
  SafeWriter& writer_;
  Report report_;
  unsigned threads_wanted_ = 0;
  std::unique_ptr<ByteSource> writer_source_;  // for members the writer's thread decodes
  std::unique_ptr<uint8_t[]> writer_scratch_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable work_;      // a member to decode, or the end
  std::condition_variable finished_;  // a member decoded
  std::deque<std::unique_ptr<Member>> queue_;
  // The queued members' data, in the order they were queued: from the first one's offset on
  // to held_end_, past the end of held_ and on from its start where held_wrapped_.
  std::unique_ptr<uint8_t[]> held_;
  size_t held_end_ = 0;
  bool held_wrapped_ = false;
  // Set under mutex_, so that a thread waiting for work wakes to it; read between chunks too.
  std::atomic<bool> stopping_ = false;
  bool threads_started_ = false;     // tried once, however many started
  std::atomic<bool> stage_ = false;  // the threads write members' files ahead
  std::atomic<unsigned> staged_files_ = 0;
  unsigned staged_limit_ = kStagedFiles;
};
