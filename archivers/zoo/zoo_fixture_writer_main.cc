// zoo_fixture_writer: writes a ZOO archive of the files named, for tests and benchmarks.
//
//   zoo_fixture_writer OUT.ZOO [option | FILE]...
//     -m0 -m1 -m2   method of the files that follow: stored, LZW (the default), lh5 (by jlha)
//     -d DIR        directory stored with the files that follow ("" for none)
//     -n NAME       name stored for the next file (default: its base name)
//     -x            the next file's entry is marked deleted
//     -c            the next file's CRC is wrong
//     -b            the next file's entry points back to the first entry
//     -p            the next file's entry points past the end of the archive
//     -l LZH        every member of LZH, a jlha archive with level 2 headers, as jlha packed it:
//                   lh5 members as lh5, stored ones stored; each member's data is read from
//                   the file of its path (run where jlha packed them)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archivers/zoo/zoo_fixture_writer.h"

namespace {

int usage() {
  std::fprintf(
      stderr,
      "usage: zoo_fixture_writer OUT.ZOO [-m0|-m1|-m2] [-d DIR] [-n NAME] [-x] [-c] [-b] [-p] "
      "[-l LZH] FILE...\n");
  return 3;
}

bool read_whole(const std::string& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zoo_fixture_writer: cannot read %s\n", path.c_str());
    return false;
  }
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The members of a jlha archive as jlha packed them, their data from the files they came from.
bool add_jlha_members(const std::string& lzh_path, std::vector<ZooFixtureMember>* members) {
  std::vector<uint8_t> lzh;
  std::vector<JlhaMember> packed;
  std::string err;
  if (!read_whole(lzh_path, &lzh)) return false;
  if (!read_jlha_members(lzh, &packed, &err)) {
    std::fprintf(stderr, "zoo_fixture_writer: %s: %s\n", lzh_path.c_str(), err.c_str());
    return false;
  }
  for (JlhaMember& p : packed) {
    ZooFixtureMember member;
    std::filesystem::path path(p.path);
    if (!read_whole(p.path, &member.data)) return false;
    member.name = path.filename().string();
    member.directory = path.parent_path().string();
    member.method = p.lh5 ? 2 : 0;
    if (p.lh5) member.packed = std::move(p.packed);
    members->push_back(std::move(member));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::vector<ZooFixtureMember> members;
  ZooFixtureMember next;
  unsigned method = 1;
  std::string directory;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-m0" || arg == "-m1" || arg == "-m2") {
      method = static_cast<unsigned>(arg[2] - '0');
    } else if (arg == "-l") {
      if (i + 1 >= argc) return usage();
      if (!add_jlha_members(argv[++i], &members)) return 2;
    } else if (arg == "-d" || arg == "-n") {
      if (i + 1 >= argc) return usage();
      (arg == "-d" ? directory : next.name) = argv[++i];
    } else if (arg == "-x") {
      next.deleted = true;
    } else if (arg == "-c") {
      next.bad_crc = true;
    } else if (arg == "-b") {
      next.next = ZooFixtureMember::Next::back;
    } else if (arg == "-p") {
      next.next = ZooFixtureMember::Next::past_end;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage();
    } else {
      if (!read_whole(arg, &next.data)) return 2;
      if (next.name.empty()) next.name = std::filesystem::path(arg).filename().string();
      next.directory = directory;
      next.method = method;
      if (method == 2) {
        std::vector<uint8_t> stream;
        std::string err;
        if (!lh5_stream_from_jlha(next.data, &stream, &err)) {
          std::fprintf(stderr, "zoo_fixture_writer: %s: %s\n", arg.c_str(), err.c_str());
          return 2;
        }
        next.packed = stream;
      }
      members.push_back(next);
      next = ZooFixtureMember();
    }
  }
  std::vector<uint8_t> archive = make_zoo_archive(members);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "zoo_fixture_writer: cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
