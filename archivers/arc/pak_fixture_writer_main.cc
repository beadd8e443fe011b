// pak_fixture_writer: writes a PAK archive of the files named, for tests and benchmarks.
//
//   pak_fixture_writer OUT.PAK [option | FILE]...
//     -m2 -m10   method of the files that follow: stored, crushed (the default)
//     -n NAME    name stored for the next file (default: its base name)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archivers/arc/pak_fixture_writer.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: pak_fixture_writer OUT.PAK [-m2|-m10] [-n NAME] FILE...\n");
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::vector<PakFixtureMember> members;
  uint8_t method = 10;
  std::string name;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-m2" || arg == "-m10") {
      method = static_cast<uint8_t>(std::stoi(arg.substr(2)));
    } else if (arg == "-n") {
      if (i + 1 >= argc) return usage();
      name = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage();
    } else {
      std::ifstream in(arg, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "pak_fixture_writer: cannot read %s\n", arg.c_str());
        return 2;
      }
      PakFixtureMember m;
      m.name = name.empty() ? std::filesystem::path(arg).filename().string() : name;
      m.method = method;
      m.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      members.push_back(std::move(m));
      name.clear();
    }
  }
  std::vector<uint8_t> archive;
  std::string err;
  if (!make_pak_archive(members, &archive, &err)) {
    std::fprintf(stderr, "pak_fixture_writer: %s\n", err.c_str());
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  if (!out) {
    std::fprintf(stderr, "pak_fixture_writer: cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
