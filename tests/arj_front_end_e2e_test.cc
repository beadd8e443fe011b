// ARJ E|X archive target\ as the unpacker starts it: the built program under the name
// ARJ.EXE, on archives made by Debian's arj and on damaged and garbled ones of our own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archivers/arj/arj_fixture_writer.h"
#include "archivers/test_support.h"

namespace {

class ArjFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arj_exe_ = dir_ / "ARJ.EXE";
    ASSERT_EQ(symlink(archivers_program().c_str(), arj_exe_.c_str()), 0);
    ASSERT_EQ(run_python(R"(
import os, random
random.seed(3)
os.makedirs('src/DOCS', exist_ok=True)
os.makedirs('src/EMPTY', exist_ok=True)
open('src/README.TXT', 'wb').write(b'read me\r\n' * 300)
open('src/DOCS/MANUAL.DOC', 'wb').write(bytes(random.choice(b'abc \r\n') for _ in range(40000)))
open('src/DOCS/NOISE.BIN', 'wb').write(os.urandom(5000))
os.makedirs('DL', exist_ok=True)
)",
                         dir_.path())
                  .status,
              0);
    dl_ = dir_ / "DL";
  }

  std::string make_arj(const std::string& name, const std::string& method) {
    RunResult r =
        run_program({"arj", "a", "-r", "-a1", "-y", method, dl_ + "/" + name}, dir_ / "src");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return dl_ + "/" + name;
  }

  RunResult arj(const std::vector<std::string>& words) {
    std::vector<std::string> argv = {arj_exe_};
    argv.insert(argv.end(), words.begin(), words.end());
    return run_program(argv, dl_);
  }

  TempDir dir_;
  std::string arj_exe_;
  std::string dl_;
};

TEST_F(ArjFrontEndTest, EveryMethodUnpacksIntoTheTarget) {
  for (const char* method : {"-m0", "-m1", "-m2", "-m3", "-m4"}) {
    std::string archive = make_arj(std::string("M") + method[2] + ".ARJ", method);
    for (const char* command : {"E", "X"}) {
      std::string target = dl_ + "/" + command + method + "/";
      RunResult r = arj({command, archive, target});
      EXPECT_EQ(r.status, 0) << method << r.err;
      EXPECT_EQ(r.err, "") << method;
      EXPECT_EQ(list_tree(target), list_tree(dir_ / "src")) << method;
      for (const char* file : {"README.TXT", "DOCS/MANUAL.DOC", "DOCS/NOISE.BIN"}) {
        EXPECT_EQ(read_file(target + file), read_file(dir_ / "src/" + file)) << method << file;
      }
    }
  }
}

TEST_F(ArjFrontEndTest, DamagedMembersAndArchives) {
  std::string archive = raw_archive({{"A.TXT", "first"}, {"B.TXT", "second"}, {"C.TXT", "third"}});
  std::vector<size_t> at = header_offsets(archive);
  ASSERT_EQ(at.size(), 5u);
  std::string corrupt = archive;
  corrupt[at[3] - 1] = 'X';  // the last byte of B.TXT's data
  write_file(dl_ + "/CRC.ARJ", corrupt);
  RunResult crc = arj({"E", dl_ + "/CRC.ARJ", dl_ + "/CRC/"});
  EXPECT_EQ(crc.status, 1);
  EXPECT_EQ(crc.err, "ARJ: B.TXT (stored): corrupt data: CRC error\n");
  EXPECT_EQ(list_tree(dl_ + "/CRC"), (std::vector<std::string>{"A.TXT", "C.TXT"}));

  write_file(dl_ + "/CUT.ARJ", archive.substr(0, at[3] - 2));
  RunResult cut = arj({"E", dl_ + "/CUT.ARJ", dl_ + "/CUT/"});
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.err,
            "ARJ: B.TXT (stored): the archive is truncated inside this member's data\n"
            "ARJ: " +
                dl_ + "/CUT.ARJ: damaged ARJ archive: truncated inside a member's data\n");
  EXPECT_EQ(list_tree(dl_ + "/CUT"), std::vector<std::string>{"A.TXT"});

  write_file(dl_ + "/G.ARJ", raw_archive({{"G.TXT", "secret", 0x01}, {"OK.TXT", "fine"}}));
  RunResult garbled =
      run_program({arj_exe_, "X", dl_ + "/G.ARJ", dl_ + "/G/"}, dl_, {"KELVO_PASSWORD="});
  EXPECT_EQ(garbled.status, 1);
  EXPECT_EQ(garbled.err,
            "ARJ: G.TXT (stored): garbled with a password: a password is needed, read from "
            "KELVO_PASSWORD, which is not set\n");
  EXPECT_EQ(list_tree(dl_ + "/G"), std::vector<std::string>{"OK.TXT"});
}

// A volume set unpacks whole from its first volume, or not at all: a missing volume is a
// damaged archive (2), never a success.
TEST_F(ArjFrontEndTest, VolumeSetsUnpackWholeOrFail) {
  ASSERT_EQ(run_python(R"(
import os
os.makedirs('set', exist_ok=True)
open('set/BIG.BIN', 'wb').write(os.urandom(70000))
open('set/SMALL.TXT', 'wb').write(b'small\r\n' * 100)
)",
                       dir_.path())
                .status,
            0);
  for (const char* whole : {"", "-vw"}) {
    SCOPED_TRACE(whole);
    std::vector<std::string> words = {"arj",     "a",        "-v30K", "-m0", "-y", dl_ + "/SET.ARJ",
                                      "BIG.BIN", "SMALL.TXT"};
    if (whole[0] != '\0') words.push_back(whole);
    ASSERT_EQ(run_program(words, dir_ / "set").status, 0);
    ASSERT_TRUE(path_exists(dl_ + "/SET.A02"));
    RunResult r = arj({"X", dl_ + "/SET.ARJ", dl_ + "/OUT/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dl_ + "/OUT/BIG.BIN"), read_file(dir_ / "set/BIG.BIN"));
    EXPECT_EQ(read_file(dl_ + "/OUT/SMALL.TXT"), read_file(dir_ / "set/SMALL.TXT"));

    ASSERT_EQ(unlink((dl_ + "/SET.A01").c_str()), 0);
    RunResult missing = arj({"X", dl_ + "/SET.ARJ", dl_ + "/MISSING/"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("damaged ARJ archive: the next volume SET.A01 is missing: the "
                               "archive goes on in it (put every volume beside SET.ARJ)\n"),
              std::string::npos)
        << missing.err;
    EXPECT_FALSE(path_exists(dl_ + "/MISSING/BIG.BIN"));
    run_program({"rm", "-rf", dl_ + "/OUT", dl_ + "/MISSING"});
    for (const std::string& name : list_tree(dl_)) {
      if (name.rfind("SET.", 0) == 0) unlink((dl_ + "/" + name).c_str());
    }
  }
}

// A garbled archive reads with the password from KELVO_PASSWORD, which shows nowhere; a
// self-extractor is found behind its stub.
TEST_F(ArjFrontEndTest, GarbledArchivesAndSelfExtractors) {
  std::string garbled = make_arj("G.ARJ", "-gPaSsWoRd");
  struct Case {
    const char* password;
    int status;
    const char* error;
  } cases[] = {
      {"PaSsWoRd", 0, ""},
      {"password", 1,
       "garbled with a password: a password is needed, read from KELVO_PASSWORD, and the one set "
       "there does not decode this member\n"},
      {"", 1,
       "garbled with a password: a password is needed, read from KELVO_PASSWORD, which is not "
       "set\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    std::string target = dl_ + "/G" + std::to_string(c.status) + c.password + "/";
    RunResult r = run_program({arj_exe_, "X", garbled, target}, dl_,
                              {std::string("KELVO_PASSWORD=") + c.password});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(list_tree(target), list_tree(dir_ / "src"));
      EXPECT_EQ(read_file(target + "DOCS/MANUAL.DOC"), read_file(dir_ / "src/DOCS/MANUAL.DOC"));
    } else {
      EXPECT_NE(r.err.find(std::string("ARJ: README.TXT (method 1): ") + c.error),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(path_exists(target + "README.TXT"));
    }
    EXPECT_EQ((r.out + r.err).find("PaSsWoRd"), std::string::npos);
  }

  std::string sfx = make_arj("SFX.EXE", "-je");
  RunResult r = arj({"E", sfx, dl_ + "/SFX/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/SFX"), list_tree(dir_ / "src"));
  EXPECT_EQ(read_file(dl_ + "/SFX/DOCS/NOISE.BIN"), read_file(dir_ / "src/DOCS/NOISE.BIN"));
}

// Members packed on UNIX come out with their execute bits and their exact times.
TEST_F(ArjFrontEndTest, UnixModesAndTimesAreRestored) {
  ASSERT_EQ(run_python(R"(
import os
os.makedirs('unix/bin', exist_ok=True)
open('unix/bin/run.sh', 'w').write('#!/bin/sh\n')
open('unix/notes.txt', 'w').write('notes\n')
os.chmod('unix/bin/run.sh', 0o755)
os.chmod('unix/notes.txt', 0o640)
os.utime('unix/bin/run.sh', (1718000001, 1718000001))
os.utime('unix/notes.txt', (1500000003, 1500000003))
)",
                       dir_.path())
                .status,
            0);
  ASSERT_EQ(run_program({"arj", "a", "-r", "-y", dl_ + "/U.ARJ", "bin/run.sh", "notes.txt"},
                        dir_ / "unix")
                .status,
            0);
  RunResult r = arj({"X", dl_ + "/U.ARJ", dl_ + "/U/"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat run_sh, notes;
  ASSERT_EQ(stat((dl_ + "/U/bin/run.sh").c_str(), &run_sh), 0);
  ASSERT_EQ(stat((dl_ + "/U/notes.txt").c_str(), &notes), 0);
  mode_t umask_now = umask(0);
  umask(umask_now);
  EXPECT_EQ(run_sh.st_mode & 07777, 0755 & ~umask_now);
  EXPECT_EQ(notes.st_mode & 0111, 0u);
  EXPECT_EQ(run_sh.st_mtime, 1718000001);
  EXPECT_EQ(notes.st_mtime, 1500000003);
}

}  // namespace
