// SCAN: McAfee's ScanV command line, carried out by ClamAV's clamscan (its usage text is its row
// in applets.cc).
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "archivers/front_ends/front_ends.h"
#include "common/dos_path.h"

extern char** environ;

namespace {

// The first executable regular file of that name in a directory of PATH.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

// clamscan reads its signatures from here unless told otherwise; without any it scans nothing.
constexpr const char* kSignatureDirectory = "/var/lib/clamav";

// Why clamscan may have scanned nothing: no signature database where it looks.
std::string signature_note() {
  if (DIR* d = opendir(kSignatureDirectory)) {
    bool any = false;
    while (dirent* entry = readdir(d)) {
      std::string_view name = entry->d_name;
      for (std::string_view end : {".cvd", ".cld", ".cud"}) any = any || name.ends_with(end);
    }
    closedir(d);
    if (any) return ".\n";
  }
  return std::string(": ClamAV has no signature database in ") + kSignatureDirectory +
         ", so nothing was scanned.\nSCAN: Get one with: freshclam\n";
}

}  // namespace

int scan_main(const Args& args, const char* usage, TextOut& out, TextOut& err) {
  std::string path;
  bool recursive = false;
  std::string why;
  if (args.empty() || !host_path_of(args[0], &path, &why)) {
    err << "SCAN: " << (args.empty() ? "no path given" : why) << "\n" << usage << "\n";
    return kExitUsage;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    if (dos_names_equal(args[i], "/SUB")) {
      recursive = true;
    } else if (!dos_names_equal(args[i], "/NOMEM")) {
      err << "SCAN: unknown switch " << args[i] << "\n" << usage << "\n";
      return kExitUsage;
    }
  }
  // What was not scanned is said on standard output, where the run's log is, not only where
  // errors go.
  std::string clamscan = find_on_path("clamscan");
  if (clamscan.empty()) {
    out << "SCAN: ClamAV is not installed (no clamscan on PATH), so nothing was scanned.\n"
           "SCAN: Install it with: apt-get install clamav\n";
    out.flush();
    return kExitUnreadable;
  }
  std::vector<std::string> words = {"clamscan"};
  if (recursive) words.push_back("--recursive");
  words.push_back("--");
  words.push_back(path);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The scanner never reads the user's standard input.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, clamscan.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    err << "SCAN: cannot start " << clamscan << ": " << std::strerror(rc) << "\n";
    return kExitUnreadable;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kExitUnreadable;
  }
  int result = WIFEXITED(status) ? WEXITSTATUS(status) : kExitUnreadable;
  if (result == kExitUnreadable) {
    out << "SCAN: clamscan could not scan everything (status 2)" << signature_note();
    out.flush();
  }
  return result;
}
