// UNRAR.EXE x|e|l|t as the unpacker and a user start it: the built program on RAR files from
// other projects' test suites (testdata/README) and on stored archives, volume sets and
// damage that rar5_fixture.py writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archivers/test_support.h"

namespace {

const std::string kTestdata = KELVO_SOURCE_DIR "/archivers/rar/testdata/";

class RarFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unrar_ = dir_ / "UNRAR.EXE";
    ASSERT_EQ(symlink(archivers_program().c_str(), unrar_.c_str()), 0);
    dl_ = dir_ / "DL";
    ASSERT_EQ(run_python("import os\nos.makedirs('DL')\n", dir_.path()).status, 0);
  }

  // Runs a python script in DL with the fixture writer at hand as f.
  void make(const std::string& script) {
    RunResult r = run_python("import sys, zlib\nsys.path.insert(0, '" + kTestdata +
                                 "')\nimport rar5_fixture as f\n" + script,
                             dl_);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  RunResult unrar(const std::vector<std::string>& words, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {unrar_};
    argv.insert(argv.end(), words.begin(), words.end());
    return run_program(argv, dl_, env);
  }

  TempDir dir_;
  std::string unrar_;
  std::string dl_;
};

TEST_F(RarFrontEndTest, XKeepsPathsEDropsThemLListsTTests) {
  make(R"(
open('S.RAR', 'wb').write(f.archive([
    f.member('docs', b'', directory=True, mode=0o40755),
    f.member('docs/a.txt', b'first a\n'),
    f.member('b.txt', b'bee\n', mode=0o755),
    f.member('other/a.txt', b'second a\n'),
], comment=b'Our comment\r\nline two\x00'))
)");
  RunResult x = unrar({"x", "S.RAR", "X\\"});
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(x.out,
            "  extracted  docs/\n  extracted  docs/a.txt\n  extracted  b.txt\n"
            "  extracted  other/a.txt\nS.RAR: 4 extracted, 0 skipped, 0 failed\n");
  EXPECT_EQ(list_tree(dl_ + "/X"),
            (std::vector<std::string>{"b.txt", "docs/", "docs/a.txt", "other/", "other/a.txt"}));
  EXPECT_EQ(read_file(dl_ + "/X/other/a.txt"), "second a\n");
  EXPECT_EQ(access((dl_ + "/X/b.txt").c_str(), X_OK), 0);

  // e: every file into the target itself; the second a.txt differs and is not overwritten.
  RunResult e = unrar({"e", "-y", "S.RAR", "E\\"});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out,
            "  extracted  a.txt\n  extracted  b.txt\n  skipped    a.txt\n"
            "S.RAR: 2 extracted, 1 skipped, 0 failed\n");
  EXPECT_EQ(list_tree(dl_ + "/E"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(read_file(dl_ + "/E/a.txt"), "first a\n");
  EXPECT_EQ(unrar({"e", "S.RAR", "F\\", "*.TXT"}).status, 1);
  EXPECT_EQ(unrar({"e", "S.RAR", "G\\", "B.TXT"}).status, 0);
  EXPECT_EQ(list_tree(dl_ + "/G"), (std::vector<std::string>{"b.txt"}));

  RunResult l = unrar({"l", "S.RAR"});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.out.substr(0, l.out.find("      Size")),
            "S.RAR (RAR)\nComment:\n  Our comment\n  line two\n");
  EXPECT_NE(l.out.find("         9           9  stored     "), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("  4 members\n"), std::string::npos) << l.out;

  RunResult t = unrar({"t", "S.RAR"});
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("4 members: 4 OK, 0 skipped, 0 failed\n"), std::string::npos) << t.out;
  // Nothing but what x and e wrote: a comment is never a file.
  EXPECT_EQ(list_tree(dl_).size(), 15u);
}

TEST_F(RarFrontEndTest, Rar5ArchivesFromOtherSuitesUnpack) {
  RunResult r = unrar({"x", kTestdata + "rar5-subdirs.rar", "S\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/S").size(), 10u) << r.out;
  r = unrar({"t", kTestdata + "rar5-nochecksum.rar"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = unrar({"x", kTestdata + "rar5_stored.rar", "T\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Every front end reads RAR by its content, whatever the name.
  std::string pkunzip = dir_ / "PKUNZIP.EXE";
  ASSERT_EQ(symlink(archivers_program().c_str(), pkunzip.c_str()), 0);
  write_file(dl_ + "/GAME.ZIP", read_file(kTestdata + "rar5-subdirs.rar"));
  r = run_program({pkunzip, "GAME.ZIP", "Z\\"}, dl_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/Z"), list_tree(dl_ + "/S"));
  // RAR 5's LZ at m5, and its E8 and ARM filters: the test checks each member's CRC.
  for (const char* name : {"m5-plain-128k.rar", "rar5-e8.rar", "rar5_arm.rar"}) {
    r = unrar({"t", kTestdata + name});
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_NE(r.out.find("1 member: 1 OK, 0 skipped, 0 failed"), std::string::npos) << r.out;
  }
  // RAR 2.x keeps a member's comment inside its header: listed under it, never written.
  r = unrar({"l", kTestdata + "rar202-comment-nopsw.rar"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  FILE1.TXT\n    Comment:\n      file1comment\n"), std::string::npos)
      << r.out;
  r = unrar({"x", kTestdata + "rar202-comment-nopsw.rar", "C\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/C"), (std::vector<std::string>{"FILE1.TXT", "FILE2.TXT"}));
  // A solid archive's last member alone: those before it are decoded, to nothing, first.
  r = unrar({"x", kTestdata + "rar5_solid_encrypted.rar", "D\\", "d.txt"},
            {"KELVO_PASSWORD=password"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/D"), std::vector<std::string>{"d.txt"});
  RunResult all =
      unrar({"x", kTestdata + "rar5_solid_encrypted.rar", "A\\"}, {"KELVO_PASSWORD=password"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(read_file(dl_ + "/D/d.txt"), read_file(dl_ + "/A/d.txt"));
}

// RAR 3.x's headers: Unicode names coded against their OEM bytes, or stored as UTF-8 where the
// OEM name holds no NUL; a Unix mode, of which the owner's write is always kept.
TEST_F(RarFrontEndTest, Rar3NamesAndModes) {
  struct Case {
    const char* archive;
    std::vector<std::string> tree;
  } cases[] = {
      {"rar3-unicode.rar", {"ウニコド.txt", "新建文本文档.txt"}},
      {"rar3-utf8-name-split.rar", {"café-résumé-日本語.txt"}},
      {"rar3-readonly-unix.rar", {"ro_dir/", "ro_dir/ro_file.txt"}},
  };
  for (const Case& c : cases) {
    std::string target = dl_ + "/" + c.archive + ".out/";
    RunResult r = unrar({"x", kTestdata + c.archive, target});
    EXPECT_EQ(r.status, 0) << c.archive << r.err;
    EXPECT_EQ(list_tree(target), c.tree) << c.archive;
  }
  struct stat st;
  ASSERT_EQ(stat((dl_ + "/rar3-readonly-unix.rar.out/ro_dir/ro_file.txt").c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

TEST_F(RarFrontEndTest, PasswordsComeFromTheEnvironmentOnly) {
  const std::string blake = kTestdata + "rar5-psw-blake.rar";
  struct Case {
    std::vector<std::string> env;
    int status;
    const char* says;
  } cases[] = {
      {{"KELVO_PASSWORD=password"}, 0, ""},
      {{}, 1, "a password is needed, read from KELVO_PASSWORD, which is not set"},
      {{"KELVO_PASSWORD=wrong"}, 1, "the one set in KELVO_PASSWORD is wrong"},
  };
  for (const Case& c : cases) {
    std::string target = dl_ + "/P" + std::to_string(c.status) + std::to_string(c.env.size()) + "/";
    RunResult r = unrar({"x", blake, target}, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(list_tree(target), (std::vector<std::string>{"stest1.txt", "stest2.txt"}));
    } else {
      // The stored member is not written either: its check is a MAC of the password.
      EXPECT_EQ(list_tree(target), std::vector<std::string>{});
    }
    EXPECT_EQ(r.err.find("wrong\n"), std::string::npos);
  }
  // Encrypted headers: without the password not even the names can be read.
  const std::string headers = kTestdata + "rar5-encrypted-headers.rar";
  RunResult r = unrar({"x", headers, "H\\"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the headers are encrypted with a password"), std::string::npos) << r.err;
  r = unrar({"x", headers, "H\\"}, {"KELVO_PASSWORD=nope"});
  EXPECT_EQ(r.status, 2);
  r = unrar({"x", headers, "H\\"}, {"KELVO_PASSWORD=junrar"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/H").size(), 1u);
  // RAR 3.x's encrypted headers, by SHA-1 and AES-128.
  r = unrar({"x", kTestdata + "rar_encryption_header.rar", "R\\"}, {"KELVO_PASSWORD=12345678"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/R"), (std::vector<std::string>{"bar.txt", "foo.txt"}));
  r = unrar({"x", kTestdata + "rar_encryption_header.rar", "W\\"}, {"KELVO_PASSWORD=1234567"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the headers are encrypted with a password: the one set in KELVO_PASSWORD "
                       "is wrong"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(list_tree(dl_ + "/W"), std::vector<std::string>{});
  EXPECT_EQ(unrar({"-pjunrar"}).status, 3);
  EXPECT_EQ(unrar({"x", "-pjunrar", headers, "H\\"}).status, 3);
}

TEST_F(RarFrontEndTest, VolumeSetsUnpackWholeFromTheFirstOrFail) {
  make(R"(
import random
random.seed(5)
data = bytes(random.randrange(256) for _ in range(30000))
open('data.bin', 'wb').write(data)
for i, v in enumerate(f.volumes('big.bin', data, [10000, 12000])):
    open('SET.part%d.rar' % (i + 1), 'wb').write(v)
    open('GAP.part%d.rar' % (i + 1), 'wb').write(v)
    bad = bytearray(v)
    if i == 1:
        bad[-3000] ^= 1
    open('BAD.part%d.rar' % (i + 1), 'wb').write(bytes(bad))
import os
os.remove('GAP.part2.rar')
)");
  RunResult r = unrar({"x", "SET.part1.rar", "S\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dl_ + "/S/big.bin"), read_file(dl_ + "/data.bin"));
  RunResult l = unrar({"l", "SET.part1.rar"});
  EXPECT_NE(l.out.find("     30000       30000  stored"), std::string::npos) << l.out;

  r = unrar({"x", "GAP.part1.rar", "G\\"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the next volume GAP.part2.rar is missing"), std::string::npos) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/G"), std::vector<std::string>{});

  r = unrar({"x", "BAD.part1.rar", "B\\"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("volume BAD.part2.rar is damaged"), std::string::npos) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/B"), std::vector<std::string>{});

  // A later volume alone holds the rest of a member from the one before: nothing is written.
  r = unrar({"x", "SET.part2.rar", "P\\"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("this is volume 2 of a volume set, which is read whole from its first"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(path_exists(dl_ + "/P"));
}

TEST_F(RarFrontEndTest, RefusalsWriteNothing) {
  make(R"(
big = f.member('huge.bin', b'x' * 100, packed=b'\0' * 100,
               info=1 | (3 << 7) | (15 << 10) | (1 << 15))
open('DICT.RAR', 'wb').write(f.archive([big]))
open('CRC.RAR', 'wb').write(f.archive([f.member('a.txt', b'hello\n', crc=1234)]))
open('OLD.RAR', 'wb').write(b'RE~^' + bytes(60))
open('CUT.RAR', 'wb').write(f.archive([f.member('a.txt', b'hello\n' * 100)])[:200])
open('FILTER.RAR', 'wb').write(f.archive([f.member('u.bin', b'AAAA', packed=f.compressed(65, 7, 4),
                                                    info=1 << 7)]))
)");
  struct Case {
    const char* archive;
    int status;
    const char* says;
  } cases[] = {
      {"DICT.RAR", 1, "a dictionary of 4224 MB, over the 4096 MB we give a window"},
      {"CRC.RAR", 1, "CRC error"},
      {"OLD.RAR", 2, "a RAR 1.4 archive, whose older format is not supported"},
      {"CUT.RAR", 2, "damaged RAR archive"},
      {"FILTER.RAR", 1,
       "u.bin (v50 m1): a filter of type 7, which is not one of RAR 5's delta, E8, E8E9 and ARM"},
  };
  for (const Case& c : cases) {
    std::string target = dl_ + "/" + c.archive + ".out/";
    RunResult r = unrar({"x", c.archive, target});
    EXPECT_EQ(r.status, c.status) << c.archive << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.archive << ": " << r.err;
    EXPECT_EQ(list_tree(target), std::vector<std::string>{}) << c.archive;
  }
}

// A stream of our own: literals under RAR 5's delta filter, of one channel and of two.
TEST_F(RarFrontEndTest, DeltaFilterUndoesItsDifferences) {
  make(R"(
open('D1.RAR', 'wb').write(f.archive([f.member('d.bin', b'\xbf\x7e\x3d\xfc',
                                                packed=f.compressed(65, 0, 4), info=1 << 7)]))
open('D2.RAR', 'wb').write(f.archive([f.member('d.bin', b'\xbf\xbf\x7e\x7e',
                                                packed=f.compressed(65, 0, 4, channels=2),
                                                info=1 << 7)]))
)");
  for (const char* name : {"D1", "D2"}) {
    RunResult r = unrar({"x", std::string(name) + ".RAR", std::string(name) + "\\"});
    EXPECT_EQ(r.status, 0) << name << r.err;
  }
  EXPECT_EQ(read_file(dl_ + "/D1/d.bin"), "\xbf\x7e\x3d\xfc");
  EXPECT_EQ(read_file(dl_ + "/D2/d.bin"), "\xbf\xbf\x7e\x7e");
}

// The last of 5,000 solid members alone, which copies from the window the one before left:
// every member before it is decoded first, those past the few thousand that are remembered
// as soon as they are passed over. Alone it would reach before the data's start.
TEST_F(RarFrontEndTest, ALongSolidArchivesLastMemberAlone) {
  make(R"(
packed = f.compressed(65, 0, 4)
members = [f.member('m%04d.bin' % i, b'\xbf\x7e\x3d\xfc', packed=packed,
                    info=(1 << 7) | (0x40 if i else 0)) for i in range(5000)]
members.append(f.member('last.bin', b'AA', packed=f.match(4), info=(1 << 7) | 0x40))
open('LONG.RAR', 'wb').write(f.SIGNATURE + f.main_header(solid=True) + b''.join(members) +
                             f.end_header())
open('ALONE.RAR', 'wb').write(f.archive([f.member('last.bin', b'AA', packed=f.match(4),
                                                  info=1 << 7)]))
)");
  RunResult r = unrar({"x", "LONG.RAR", "L\\", "last.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/L"), std::vector<std::string>{"last.bin"});
  EXPECT_EQ(read_file(dl_ + "/L/last.bin"), "AA");
  r = unrar({"x", "ALONE.RAR", "A\\"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a match reaches before the start of the data"), std::string::npos) << r.err;
}

TEST_F(RarFrontEndTest, LinksAndClimbingPathsStayInside) {
  make(R"(
open('EVIL.RAR', 'wb').write(f.archive([
    f.member('../../up.txt', b'climb\n'),
    f.member('/tmp/kelvo-rar-absolute', b'absolute\n'),
]))
)");
  RunResult r = unrar({"x", "EVIL.RAR", "E\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_tree(dl_ + "/E"),
            (std::vector<std::string>{"tmp/", "tmp/kelvo-rar-absolute", "up.txt"}));
  EXPECT_FALSE(path_exists(dir_ / "up.txt"));

  r = unrar({"x", kTestdata + "rar5-evil-symlink-traversal.rar", "L\\"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("up: symbolic link member; links are never created"), std::string::npos)
      << r.err;
  // The file behind the link goes into a directory of the link's name, inside the target.
  EXPECT_EQ(list_tree(dl_ + "/L"), (std::vector<std::string>{"up/", "up/pwned.txt"}));
}

}  // namespace
