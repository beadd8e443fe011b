// kelvo -JR over ARJ archives with the real ARJ.EXE beside it: a sound archive is unpacked and
// its packed file removed; one with a corrupt member is kept, and the unpacker says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archivers/arj/arj_fixture_writer.h"
#include "archivers/test_support.h"
#include "common/colour.h"

TEST(ArjKelvoE2e, CorruptArchiveIsKeptWithTheUnpackersMessage) {
  const std::string& prefix = installed_prefix();
  ASSERT_FALSE(prefix.empty());

  TempDir dir;
  ASSERT_EQ(run_python(R"(
import os
os.makedirs('src/DOCS', exist_ok=True)
os.makedirs('DL', exist_ok=True)
open('src/README.TXT', 'wb').write(b'read me\r\n' * 500)
open('src/DOCS/MANUAL.DOC', 'wb').write(b'chapter one\r\n' * 800)
open('src/DOCS/NOTES.TXT', 'wb').write(b'notes\r\n' * 300)
)",
                       dir.path())
                .status,
            0);
  std::vector<std::string> names = {"README.TXT", "DOCS/MANUAL.DOC", "DOCS/NOTES.TXT"};
  for (const char* archive : {"GOOD.ARJ", "BAD.ARJ"}) {
    std::vector<std::string> argv = {"arj", "a", "-y", "-m1", dir / ("DL/" + std::string(archive))};
    argv.insert(argv.end(), names.begin(), names.end());
    RunResult r = run_program(argv, dir / "src");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // Damage the middle of the second member's packed data.
  std::string bad = read_file(dir / "DL/BAD.ARJ");
  std::vector<size_t> at = header_offsets(bad);
  ASSERT_EQ(at.size(), 5u);
  size_t middle = (at[2] + at[3]) / 2 + 20;
  bad[middle] = static_cast<char>(bad[middle] ^ 0x55);
  write_file(dir / "DL/BAD.ARJ", bad);

  RunResult r = run_program({prefix + "/bin/kelvo", "-JR"}, dir / "DL",
                            {"PATH=" + prefix + "/bin:/usr/bin:/bin"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(colour_sequence(12) +
                       "Kelvo: ERROR BAD.ARJ was not fully unpacked, packed file kept\n" +
                       colour_sequence(7)),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(
      r.out.ends_with("1 archive files were not fully unpacked; their packed files were kept\n" +
                      colour_sequence(12) +
                      "Kelvo: ERROR Not fully unpacked, skipped or kept:\n"
                      "  BAD.ARJ: not fully unpacked, packed file kept\n" +
                      colour_sequence(7) + colour_sequence(7)))
      << r.out;
  EXPECT_NE(r.err.find("DOCS/MANUAL.DOC (method 1): the compressed data is damaged"),
            std::string::npos)
      << r.err;

  EXPECT_FALSE(path_exists(dir / "DL/GOOD.ARJ"));
  for (const std::string& name : names) {
    EXPECT_EQ(read_file(dir / "DL/GOOD/" + name), read_file(dir / "src/" + name)) << name;
  }
  EXPECT_TRUE(path_exists(dir / "DL/BAD.ARJ"));
  EXPECT_EQ(list_tree(dir / "DL/BAD"),
            (std::vector<std::string>{"DOCS/", "DOCS/NOTES.TXT", "README.TXT"}));
}

// A volume set made with -v30K -vw, the case that once read as fully unpacked from its first
// volume alone: whole, it is unpacked and its first volume removed; without its .A01 it is
// kept, and the unpacker says so.
TEST(ArjKelvoE2e, VolumeSetIsUnpackedWholeOrKept) {
  const std::string& prefix = installed_prefix();
  ASSERT_FALSE(prefix.empty());

  TempDir dir;
  ASSERT_EQ(run_python(R"(
import os, random
random.seed(7)
os.makedirs('src', exist_ok=True)
os.makedirs('DL', exist_ok=True)
for i in range(6):
    open('src/PART%d.BIN' % i, 'wb').write(bytes(random.getrandbits(8) for _ in range(14000)))
)",
                       dir.path())
                .status,
            0);
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back("PART" + std::to_string(i) + ".BIN");
  for (const char* archive : {"WHOLE.ARJ", "HALF.ARJ"}) {
    std::vector<std::string> argv = {"arj",   "a",   "-y",
                                     "-v30K", "-vw", dir / ("DL/" + std::string(archive))};
    argv.insert(argv.end(), names.begin(), names.end());
    RunResult r = run_program(argv, dir / "src");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  ASSERT_TRUE(path_exists(dir / "DL/HALF.A02"));
  ASSERT_EQ(unlink((dir / "DL/HALF.A01").c_str()), 0);

  RunResult r = run_program({prefix + "/bin/kelvo", "-JR"}, dir / "DL",
                            {"PATH=" + prefix + "/bin:/usr/bin:/bin"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(colour_sequence(12) +
                       "Kelvo: ERROR HALF.ARJ was not fully unpacked, packed file kept\n" +
                       colour_sequence(7)),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("damaged ARJ archive: the next volume HALF.A01 is missing"),
            std::string::npos)
      << r.err;
  // Every volume of the whole set goes; the half set keeps every volume it has.
  for (const char* gone : {"WHOLE.ARJ", "WHOLE.A01", "WHOLE.A02"}) {
    EXPECT_FALSE(path_exists(dir / "DL/" + std::string(gone))) << gone;
  }
  for (const std::string& name : names) {
    EXPECT_EQ(read_file(dir / "DL/WHOLE/" + name), read_file(dir / "src/" + name)) << name;
  }
  EXPECT_TRUE(path_exists(dir / "DL/HALF.ARJ"));
  EXPECT_TRUE(path_exists(dir / "DL/HALF.A02"));

  // -M moves every volume into the archive directory.
  std::vector<std::string> argv = {"arj", "a", "-y", "-v30K", "-vw", dir / "DL/MOVED.ARJ"};
  argv.insert(argv.end(), names.begin(), names.end());
  ASSERT_EQ(run_program(argv, dir / "src").status, 0);
  ASSERT_TRUE(path_exists(dir / "DL/MOVED.A02"));
  std::string volumes[] = {"MOVED.ARJ", "MOVED.A01", "MOVED.A02"};
  std::vector<std::string> originals;
  for (const std::string& v : volumes) originals.push_back(read_file(dir / "DL/" + v));
  r = run_program({prefix + "/bin/kelvo", "-JM"}, dir / "DL",
                  {"PATH=" + prefix + "/bin:/usr/bin:/bin"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;  // HALF.ARJ is kept again
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(path_exists(dir / "DL/" + volumes[i])) << volumes[i];
    EXPECT_EQ(read_file(dir / "DL/MOVED/" + volumes[i]), originals[i]) << volumes[i];
  }
}
