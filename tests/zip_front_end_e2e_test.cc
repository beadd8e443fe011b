// PKUNZIP, the built program under that name: extracting a ZIP of PKZIP 1.x's methods as our
// packers write them (every method and variant, each member checked by its CRC), and taking
// the password of an encrypted ZIP from the environment alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archivers/extract.h"
#include "archivers/test_data.h"
#include "archivers/test_support.h"
#include "archivers/zip/zip_fixture_writer.h"

namespace {

TEST(Pkzip1FrontEnd, PkunzipExtractsEveryMethodAndFailsADamagedMemberAlone) {
  TempDir dir;
  ASSERT_EQ(symlink(archivers_program().c_str(), (dir / "PKUNZIP.EXE").c_str()), 0);
  const std::vector<Pkzip1Member> members = {
      {"SHRUNK.TXT", 1, 0, to_bytes(text_data(30000, 1) + run_data(10000, 1))},
      {"REDUCED1.TXT", 2, 0, to_bytes(text_data(30000, 2) + run_data(10000, 2))},
      {"REDUCED2.TXT", 3, 0, to_bytes(text_data(30000, 3) + run_data(10000, 3))},
      {"REDUCED3.TXT", 4, 0, to_bytes(text_data(30000, 4) + run_data(10000, 4))},
      {"REDUCED4.TXT", 5, 0, to_bytes(text_data(30000, 5) + run_data(10000, 5))},
      {"IMPL4K2.TXT", 6, 0, to_bytes(text_data(30000, 6) + run_data(10000, 6))},
      {"IMPL8K2.TXT", 6, 2, to_bytes(text_data(30000, 7) + run_data(10000, 7))},
      {"IMPL4K3.TXT", 6, 4, to_bytes(text_data(30000, 8) + run_data(10000, 8))},
      {"IMPL8K3.TXT", 6, 6, to_bytes(text_data(30000, 9) + run_data(10000, 9))},
      {"BADCRC.TXT", 6, 6, to_bytes(text_data(30000, 10) + run_data(10000, 10)), true},
  };
  Bytes zip = make_pkzip1_archive(members);
  write_file(dir / "OLD.ZIP", std::string(zip.begin(), zip.end()));
  RunResult r = run_program({dir / "PKUNZIP.EXE", "OLD.ZIP", "OUT\\"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  std::string out;
  for (const Pkzip1Member& m : members) {
    out += (m.bad_crc ? "  failed     " : "  extracted  ") + m.name + "\n";
  }
  EXPECT_EQ(r.out, out + "OLD.ZIP: 9 extracted, 0 skipped, 1 failed\n");
  EXPECT_EQ(r.err.rfind("PKUNZIP: BADCRC.TXT (imploded): CRC error", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  std::vector<std::string> names;
  for (const Pkzip1Member& m : members) {
    if (m.bad_crc) continue;
    names.push_back(m.name);
    EXPECT_EQ(read_file(dir / ("OUT/" + m.name)), std::string(m.data.begin(), m.data.end()))
        << m.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(list_tree(dir / "OUT"), names);
}

// The program as the unpacker starts it: the password only from the environment, never asked
// for on a terminal or shown in any output.
TEST(ZipFrontEnd, ThePasswordComesFromTheEnvironmentAndIsNeverShown) {
  TempDir dir;
  const std::string text = text_data(20000, 1);
  std::filesystem::create_directories(dir / "src/dir");
  write_file(dir / "src/dir/text.txt", text);
  const std::string archive = dir / "AES.ZIP";
  ASSERT_EQ(run_program(
                {"7z", "a", "-bd", "-tzip", "-pOpenSesame", "-mem=AES256", archive, "dir/text.txt"},
                dir / "src")
                .status,
            0);
  const std::string program = dir / "PKUNZIP.EXE";
  ASSERT_EQ(symlink(archivers_program().c_str(), program.c_str()), 0);
  // The reader's tests hold the messages' words; here, that the program says them and names
  // the variable.
  struct Case {
    std::vector<std::string> env;
    int status;
    std::string err;  // the message's start
  } cases[] = {
      {{}, kExitIncomplete, "PKUNZIP: dir/text.txt (deflated): encrypted member: a password"},
      {{"KELVO_PASSWORD=NotOpenSesame"},
       kExitIncomplete,
       "PKUNZIP: dir/text.txt (deflated): the password is wrong"},
      {{"KELVO_PASSWORD=OpenSesame"}, kExitOk, ""},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string target = dir / ("T" + std::to_string(run++)) + "/";
    RunResult r = run_program({program, archive, target}, dir.path(), c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_TRUE(c.err.empty() ? r.err.empty() : r.err.ends_with("KELVO_PASSWORD\n")) << r.err;
    EXPECT_EQ(r.out.find("Sesame"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Sesame"), std::string::npos) << r.err;
    if (c.status == kExitOk) {
      EXPECT_EQ(read_file(target + "dir/text.txt"), text);
    } else {
      EXPECT_EQ(list_tree(target), std::vector<std::string>{"dir/"});
    }
  }
}

}  // namespace
