// kelvo -XFR with the three KELVO.CFG lines that hand *.RAR to UNRAR.EXE, over a directory
// that mixes RAR with the built-in kinds: every archive is unpacked, and only those unpacked
// whole are removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archivers/test_support.h"
#include "common/colour.h"

TEST(RarKelvoE2e, RarBesideTheSixKindsUnpacksAndOnlyWholeOnesGo) {
  const std::string& prefix = installed_prefix();
  ASSERT_FALSE(prefix.empty());
  write_file(prefix + "/bin/KELVO.CFG",
             "ArcProgram: UNRAR.EXE\r\nUnpacking : x\r\nSearch Str: *.RAR\r\n");

  TempDir dir;
  ASSERT_EQ(run_python(R"(
import os, sys, zipfile, zlib, subprocess
sys.path.insert(0, ')" KELVO_SOURCE_DIR R"(/archivers/rar/testdata')
import rar5_fixture as f
os.makedirs('DL')
os.makedirs('src')
open('src/NOTE.TXT', 'wb').write(b'a note\r\n' * 50)
good = f.archive([f.member('DOCS/README.TXT', b'read me\r\n' * 40), f.member('RUN.BAT', b'@echo hi\r\n')])
open('DL/GOOD.RAR', 'wb').write(good)
open('DL/BAD.RAR', 'wb').write(f.archive([f.member('A.TXT', b'fine\r\n'),
                                           f.member('B.TXT', b'damaged\r\n', crc=7)]))
open('DL/SUBDIRS.RAR', 'wb').write(open(')" KELVO_SOURCE_DIR
                       R"(/archivers/rar/testdata/rar5-subdirs.rar', 'rb').read())
with zipfile.ZipFile('DL/PLAIN.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('NOTE.TXT', 'a note\r\n' * 50)
subprocess.run(['arj', 'a', '-y', '../DL/PLAIN.ARJ', 'NOTE.TXT'], cwd='src', check=True,
               stdout=subprocess.DEVNULL)
)",
                       dir.path())
                .status,
            0);

  RunResult r = run_program({prefix + "/bin/kelvo", "-XFR"}, dir / "DL",
                            {"PATH=" + prefix + "/bin:/usr/bin:/bin"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(colour_sequence(12) +
                       "Kelvo: ERROR BAD.RAR was not fully unpacked, packed file kept\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("UNRAR: B.TXT (stored): CRC error"), std::string::npos) << r.err;
  EXPECT_EQ(list_tree(dir / "DL"), (std::vector<std::string>{"BAD.RAR",
                                                             "BAD/",
                                                             "BAD/A.TXT",
                                                             "GOOD/",
                                                             "GOOD/DOCS/",
                                                             "GOOD/DOCS/README.TXT",
                                                             "GOOD/RUN.BAT",
                                                             "PLAIN/",
                                                             "PLAIN/NOTE.TXT",
                                                             "SUBDIRS/",
                                                             "SUBDIRS/sub/",
                                                             "SUBDIRS/sub/dir1/",
                                                             "SUBDIRS/sub/dir1/file1.txt",
                                                             "SUBDIRS/sub/dir2/",
                                                             "SUBDIRS/sub/dir2/file2.txt",
                                                             "SUBDIRS/sub/empty/",
                                                             "SUBDIRS/sub/with space/",
                                                             "SUBDIRS/sub/with space/long fn.txt",
                                                             "SUBDIRS/sub/üȵĩöḋè/",
                                                             "SUBDIRS/sub/üȵĩöḋè/file.txt"}))
      << r.out;
  std::string readme;
  for (int i = 0; i < 40; ++i) readme += "read me\r\n";
  EXPECT_EQ(read_file(dir / "DL/GOOD/DOCS/README.TXT"), readme);
}
