#include "archivers/member_pipeline.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

constexpr size_t kChunk = SafeWriter::kChunkSize;

// A member's data as it was decoded before: the same chunks, then the same end, so that the
// writer does with it exactly what it does with the data as it is decoded.
class HeldData final : public MemberData {
 public:
  HeldData(const uint8_t* data, const std::vector<uint32_t>& chunks, bool read_ok, bool verified,
           const std::string& error)
      : data_(data), chunks_(chunks), read_ok_(read_ok), verified_(verified), error_(error) {}

  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (chunk_ == chunks_.size()) {
      if (read_ok_) return true;
      *err = error_;
      return false;
    }
    *got = std::min<size_t>(size, chunks_[chunk_] - in_chunk_);
    std::memcpy(buf, data_ + at_, *got);
    at_ += *got;
    in_chunk_ += *got;
    if (in_chunk_ == chunks_[chunk_]) {
      ++chunk_;
      in_chunk_ = 0;
    }
    return true;
  }
  bool verify(std::string* err) override {
    if (!verified_) *err = error_;
    return verified_;
  }

 private:
  const uint8_t* data_;
  const std::vector<uint32_t>& chunks_;
  bool read_ok_, verified_;
  const std::string& error_;
  size_t chunk_ = 0, in_chunk_ = 0, at_ = 0;
};

}  // namespace

MemberPipeline::MemberPipeline(ByteSource& source, SafeWriter& writer, unsigned threads,
                               uint64_t threaded_size, Report report)
    : source_(source), writer_(writer), report_(std::move(report)) {
  if (threads <= 1 || source.size() < threaded_size) return;
  std::string why;
  writer_source_ = source.reopen(&why);
  if (writer_source_ == nullptr) return;
  threads_wanted_ = threads - 1;
  writer_scratch_ = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
  // Files written ahead hold space that a member before them may need: on a file system near
  // full none are, so that a full disk fails the members one thread would fail.
  stage_ = writer.makes_unnamed_files() && writer.has_room(kRoomToSpare, kRoomToSpare / 4096);
  // Each file written ahead holds a descriptor: at most a quarter of what the process may
  // open, so that the writer's own never run out.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    staged_limit_ = static_cast<unsigned>(std::min<rlim_t>(kStagedFiles, files.rlim_cur / 4));
  }
}

MemberPipeline::~MemberPipeline() { stop_threads(); }

// Each thread reads the archive through a source of its own. The threads take no signal:
// SIGINT and SIGTERM reach the writer's thread, which alone names files (and makes any named
// temporary); the files of no name the others make vanish with the process.
void MemberPipeline::start_threads(unsigned count) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  for (unsigned i = 0; i < count; ++i) {
    std::string why;
    std::unique_ptr<ByteSource> source = source_.reopen(&why);
    if (source == nullptr) break;
    try {
      threads_.emplace_back([this, s = std::move(source)] { decode_members(s.get()); });
    } catch (const std::system_error&) {
      break;  // fewer threads; the writer's decodes what none takes
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void MemberPipeline::decode_members(ByteSource* source) {
  auto scratch = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
  for (;;) {
    Member* m = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || (m = free_member()) != nullptr; });
      if (stopping_) return;
      m->taken = true;
    }
    decode(m, *source, scratch.get());
  }
}

// The first queued member that no thread has taken, or nullptr. Under mutex_.
MemberPipeline::Member* MemberPipeline::free_member() {
  auto free = std::find_if(queue_.begin(), queue_.end(), [](auto& q) { return !q->taken; });
  return free == queue_.end() ? nullptr : free->get();
}

// Decodes a member just taken into its held data, and makes its file where it can.
void MemberPipeline::decode(Member* m, ByteSource& source, uint8_t* scratch) {
  std::unique_ptr<MemberData> data = m->detached->open(source);
  uint8_t* held = held_.get() + m->offset;
  while (!stopping_.load(std::memory_order_relaxed)) {
    uint8_t* into = m->capacity - m->length >= kChunk ? held + m->length : scratch;
    size_t got = 0;
    if (!data->read_data(into, kChunk, &got, &m->error)) {
      m->fits = true;
      break;
    }
    if (got == 0) {
      m->read_ok = true;
      m->verified = data->verify(&m->error);
      m->fits = true;
      break;
    }
    // More than its stated size: the writer decodes it again, as it writes.
    if (got > m->capacity - m->length) break;
    if (into == scratch) std::memcpy(held + m->length, into, got);
    m->length += got;
    m->chunks.push_back(static_cast<uint32_t>(got));
  }
  if (!m->fits) m->chunks.clear();
  data.reset();
  // A file member that decoded and verified gets its file made here, for the writer only to
  // link in: making files is most of what unpacking real data costs.
  std::vector<std::string> components;
  std::string refused;
  if (m->fits && m->verified && !m->info.is_directory && stage_.load() &&
      admit_member(m->info, &components, &refused)) {
    if (staged_files_.fetch_add(1) < staged_limit_) {
      m->staged = writer_.stage_member(m->info, held, m->length);
    }
    if (!m->staged) staged_files_.fetch_sub(1);
  }
  {
    std::lock_guard lock(mutex_);
    m->done = true;
  }
  finished_.notify_all();
}

// Writes the first queued member, once decoded: with wait, after waiting for it, or decoding
// it here where no thread has taken it. false when nothing was written.
bool MemberPipeline::write_front(bool wait) {
  Member* m = nullptr;
  {
    std::unique_lock lock(mutex_);
    if (queue_.empty()) return false;
    m = queue_.front().get();
    if (m->by_writer || !m->taken) {
      if (!wait) return false;
      m->taken = m->by_writer = true;
    } else if (!m->done) {
      if (!wait) return false;
      // Rather than wait for it, this thread decodes a later member meanwhile: no member is
      // queued while it waits, so once none is left it only waits.
      while (!m->done) {
        Member* other = free_member();
        if (other == nullptr) {
          finished_.wait(lock, [&] { return m->done; });
          break;
        }
        other->taken = true;
        lock.unlock();
        decode(other, *writer_source_, writer_scratch_.get());
        lock.lock();
      }
    }
  }
  std::string why;
  MemberOutcome outcome;
  if (m->by_writer || !m->fits) {
    std::unique_ptr<MemberData> data = m->detached->open(*writer_source_);
    outcome = writer_.write_member(m->info, *data, &why);
  } else {
    HeldData held(held_.get() + m->offset, m->chunks, m->read_ok, m->verified, m->error);
    if (m->staged) {
      staged_files_.fetch_sub(1);
      outcome = writer_.write_member(m->info, held, &m->staged, m->length, &why);
      if (!writer_.makes_unnamed_files()) stage_ = false;
    } else {
      outcome = writer_.write_member(m->info, held, &why);
    }
  }
  report_(m->info, outcome, why);
  release_front();
  // Nothing after the member that reached the write limit is written: what is queued goes.
  if (writer_.write_limit_reached()) {
    stop_threads();
    queue_.clear();
  }
  return true;
}

void MemberPipeline::add(const MemberInfo& info, ArchiveReader& reader) {
  std::unique_ptr<DetachedMember> detached;
  if (threads_wanted_ > 0) detached = reader.detach();
  if (detached == nullptr) {
    // The reader's own data: every member before it is written first.
    while (write_front(true)) {
    }
    if (writer_.write_limit_reached()) return;
    std::string why;
    MemberOutcome outcome = writer_.write_member(info, reader, &why);
    report_(info, outcome, why);
    return;
  }
  auto m = std::make_unique<Member>();
  m->info = info;
  m->detached = std::move(detached);
  if (info.size > kMemberBytes) {
    m->taken = m->by_writer = true;
  } else {
    m->capacity = static_cast<size_t>(info.size);
  }
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (queue_.size() < kQueuedMembers && hold(m.get())) {
        queue_.push_back(std::move(m));
        break;
      }
    }
    write_front(true);
    if (writer_.write_limit_reached()) return;
  }
  if (!threads_started_) {
    threads_started_ = true;
    start_threads(threads_wanted_);
  }
  work_.notify_one();
  while (write_front(false)) {
    if (writer_.write_limit_reached()) return;
  }
}

// Room in held_ for the member's data after the queued members', at its end or from its start
// again: false when there is none yet. Under mutex_.
bool MemberPipeline::hold(Member* m) {
  if (!held_) held_ = std::make_unique_for_overwrite<uint8_t[]>(kHeldBytes);
  const size_t first = queue_.empty() ? held_end_ : queue_.front()->offset;
  if (!held_wrapped_ && held_end_ + m->capacity <= kHeldBytes) {
    m->offset = held_end_;
  } else if (!held_wrapped_ && m->capacity <= first) {
    held_wrapped_ = true;
    m->offset = 0;
  } else if (held_wrapped_ && held_end_ + m->capacity <= first) {
    m->offset = held_end_;
  } else {
    return false;
  }
  held_end_ = m->offset + m->capacity;
  return true;
}

// The first member's data no longer held: members go in the order they came.
void MemberPipeline::release_front() {
  std::lock_guard lock(mutex_);
  const size_t offset = queue_.front()->offset;
  queue_.pop_front();
  if (queue_.empty()) {
    held_end_ = 0;
    held_wrapped_ = false;
  } else if (queue_.front()->offset < offset) {
    held_wrapped_ = false;
  }
}

void MemberPipeline::finish() {
  while (write_front(true)) {
  }
  stop_threads();
}

void MemberPipeline::stop_threads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}
