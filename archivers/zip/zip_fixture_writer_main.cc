// zip_fixture_writer: writes a ZIP whose members are packed with PKZIP 1.x's methods, for tests
// and benchmarks.
//
//   zip_fixture_writer OUT.ZIP [-m METHOD | FILE]...
//     METHOD: stored, shrink, reduce1 to reduce4, implode (4K window, two trees), implode8k,
//     implode3 (three trees), implode8k3; it holds for the files that follow.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archivers/zip/zip_fixture_writer.h"

namespace {

struct Method {
  const char* name;
  uint16_t method;
  uint16_t flags;
};

constexpr Method kMethods[] = {
    {"stored", 0, 0},   {"shrink", 1, 0},     {"reduce1", 2, 0}, {"reduce2", 3, 0},
    {"reduce3", 4, 0},  {"reduce4", 5, 0},    {"implode", 6, 0}, {"implode8k", 6, 2},
    {"implode3", 6, 4}, {"implode8k3", 6, 6},
};

int usage() {
  std::fprintf(stderr, "usage: zip_fixture_writer OUT.ZIP [-m METHOD] FILE...\n");
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::vector<Pkzip1Member> members;
  const Method* method = &kMethods[1];
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-m") {
      if (++i == argc) return usage();
      method = nullptr;
      for (const Method& m : kMethods) {
        if (arg.assign(argv[i]) == m.name) method = &m;
      }
      if (method == nullptr) return usage();
      continue;
    }
    std::ifstream in(arg, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zip_fixture_writer: cannot read %s\n", arg.c_str());
      return 2;
    }
    Pkzip1Member m;
    m.name = std::filesystem::path(arg).filename().string();
    m.method = method->method;
    m.flags = method->flags;
    m.data.assign(std::istreambuf_iterator<char>(in), {});
    members.push_back(std::move(m));
  }
  Bytes zip = make_pkzip1_archive(members);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  return out ? 0 : 2;
}
