#include "archivers/front_ends/command_line.h"

#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "archivers/list.h"
#include "common/dos_path.h"

namespace {

bool is_drive_word(std::string_view word) {
  return word.size() >= 2 && word[1] == ':' &&
         ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
}

std::string current_directory() {
  char buf[4096];
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

// The one entry of dir equal to name with case ignored, or empty when none or several.
std::string entry_ignoring_case(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  int matches = 0;
  while (struct dirent* entry = readdir(d)) {
    if (dos_names_equal(entry->d_name, name)) {
      found = entry->d_name;
      ++matches;
    }
  }
  closedir(d);
  return matches == 1 ? found : "";
}

// A closing separator marks a target; an absolute path naming a directory, as typed by hand
// without one, is a target all the same.
bool names_directory(const std::string& host) {
  struct stat st;
  return !host.empty() && host[0] == '/' && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The unpacker makes an archive's directory of its path less the extension. PAK's word below
// it is that directory joined to a filespec, even where the filespec names a directory there:
// taking it for the target would write every member into that directory.
bool is_archive_directory(const std::string& archive, std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return archive.size() > 4 &&
         dos_names_equal(std::string_view(archive).substr(0, archive.size() - 4), dir);
}

}  // namespace

bool host_path_of(std::string_view word, std::string* host, std::string* err) {
  if (is_drive_word(word)) return dos_to_host_path(word, current_directory(), host, err);
  host->assign(word);
  for (char& c : *host) {
    if (c == '\\') c = '/';
  }
  return true;
}

std::string resolve_ignoring_case(const std::string& host_path) {
  struct stat st;
  if (host_path.empty() || lstat(host_path.c_str(), &st) == 0) return host_path;
  std::string resolved = host_path[0] == '/' ? "/" : "";
  size_t start = host_path[0] == '/' ? 1 : 0;
  while (start <= host_path.size()) {
    size_t end = host_path.find('/', start);
    if (end == std::string::npos) end = host_path.size();
    std::string part = host_path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    std::string candidate = resolved + part;
    if (lstat(candidate.c_str(), &st) != 0) {
      std::string found = entry_ignoring_case(resolved, part);
      if (found.empty()) return host_path;
      candidate = resolved + found;
    }
    resolved = candidate + (end < host_path.size() ? "/" : "");
  }
  return resolved;
}

bool is_target_word(std::string_view word) {
  return !word.empty() && (word.back() == '/' || word.back() == '\\');
}

bool read_command_letter(std::string_view word, ExtractJob* job) {
  if (word.size() != 1) return false;
  switch (word[0]) {
    case 'E':
    case 'e':
    case 'X':
    case 'x':
      job->action = JobAction::extract;
      return true;
    case 'L':
    case 'l':
    case 'V':
    case 'v':
      job->action = JobAction::list;
      return true;
    case 'T':
    case 't':
      job->action = JobAction::test;
      return true;
  }
  return false;
}

bool read_archive_words(const Args& args, size_t first, bool joined_target, ExtractJob* job,
                        std::string* err) {
  if (first >= args.size()) {
    *err = "no archive named";
    return false;
  }
  std::string archive;
  if (!host_path_of(args[first], &archive, err)) return false;
  job->archive = resolve_ignoring_case(archive);
  size_t next = first + 1;
  if (next < args.size()) {
    const std::string& word = args[next];
    std::string host;
    if (!host_path_of(word, &host, err)) return false;
    size_t slash = word.find_last_of("/\\");
    bool joined = joined_target && slash != std::string::npos;
    std::string joined_dir;
    if (joined && !host_path_of(std::string_view(word).substr(0, slash + 1), &joined_dir, err)) {
      return false;
    }
    if (is_target_word(word) ||
        (names_directory(host) && !(joined && is_archive_directory(archive, joined_dir)))) {
      job->target = host;
      ++next;
    } else if (joined) {
      job->target = joined_dir;
      job->filespecs.push_back(word.substr(slash + 1));
      ++next;
    }
  }
  for (; next < args.size(); ++next) job->filespecs.push_back(args[next]);
  return true;
}

namespace {

// The whole of text as a decimal number: digits only (no sign, no blank), within T.
template <typename T>
bool whole_decimal(std::string_view text, T* value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool read_write_limit(const char* value, std::optional<uint64_t>* limit, std::string* err) {
  limit->reset();
  if (value == nullptr) return true;
  std::string_view text = value;
  uint64_t bytes = 0;
  if (!whole_decimal(text, &bytes)) {
    *err = "KELVO_WRITE_LIMIT must be a number of bytes, not \"" + dos_printable_name(text) + "\"";
    return false;
  }
  *limit = bytes;
  return true;
}

bool read_threads(const char* value, ExtractJob* job, std::string* err) {
  if (value == nullptr) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    job->threads = static_cast<unsigned>(std::clamp(usable, 1, static_cast<int>(kDefaultThreads)));
    return true;
  }
  std::string_view text = value;
  unsigned count = 0;
  if (!whole_decimal(text, &count) || count == 0) {
    *err = "KELVO_THREADS must be a number of threads, 1 or more, not \"" +
           dos_printable_name(text) + "\"";
    return false;
  }
  job->threads = std::min(count, kMaxThreads);
  job->threaded_size = 0;
  return true;
}

int run_front_end(const Args& args, LineReader read_line, const char* usage, TextOut& out,
                  TextOut& err) {
  ExtractJob job;
  std::string why;
  if (!read_line(args, &job, &why)) {
    err << job.program << ": " << why << "\n" << usage << "\n";
    return kExitUsage;
  }
  if (job.action == JobAction::extract &&
      (!read_write_limit(std::getenv("KELVO_WRITE_LIMIT"), &job.write_limit, &why) ||
       !read_threads(std::getenv("KELVO_THREADS"), &job, &why))) {
    err << job.program << ": " << why << "\n";
    return kExitUsage;
  }
  return run_job(job, out, err);
}
