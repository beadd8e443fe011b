#include "platform/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/dos_path.h"
#include "platform/short_alias.h"

struct FakeDosFiles::Node {
  bool directory = false;
  std::string content;
  bool read_only = false;
  bool executable = false;
  unsigned long long serial = 0;  // its inode number
  long long changes = 0;          // its modification time: one tick per write
  long long file_changes = 0;     // of its entries, those that are not the program's directories
  // Stored names, byte order. A file may have several names, each a hard link to one node.
  std::map<std::string, std::shared_ptr<Node>> children;
  // The children's index, as the POSIX services keep one per directory: read again when set-up
  // changed the children (as when someone else changed a directory), kept up to date on the
  // run's own changes.
  DirectoryNames& names() {
    if (names_stale) {
      std::vector<DirectoryNames::Entry> entries;
      for (const auto& [name, child] : children) entries.emplace_back(name, child->directory);
      index.assign(std::move(entries));
      names_stale = false;
    }
    return index;
  }
  // A child put in place by set-up.
  std::shared_ptr<Node>& set_up_child(const std::string& name) {
    auto [child, added] = children.try_emplace(name);
    if (added) names_stale = true;  // a node put in place of one of that name changes no name
    return child->second;
  }
  // A child the run creates; preferred_stem as DirectoryNames::add takes it.
  void add_child(const std::string& name, std::shared_ptr<Node> child,
                 std::string_view preferred_stem = {}) {
    names().add(name, child->directory, preferred_stem);
    children[name] = std::move(child);
  }
  void remove_child(const std::string& name) {
    names().remove(name);
    children.erase(name);
  }

 private:
  DirectoryNames index;
  bool names_stale = false;
};

namespace {

std::string upper_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::vector<std::string> split_host(std::string_view host) {
  std::vector<std::string> parts;
  size_t start = 1;
  while (start < host.size()) {
    size_t end = host.find('/', start);
    if (end == std::string_view::npos) end = host.size();
    if (end > start) parts.emplace_back(host.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string join_host(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

class FakeFile : public DosFile {
 public:
  FakeFile(FakeDosFiles& files, std::string dos_path, std::string content, bool writing)
      : files_(files),
        path_(std::move(dos_path)),
        content_(std::move(content)),
        writing_(writing) {}
  bool read(char* buf, size_t size, size_t* got, std::string* err) override {
    if (writing_) {
      *err = os_error_text(EBADF);
      return false;
    }
    *got = std::min(size, content_.size() - at_);
    std::copy_n(content_.data() + at_, *got, buf);
    at_ += *got;
    return true;
  }
  bool write(std::string_view data, std::string* err) override;
  bool close(std::string*) override { return true; }

 private:
  FakeDosFiles& files_;
  std::string path_;  // host form, so the file stays the same when the caller changes directory
  std::string content_;
  size_t at_ = 0;
  bool writing_;
};

}  // namespace

FakeDosFiles::FakeDosFiles() : root_(std::make_unique<Node>()) { root_->directory = true; }

FakeDosFiles::~FakeDosFiles() = default;

FakeDosFiles::Node* FakeDosFiles::find(std::string_view path,
                                       std::vector<std::string>* components) {
  Node* node = nullptr;
  std::string err;
  return resolve(path, &node, components, &err) ? node : nullptr;
}

bool FakeDosFiles::resolve(std::string_view path, Node** found,
                           std::vector<std::string>* components, std::string* err,
                           bool* through_alias) {
  components->clear();
  if (through_alias) *through_alias = false;
  std::string host;
  if (!dos_to_host_path(path, join_host(cwd_), &host, err)) return false;
  Node* node = root_.get();
  for (const std::string& part : split_host(host)) {
    Node* next = nullptr;
    std::string name;
    bool by_alias = false;
    if (node && node->directory && node->names().find(part, &name, &by_alias)) {
      auto child = node->children.find(name);
      if (child != node->children.end()) next = child->second.get();
      if (through_alias && by_alias) *through_alias = true;
    } else {
      name = part;
    }
    components->push_back(name);
    node = next;
  }
  *found = node;
  return true;
}

FakeDosFiles::Node* FakeDosFiles::parent_of(const std::vector<std::string>& parts,
                                            std::string* err) {
  Node* node = root_.get();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = node->children.find(parts[i]);
    if (it == node->children.end()) {
      *err = os_error_text(ENOENT);
      return nullptr;
    }
    node = it->second.get();
    if (!node->directory) {
      *err = os_error_text(ENOTDIR);
      return nullptr;
    }
  }
  return node;
}

FakeDosFiles::Node* FakeDosFiles::make_parents(std::string_view path,
                                               std::vector<std::string>* parts) {
  find(path, parts);
  Node* node = root_.get();
  for (size_t i = 0; i + 1 < parts->size(); ++i) {
    std::shared_ptr<Node>& child = node->set_up_child((*parts)[i]);
    if (!child) {
      child = std::make_shared<Node>();
      child->serial = next_serial_++;
      ++node->changes;
      ++node->file_changes;
    }
    child->directory = true;
    node = child.get();
  }
  return node;
}

void FakeDosFiles::add_directory(std::string_view path) {
  std::vector<std::string> parts;
  Node* parent = make_parents(path, &parts);
  if (parts.empty()) return;
  std::shared_ptr<Node>& dir = parent->set_up_child(parts.back());
  if (!dir) {
    dir = std::make_shared<Node>();
    dir->serial = next_serial_++;
    ++parent->changes;
    ++parent->file_changes;
  }
  dir->directory = true;
}

void FakeDosFiles::add_file(std::string_view path, std::string_view content, bool read_only,
                            bool executable) {
  std::vector<std::string> parts;
  Node* parent = make_parents(path, &parts);
  if (parts.empty()) return;
  auto file = std::make_shared<Node>();
  file->serial = next_serial_++;
  file->content = std::string(content);
  file->read_only = read_only;
  file->executable = executable;
  // Spelled as given: set-up may put names equal but for case side by side.
  parent->set_up_child(std::string(path.substr(dos_name_start(path)))) = std::move(file);
  ++parent->changes;
  ++parent->file_changes;
}

void FakeDosFiles::add_link(std::string_view path, std::string_view existing) {
  std::vector<std::string> existing_parts, parts;
  if (!find(existing, &existing_parts)) return;
  std::shared_ptr<Node> node = shared_node(existing_parts);
  Node* parent = make_parents(path, &parts);
  if (parts.empty()) return;
  parent->set_up_child(parts.back()) = std::move(node);
  ++parent->changes;
  ++parent->file_changes;
}

std::shared_ptr<FakeDosFiles::Node> FakeDosFiles::shared_node(
    const std::vector<std::string>& components) {
  std::string err;
  return parent_of(components, &err)->children.at(components.back());
}

bool FakeDosFiles::file_content(std::string_view path, std::string* content) {
  std::vector<std::string> parts;
  Node* node = find(path, &parts);
  if (!node || node->directory) return false;
  *content = node->content;
  return true;
}

bool FakeDosFiles::exists(std::string_view path) {
  std::vector<std::string> parts;
  return find(path, &parts) != nullptr;
}

std::vector<std::string> FakeDosFiles::tree() {
  std::vector<std::string> out;
  struct Walker {
    std::vector<std::string>& out;
    void walk(const Node& dir, const std::string& prefix) {
      for (const auto& [name, child] : dir.children) {
        if (child->directory) {
          out.push_back(prefix + name + "\\");
          walk(*child, prefix + name + "\\");
        } else {
          out.push_back(prefix + name);
        }
      }
    }
  } walker{out};
  walker.walk(*root_, "C:\\");
  std::sort(out.begin(), out.end());
  return out;
}

bool FakeDosFiles::faulted(FakeFault fault, std::string* err) {
  if (!fault_hook) return false;
  std::string text = fault_hook(fault);
  if (text.empty()) return false;
  *err = text;
  return true;
}

void FakeDosFiles::set_disk_full(bool full) {
  fault_hook = nullptr;
  if (!full) return;
  fault_hook = [](FakeFault fault) {
    bool writes =
        fault == FakeFault::create || fault == FakeFault::write || fault == FakeFault::rename;
    return writes ? os_error_text(ENOSPC) : std::string();
  };
}

void FakeDosFiles::set_current_directory_error(std::string error_text) {
  fault_hook = nullptr;
  if (error_text.empty()) return;
  fault_hook = [error_text](FakeFault fault) {
    return fault == FakeFault::current_directory ? error_text : std::string();
  };
}

bool FakeDosFiles::find_files(std::string_view pattern, DosListing* listing, std::string* err) {
  *listing = DosListing{};
  size_t name_start = dos_name_start(pattern);
  std::string_view dir_path = name_start == 0 ? "." : pattern.substr(0, name_start);
  std::string_view name_pattern = pattern.substr(name_start);
  Node* dir = nullptr;
  std::vector<std::string> parts;
  if (!resolve(dir_path, &dir, &parts, err)) return false;
  if (!dir || !dir->directory) {
    *err = os_error_text(dir ? ENOTDIR : ENOENT);
    return false;
  }
  if (faulted(FakeFault::read, err)) return false;
  if (name_pattern.empty()) return true;
  for (const auto& [name, child] : dir->children) {
    if (child->directory || name[0] == '.' || !dos_wildcard_match(name_pattern, name)) continue;
    std::string dos_name = dir->names().dos_name(name);
    if (dos_name.empty()) {
      listing->passed_over.push_back(name);
    } else {
      listing->names.push_back(dos_name);
    }
  }
  listing->names.sort();
  return true;
}

bool FakeDosFiles::make_directory(std::string_view path, std::string* err) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  if (!resolve(path, &node, &parts, err)) return false;
  if (node) {
    *err = os_error_text(EACCES);  // an existing entry is refused, as DOS does
    return false;
  }
  Node* parent = parent_of(parts, err);
  if (!parent) return false;
  if (faulted(FakeFault::create, err)) return false;
  auto dir = std::make_shared<Node>();
  dir->directory = true;
  dir->serial = next_serial_++;
  parent->add_child(parts.back(), std::move(dir));
  ++parent->changes;
  return true;
}

bool FakeDosFiles::remove_directory(std::string_view path, std::string* err) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  if (!resolve(path, &node, &parts, err)) return false;
  if (!node) {
    *err = os_error_text(ENOENT);
    return false;
  }
  if (!node->directory) {
    *err = os_error_text(ENOTDIR);
    return false;
  }
  if (!node->children.empty()) {
    *err = os_error_text(ENOTEMPTY);
    return false;
  }
  // The root and the current directory with its parents stay, as DOS keeps them.
  if (parts.empty() ||
      (parts.size() <= cwd_.size() && std::equal(parts.begin(), parts.end(), cwd_.begin()))) {
    *err = os_error_text(EBUSY);
    return false;
  }
  if (faulted(FakeFault::remove, err)) return false;
  std::string ignored;
  Node* parent = parent_of(parts, &ignored);
  parent->remove_child(parts.back());
  ++parent->changes;
  return true;
}

bool FakeDosFiles::change_directory(std::string_view path, std::string* err) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  if (!resolve(path, &node, &parts, err)) return false;
  if (!node || !node->directory) {
    *err = os_error_text(node ? ENOTDIR : ENOENT);
    return false;
  }
  if (faulted(FakeFault::chdir, err)) return false;
  cwd_ = parts;
  return true;
}

bool FakeDosFiles::current_directory(std::string* path, std::string* err) {
  if (faulted(FakeFault::current_directory, err)) return false;
  // A component the view cannot carry reads as its alias.
  std::string out = "C:";
  Node* node = root_.get();
  for (const std::string& name : cwd_) {
    out += "\\" + node->names().dos_name(name);
    node = node->children.at(name).get();
  }
  *path = cwd_.empty() ? "C:\\" : out;
  return true;
}

bool FakeDosFiles::delete_file(std::string_view path, std::string* err) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  if (!resolve(path, &node, &parts, err)) return false;
  if (!node) {
    *err = os_error_text(ENOENT);
    return false;
  }
  if (node->directory) {
    *err = os_error_text(EISDIR);
    return false;
  }
  if (node->read_only) {
    *err = os_error_text(EACCES);
    return false;
  }
  if (faulted(FakeFault::remove, err)) return false;
  Node* parent = parent_of(parts, err);
  parent->remove_child(parts.back());
  ++parent->changes;
  ++parent->file_changes;
  return true;
}

bool FakeDosFiles::copy_file(std::string_view from, std::string_view to, std::string* err) {
  return copy_or_share(from, to, false, err);
}

bool FakeDosFiles::share_file(std::string_view from, std::string_view to, std::string* err) {
  return copy_or_share(from, to, true, err);
}

bool FakeDosFiles::copy_or_share(std::string_view from, std::string_view to, bool share,
                                 std::string* err) {
  Node* source = nullptr;
  std::vector<std::string> source_parts;
  if (!resolve(from, &source, &source_parts, err)) return false;
  if (!source) {
    *err = os_error_text(ENOENT);
    return false;
  }
  if (source->directory) {
    *err = os_error_text(EISDIR);
    return false;
  }
  Node* target = nullptr;
  std::vector<std::string> target_parts;
  if (!resolve(to, &target, &target_parts, err)) return false;
  std::string preferred_stem;
  if (target && target->directory) {
    // A directory receives the file under its own name; an aliased name keeps its alias there
    // where it is free.
    std::string alias = parent_of(source_parts, err)->names().dos_name(source_parts.back());
    if (alias != source_parts.back()) preferred_stem = alias.substr(0, alias.find('.'));
    Node* dir = target;
    target = nullptr;
    target_parts.push_back(source_parts.back());
    auto child = dir->children.find(source_parts.back());
    if (child != dir->children.end()) target = child->second.get();
  }
  if (target) {
    *err = os_error_text(target->directory ? EISDIR : EACCES);  // never over an existing file
    return false;
  }
  Node* parent = parent_of(target_parts, err);
  if (!parent) return false;
  // One drive, one file system: a file its owner may write is given a second name.
  if (share && !source->read_only) {
    if (faulted(FakeFault::create, err)) return false;
    parent->add_child(target_parts.back(), shared_node(source_parts), preferred_stem);
    ++parent->changes;
    ++parent->file_changes;
    return true;
  }
  // Nothing written whatever fails: the copy is put in place only whole.
  if (faulted(FakeFault::read, err) || faulted(FakeFault::create, err) ||
      faulted(FakeFault::write, err) || faulted(FakeFault::rename, err)) {
    return false;
  }
  auto copy = std::make_shared<Node>();
  copy->serial = next_serial_++;
  copy->content = source->content;
  copy->executable = source->executable;
  parent->add_child(target_parts.back(), std::move(copy), preferred_stem);
  ++parent->changes;
  ++parent->file_changes;
  return true;
}

bool FakeFile::write(std::string_view data, std::string* err) {
  if (!writing_) {
    *err = os_error_text(EBADF);
    return false;
  }
  return files_.append_to(path_, data, err);
}

void FakeDosFiles::in_directory(std::string_view dos_dir, const std::function<void()>& what) {
  std::vector<std::string> saved = cwd_;
  Node* node = nullptr;
  std::vector<std::string> parts;
  std::string err;
  if (resolve(dos_dir, &node, &parts, &err) && node && node->directory) cwd_ = parts;
  what();
  cwd_ = saved;
}

bool FakeDosFiles::append_to(std::string_view host, std::string_view data, std::string* err) {
  std::vector<std::string> parts;
  Node* node = find(host_to_dos_path(host), &parts);
  if (!node || node->directory) {
    *err = os_error_text(ENOENT);
    return false;
  }
  if (!data.empty() && faulted(FakeFault::write, err)) return false;
  node->content.append(data);
  ++node->changes;
  return true;
}

std::unique_ptr<DosFile> FakeDosFiles::open_file(std::string_view path, DosOpenMode mode,
                                                 std::string* err) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  if (!resolve(path, &node, &parts, err)) return nullptr;
  if (node && node->directory) {
    *err = os_error_text(EISDIR);
    return nullptr;
  }
  if (mode == DosOpenMode::read) {
    if (!node) {
      *err = os_error_text(ENOENT);
      return nullptr;
    }
    if (faulted(FakeFault::read, err)) return nullptr;
    return std::make_unique<FakeFile>(*this, join_host(parts), node->content, false);
  }
  if (node && node->read_only) {
    *err = os_error_text(EACCES);
    return nullptr;
  }
  if (!node) {
    Node* parent = parent_of(parts, err);
    if (!parent) return nullptr;
    if (faulted(FakeFault::create, err)) return nullptr;
    auto file = std::make_shared<Node>();
    file->serial = next_serial_++;
    parent->add_child(parts.back(), std::move(file));
    ++parent->changes;
    ++parent->file_changes;
  }
  return std::make_unique<FakeFile>(*this, join_host(parts), "", true);
}

bool FakeDosFiles::file_identity(std::string_view path, FileIdentity* id, std::string* err) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  if (!resolve(path, &node, &parts, err)) return false;
  if (!node || node->directory) {
    *err = os_error_text(node ? EISDIR : ENOENT);
    return false;
  }
  *id = FileIdentity{1, node->serial, node->content.size(), node->changes};
  return true;
}

bool FakeDosFiles::directory_identity(std::string_view path, FileIdentity* id) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  std::string err;
  if (!resolve(path, &node, &parts, &err) || !node || !node->directory) return false;
  *id = FileIdentity{1, reinterpret_cast<std::uintptr_t>(node), 0, node->file_changes};
  return true;
}

bool FakeDosFiles::directory_entries(std::string_view path, DirectoryEntries* read,
                                     std::string* err) {
  *read = DirectoryEntries{};
  Node* node = nullptr;
  std::vector<std::string> parts;
  if (!resolve(path, &node, &parts, err)) return false;
  if (!node || !node->directory) {
    *err = os_error_text(node ? ENOTDIR : ENOENT);
    return false;
  }
  if (faulted(FakeFault::read, err)) return false;
  for (const auto& [name, child] : node->children) {
    read->entries.push_back({1, child->serial, !child->directory});
    if (child->directory || name[0] == '.') continue;
    read->files.push_back(name);
    read->dos_names.push_back(node->names().dos_name(name));
  }
  std::sort(read->entries.begin(), read->entries.end());
  return true;
}

void FakeDosFiles::remove_empty_directories(std::string_view path) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  std::string err;
  if (!resolve(path, &node, &parts, &err) || !node || !node->directory) return;
  struct Remover {
    static void below(Node& dir) {
      std::vector<std::string> empty;
      for (auto& [name, child] : dir.children) {
        if (!child->directory) continue;
        below(*child);
        if (child->children.empty()) empty.push_back(name);
      }
      for (const std::string& name : empty) {
        dir.remove_child(name);
        ++dir.changes;
      }
    }
  };
  Remover::below(*node);
}

bool FakeDosFiles::tree_size(std::string_view path, unsigned long long* bytes, std::string* err) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  if (!resolve(path, &node, &parts, err)) return false;
  if (!node || !node->directory) {
    *err = os_error_text(node ? ENOTDIR : ENOENT);
    return false;
  }
  struct Adder {
    static unsigned long long add(const Node& dir) {
      unsigned long long sum = 0;
      for (const auto& [name, child] : dir.children) {
        sum += child->directory ? add(*child) : child->content.size();
      }
      return sum;
    }
  };
  *bytes = Adder::add(*node);
  return true;
}

bool FakeDosFiles::is_directory(std::string_view path) {
  std::vector<std::string> parts;
  Node* node = find(path, &parts);
  return node && node->directory;
}

bool FakeDosFiles::is_program(std::string_view path) {
  std::vector<std::string> parts;
  Node* node = find(path, &parts);
  return node && !node->directory && node->executable;
}

bool FakeDosFiles::host_path(std::string_view path, std::string* host, std::string* err) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  if (!resolve(path, &node, &parts, err)) return false;
  *host = join_host(parts);
  return true;
}

bool FakeDosFiles::alias_host_path(std::string_view path, std::string* host) {
  Node* node = nullptr;
  std::vector<std::string> parts;
  std::string err;
  bool through_alias = false;
  if (!resolve(path, &node, &parts, &err, &through_alias) || !node || !through_alias) return false;
  *host = join_host(parts);
  return true;
}

std::optional<std::string> FakeEnvironment::get(std::string_view name) {
  auto it = variables.find(std::string(name));
  if (it == variables.end()) return std::nullopt;
  return it->second;
}

std::string FakeProgramRunner::key_for(std::string_view dos_path) {
  std::string host, err;
  if (!files_.host_path(dos_path, &host, &err)) return upper_text(dos_path);
  return upper_text(host_to_dos_path(host));
}

void FakeProgramRunner::add_program(std::string_view dos_path, FakeProgram program) {
  programs_[key_for(dos_path)] = std::move(program);
}

int FakeProgramRunner::check(const ProgramRun& run, std::string* err) {
  if (fault_hook) {
    std::string text = fault_hook();
    if (!text.empty()) {
      *err = run.program + ": " + text;
      return 126;
    }
  }
  if (!files_.is_program(run.program)) {
    *err = run.program + ": " + os_error_text(files_.exists(run.program) ? EACCES : ENOENT);
    return 126;
  }
  // The shell would create the output file before the program starts.
  if (!run.output.empty() && run.output != "NUL") {
    if (!run.append_output && files_.exists(run.output) && !files_.delete_file(run.output, err)) {
      *err = run.output + ": " + *err;
      return 1;
    }
    if (!files_.open_file(run.output, DosOpenMode::append, err)) {
      *err = run.output + ": " + *err;
      return 1;
    }
  }
  return 0;
}

int FakeProgramRunner::call(const ProgramRun& run) {
  auto it = programs_.find(key_for(run.program));
  if (it == programs_.end() || !it->second) return 0;
  int status = 0;
  Output* caller = program_output_;
  program_output_ = run.held ? run.held : &output_;
  if (run.directory.empty()) {
    status = it->second(run, files_);
  } else {
    files_.in_directory(run.directory, [&] { status = it->second(run, files_); });
  }
  program_output_ = caller;
  return status;
}

int FakeProgramRunner::run(const ProgramRun& run, std::string* err) {
  runs.push_back(run);
  if (int status = check(run, err)) return status;
  return call(run);
}

int FakeProgramRunner::start(const ProgramRun& run, int* status, std::string* err) {
  runs.push_back(run);
  if ((*status = check(run, err)) != 0) return -1;
  running_.push_back(run);
  running_jobs_.push_back(next_job_);
  return next_job_++;
}

int FakeProgramRunner::wait_any(int* status) {
  if (running_.empty()) return -1;
  size_t next = next_to_end ? next_to_end(running_) % running_.size() : 0;
  ProgramRun run = running_[next];
  int job = running_jobs_[next];
  // Running until it ends: others see it among those running while it works.
  *status = call(run);
  running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(next));
  running_jobs_.erase(running_jobs_.begin() + static_cast<std::ptrdiff_t>(next));
  return job;
}

int RecordingInterpreter::run(std::string_view command_line) {
  commands.emplace_back(command_line);
  output_offsets.push_back(output_.out.size());
  return inner_.run(command_line);
}

int RecordingInterpreter::start(std::string_view command_line, const std::string& directory,
                                HeldOutput* held, const ProgramVariables& variables, int* status) {
  int job = inner_.start(command_line, directory, held, variables, status);
  if (job >= 0 || *status >= 0) {
    commands.emplace_back(command_line);
    output_offsets.push_back(output_.out.size());
  }
  return job;
}

int RecordingInterpreter::run_in(std::string_view command_line, std::string* directory,
                                 Output& output) {
  int status = inner_.run_in(command_line, directory, output);
  if (status >= 0) {
    commands.emplace_back(command_line);
    output_offsets.push_back(output_.out.size());
  }
  return status;
}

std::unique_ptr<HeldOutput> FakeOutput::hold() {
  if (!can_hold) return nullptr;
  return std::make_unique<FakeHeldOutput>(*this);
}

void FakeHeldOutput::release() {
  for (const auto& [error, text] : held_) (error ? to_.err : to_.out) += text;
  held_.clear();
}

int RecordingInterpreter::run_copy_for_reader(std::string_view copy_command,
                                              std::string_view reader_command,
                                              std::string_view reader_directory, Output* output) {
  commands.emplace_back(copy_command);
  output_offsets.push_back(output_.out.size());
  return inner_.run_copy_for_reader(copy_command, reader_command, reader_directory, output);
}

void FakePlatform::install_program(std::string_view dos_path, FakeProgram program) {
  files.add_file(dos_path, "", false, true);
  runner.add_program(dos_path, std::move(program));
}

void FakePlatform::install_own_archiver(std::string_view dos_path, FakeProgram program) {
  std::string own = environment.program_path;
  std::string beside = own.substr(0, dos_name_start(own)) + "kelvo-archivers";
  if (!files.exists(beside)) files.add_file(beside, "", false, true);
  files.add_link(dos_path, beside);
  runner.add_program(dos_path, std::move(program));
}
