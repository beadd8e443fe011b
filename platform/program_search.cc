#include "platform/program_search.h"

#include <algorithm>
#include <vector>

#include "common/dos_path.h"

namespace {

// The directories searched, in DOS form: the current directory ("") when it may be, then the
// absolute entries of PATH, then the directory of the running program, where its archivers are
// installed beside it. A relative entry of PATH would name a directory of the archive being
// unpacked as soon as the run changes into one.
std::vector<std::string> search_directories(Environment& env, bool search_current) {
  std::vector<std::string> dirs;
  if (search_current) dirs.push_back("");
  if (std::optional<std::string> path = env.get("PATH")) {
    size_t start = 0;
    while (start <= path->size()) {
      size_t end = path->find(':', start);
      if (end == std::string::npos) end = path->size();
      std::string dir = path->substr(start, end - start);
      if (!dir.empty() && dir[0] == '/') dirs.push_back(host_to_dos_path(dir));
      start = end + 1;
    }
  }
  std::string own = env.own_path();
  size_t name_start = dos_name_start(own);
  if (name_start >= 3 && own.compare(1, 2, ":\\") == 0) {
    std::string dir = own.substr(0, name_start == 3 ? 3 : name_start - 1);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  return dirs;
}

std::string join(std::string_view dir, std::string_view name) {
  bool absolute = (name.size() >= 2 && name[1] == ':') || name.starts_with('\\');
  if (dir.empty() || absolute) return std::string(name);
  if (dir.back() == '\\') return std::string(dir).append(name);
  return std::string(dir).append("\\").append(name);
}

// The DOS path of a found file, spelled as the disk has it.
std::string found_path(DosFiles& files, const std::string& candidate) {
  std::string host, err;
  if (!files.host_path(candidate, &host, &err)) return candidate;
  return host_to_dos_path(host);
}

bool has_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot >= dos_name_start(name);
}

bool is_regular_file(DosFiles& files, const std::string& path) {
  std::string err;
  return !files.is_directory(path) && files.open_file(path, DosOpenMode::read, &err) != nullptr;
}

// A batch file on PATH is read by the interpreter, so it need not be executable on the host; in
// the current directory it must be, as everything there (a downloaded PKUNZIP.BAT must not run);
// a path given whole names the file even when it is not, so that running it reports why.
bool is_command_file(DosFiles& files, const std::string& path, bool given_path, bool in_current) {
  if (files.is_program(path)) return true;
  bool on_path = !in_current && !path.empty() && dos_name_start(path) > 0;
  return (given_path || (on_path && is_batch_file_name(path))) && is_regular_file(files, path);
}

// NAME.COM, NAME.EXE or NAME.BAT in dir, in that order, from one listing of NAME.*: probing
// the three names one by one would read a large directory (the one being swept) many times.
// dir is "" for the current directory, which current names when it is given.
bool find_with_extensions(DosFiles& files, const std::string& dir, std::string_view current,
                          std::string_view name, bool given_path, std::string* dos_path) {
  if (name.find_first_of("*?") != std::string_view::npos) return false;
  std::string_view directory = name.substr(0, dos_name_start(name));
  std::string_view base = name.substr(directory.size());
  std::string_view place = dir.empty() ? current : dir;
  DosListing listing;
  std::string err;
  if (!files.find_files(join(place, std::string(name) + ".*"), &listing, &err)) return false;
  static const char* const kExtensions[] = {".COM", ".EXE", ".BAT"};
  for (const char* ext : kExtensions) {
    for (std::string_view entry : listing.names) {
      if (!dos_names_equal(entry, std::string(base) + ext)) continue;
      std::string candidate = join(place, std::string(directory).append(entry));
      if (is_command_file(files, candidate, given_path, dir.empty())) {
        *dos_path = found_path(files, candidate);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool is_own_archiver(DosFiles& files, Environment& env, std::string_view dos_path) {
  std::string own = env.own_path();
  size_t name_start = dos_name_start(own);
  if (name_start == 0) return false;
  std::string err;
  FileIdentity ours, program;
  return files.file_identity(own.substr(0, name_start) + "kelvo-archivers", &ours, &err) &&
         files.file_identity(dos_path, &program, &err) && program.device == ours.device &&
         program.inode == ours.inode;
}

bool is_batch_file_name(std::string_view name) {
  return name.size() >= 4 && dos_names_equal(name.substr(name.size() - 4), ".BAT");
}

bool find_program(DosFiles& files, Environment& env, std::string_view name, bool search_current,
                  std::string* dos_path) {
  if (name.empty()) return false;
  for (const std::string& dir : search_directories(env, search_current)) {
    std::string candidate = join(dir, name);
    if (files.is_program(candidate)) {
      if (dos_path) *dos_path = found_path(files, candidate);
      return true;
    }
  }
  return false;
}

bool find_command(DosFiles& files, Environment& env, std::string_view name, bool search_current,
                  std::string* dos_path, std::string_view current) {
  if (name.empty()) return false;
  std::vector<std::string> dirs;
  bool given_path = name.find_first_of("\\/:") != std::string_view::npos;
  if (given_path) {
    dirs.push_back("");  // a directory part: that path only
  } else {
    dirs = search_directories(env, search_current);
  }
  if (!has_extension(name)) {
    for (const std::string& dir : dirs) {
      if (find_with_extensions(files, dir, current, name, given_path, dos_path)) return true;
    }
  }
  for (const std::string& dir : dirs) {
    std::string candidate = join(dir.empty() ? current : std::string_view(dir), name);
    if (is_command_file(files, candidate, given_path, dir.empty())) {
      *dos_path = found_path(files, candidate);
      return true;
    }
  }
  return false;
}

namespace {

std::vector<std::pair<std::string, FileIdentity>> directory_stamps(DosFiles& files,
                                                                   Environment& env,
                                                                   bool search_current,
                                                                   std::string_view current) {
  std::vector<std::pair<std::string, FileIdentity>> stamps;
  for (const std::string& dir : search_directories(env, search_current)) {
    FileIdentity id;
    std::string_view place = !dir.empty() ? std::string_view(dir) : current.empty() ? "." : current;
    if (!files.directory_identity(place, &id)) id = FileIdentity{};
    stamps.emplace_back(dir, id);
  }
  return stamps;
}

// Whether a file of this name could be found for the command word: the word itself or the word
// with one of the extensions added.
bool names_command(std::string_view file, std::string_view word) {
  if (dos_names_equal(file, word)) return true;
  size_t dot = file.rfind('.');
  return dot != std::string_view::npos && dos_names_equal(file.substr(0, dot), word) &&
         (dos_names_equal(file.substr(dot), ".COM") || dos_names_equal(file.substr(dot), ".EXE") ||
          dos_names_equal(file.substr(dot), ".BAT"));
}

}  // namespace

bool CommandCache::find(DosFiles& files, Environment& env, std::string_view name,
                        bool search_current, std::string* dos_path, std::string_view current) {
  // A path given whole is looked at each time: it is not a search.
  if (name.find_first_of("\\/:") != std::string_view::npos) {
    return find_command(files, env, name, search_current, dos_path, current);
  }
  std::string path_variable = env.get("PATH").value_or("");
  auto stamps = directory_stamps(files, env, search_current, current);
  auto same_search = [&](const Entry& e) {
    return e.search_current == search_current && e.current == current &&
           dos_names_equal(e.name, name);
  };
  for (const Entry& e : entries_) {
    if (!same_search(e)) continue;
    if (e.path_variable == path_variable && e.directories == stamps) {
      if (e.found) *dos_path = e.program;
      return e.found;
    }
  }
  Entry fresh;
  fresh.name = std::string(name);
  fresh.search_current = search_current;
  fresh.current = std::string(current);
  fresh.path_variable = path_variable;
  fresh.directories = std::move(stamps);
  fresh.found = find_command(files, env, name, search_current, &fresh.program, current);
  std::erase_if(entries_, same_search);
  entries_.push_back(fresh);
  if (fresh.found) *dos_path = fresh.program;
  return fresh.found;
}

void CommandCache::forget(std::string_view dos_path) {
  std::string_view file = dos_path.substr(dos_name_start(dos_path));
  if (file.find_first_of("*?") != std::string_view::npos) {
    entries_.clear();
    return;
  }
  std::erase_if(entries_, [&](const Entry& e) { return names_command(file, e.name); });
}
