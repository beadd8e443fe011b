#include "archivers/test_support.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string archivers_program() { return KELVO_ARCHIVERS_PROGRAM; }

const std::string& installed_prefix() {
  static TempDir prefix;
  static RunResult install =
      run_program({"cmake", "--install", KELVO_BINARY_DIR, "--prefix", prefix.path()});
  static const std::string path = install.status == 0 ? prefix.path() : "";
  if (path.empty()) ADD_FAILURE() << "cmake --install failed: " << install.out << install.err;
  return path;
}

void KelvoSandbox::SetUp() {
  ASSERT_FALSE(installed_prefix().empty());
  root_ = fs::canonical(dir_.path()).string();
  dl_ = root_ + "/DL";
  prog_ = root_ + "/prog";
  fs::create_directories(dl_);
  fs::create_directories(prog_);
  fs::create_directories(root_ + "/src");
  fs::copy_file(installed_prefix() + "/bin/kelvo", prog_ + "/kelvo");
  path_ = installed_prefix() + "/bin:/usr/bin:/bin";
}

RunResult KelvoSandbox::kelvo(const std::vector<std::string>& args, const std::string& cwd,
                              const std::vector<std::string>& env) {
  std::vector<std::string> argv = {prog_ + "/kelvo"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment = {"PATH=" + path_};
  environment.insert(environment.end(), env.begin(), env.end());
  return run_program(argv, cwd.empty() ? dl_ : cwd, environment, "", kKelvoLimit);
}

void KelvoSandbox::zip(const std::string& archive,
                       const std::vector<std::pair<std::string, std::string>>& files) {
  std::string src = root_ + "/src/" + std::to_string(made_++);
  fs::create_directories(src);
  std::vector<std::string> argv = {"zip", "-q", archive};
  for (const auto& [name, content] : files) {
    fs::create_directories(fs::path(src + "/" + name).parent_path());
    write_file(src + "/" + name, content);
    argv.push_back(name);
  }
  ASSERT_EQ(run_program(argv, src).status, 0);
}
