#include "archivers/extract.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "archivers/formats.h"
#include "tests/support.h"

namespace {

struct Extraction {
  int status;
  std::string out;
  std::string err;
};

Extraction extract(const std::string& archive, const std::string& target,
                   std::vector<std::string> filespecs = {}, unsigned threads = 1,
                   std::optional<uint64_t> write_limit = std::nullopt) {
  ExtractJob job;
  job.program = "PKUNZIP";
  job.archive = archive;
  job.target = target;
  job.filespecs = std::move(filespecs);
  job.threads = threads;
  job.threaded_size = 0;
  job.write_limit = write_limit;
  TextOut out, err;
  int status = extract_archive(job, out, err);
  return {status, out.str(), err.str()};
}

// Builds archives in a temporary directory: from a source tree with Debian's zip and jlha,
// hostile ones with python.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_python(R"(
import os, random
os.makedirs('src/DOCS', exist_ok=True)
os.makedirs('src/sub/deeper', exist_ok=True)
open('src/a.txt', 'w').write('hello\r\n')
open('src/DOCS/readme.doc', 'w').write('read me\r\n' * 50)
open('src/DOCS/notes.txt', 'w').write('notes\r\n')
open('src/sub/deeper/x.dat', 'w').write('deep')
random.seed(7)
open('src/big.bin', 'wb').write(bytes(random.choice(b'abcdefgh\0\1') for _ in range(300000)))
)",
                         dir_.path())
                  .status,
              0);
  }

  std::string make_zip(const std::string& name, const std::string& options = "-q") {
    EXPECT_EQ(run_program({"zip", options, "-r", dir_ / name, "."}, dir_ / "src").status, 0);
    return dir_ / name;
  }
  std::string make_lzh(const std::string& name, const std::string& command) {
    RunResult r = run_program({"jlha", command, dir_ / name, "a.txt", "DOCS/readme.doc",
                               "DOCS/notes.txt", "sub/deeper/x.dat", "big.bin"},
                              dir_ / "src");
    EXPECT_EQ(r.status, 0) << r.err;
    return dir_ / name;
  }
  // A python expression giving the archive's bytes, with zipfile and LZH and ARC writers at hand.
  std::string make_with_python(const std::string& name, const std::string& bytes_expr) {
    std::string script =
        "import sys, zipfile, io, stat, struct\nsys.path.insert(0, '" KELVO_SOURCE_DIR
        "/archivers/lzh/testdata')\nfrom lzh_fixture_writer import *\n"
        "def zip_of(entries, method=zipfile.ZIP_STORED):\n"
        "    buf = io.BytesIO()\n"
        "    with zipfile.ZipFile(buf, 'w', method) as z:\n"
        "        for n, data, *mode in entries:\n"
        "            info = zipfile.ZipInfo(n)\n"
        "            info.compress_type = method\n"
        "            if mode:\n"
        "                info.create_system = 3\n"
        "                info.external_attr = mode[0] << 16\n"
        "            z.writestr(info, data)\n"
        "    return bytearray(buf.getvalue())\n"
        "def arc_of(entries):\n"
        "    out = b''\n"
        "    for n, data in entries:\n"
        "        out += (b'\\x1a\\x02' + n.ljust(13, b'\\0') +\n"
        "                struct.pack('<IHHHI', len(data), 0x2000, 0, crc16(data), len(data)) + "
        "data)\n"
        "    return out + b'\\x1a\\0'\n"
        "open('" +
        name + "', 'wb').write(" + bytes_expr + ")\n";
    RunResult r = run_python(script, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return dir_ / name;
  }
  void expect_same_as_source(const std::string& target) {
    std::vector<std::string> source = list_tree(dir_ / "src");
    EXPECT_EQ(list_tree(target), source);
    for (const std::string& entry : source) {
      if (entry.back() != '/') {
        EXPECT_EQ(read_file(target + "/" + entry), read_file(dir_ / ("src/" + entry))) << entry;
      }
    }
  }

  TempDir dir_;
};

// Every entry of a tree with its type, permissions, size and bytes, and its modification time
// where it is older than since (a time restored, not the time it was made).
std::vector<std::string> tree_state(const std::string& dir, time_t since) {
  std::vector<std::string> state;
  for (const std::string& entry : list_tree(dir)) {
    struct stat st = {};
    EXPECT_EQ(lstat((dir + "/" + entry).c_str(), &st), 0) << entry;
    std::string line = entry + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) +
                       " " + (st.st_mtime < since ? std::to_string(st.st_mtime) : "new");
    if (S_ISREG(st.st_mode)) {
      line += " " + std::to_string(std::hash<std::string>()(read_file(dir + "/" + entry)));
    }
    state.push_back(line);
  }
  return state;
}

TEST_F(ExtractTest, EveryZipAndLzhKindUnpacksByteForByte) {
  std::vector<std::string> archives = {
      make_zip("DEFLATE.ZIP"),      make_zip("STORED.ZIP", "-q0"), make_lzh("LEVEL0.LZH", "a0"),
      make_lzh("LEVEL1.LZH", "a1"), make_lzh("LH6.LZH", "ao6"),    make_lzh("LH7.LZH", "ao7"),
      make_lzh("LH0.LZH", "az"),
  };
  for (const std::string& archive : archives) {
    std::string target = archive + ".out";
    Extraction first = extract(archive, target);
    EXPECT_EQ(first.status, kExitOk) << archive << first.err;
    EXPECT_EQ(first.err, "");
    expect_same_as_source(target);
    Extraction again = extract(archive, target);
    EXPECT_EQ(again.status, kExitOk) << archive << again.err;
    EXPECT_EQ(again.out.find("  extracted"), std::string::npos) << again.out;
  }
}

TEST_F(ExtractTest, LinesPerMemberAndClosingLine) {
  std::string archive = make_lzh("T.LZH", "a2");
  std::string target = dir_ / "T";
  Extraction first = extract(archive, target);
  EXPECT_EQ(first.out,
            "  extracted  a.txt\n"
            "  extracted  DOCS/readme.doc\n"
            "  extracted  DOCS/notes.txt\n"
            "  extracted  sub/deeper/x.dat\n"
            "  extracted  big.bin\n" +
                archive + ": 5 extracted, 0 skipped, 0 failed\n");
  write_file(target + "/DOCS/notes.txt", "edited");
  Extraction again = extract(archive, target);
  EXPECT_EQ(again.status, kExitIncomplete);
  EXPECT_EQ(again.out,
            "  unchanged  a.txt\n"
            "  unchanged  DOCS/readme.doc\n"
            "  skipped    DOCS/notes.txt\n"
            "  unchanged  sub/deeper/x.dat\n"
            "  unchanged  big.bin\n" +
                archive + ": 4 extracted (4 already there), 1 skipped, 0 failed\n");
  EXPECT_EQ(again.err,
            "PKUNZIP: DOCS/notes.txt: a different file is already there; not overwritten\n");
  EXPECT_EQ(read_file(target + "/DOCS/notes.txt"), "edited");
}

// From a stored mode: the execute bits and group's and others' read; never setuid, and
// nothing the user cannot delete or replace afterwards.
TEST_F(ExtractTest, FilesAndDirectoriesGetTheHarmlessPartOfTheirModes) {
  std::string archive = make_with_python(
      "MODES.ZIP",
      "zip_of([('suid', b'#!/bin/sh\\n', stat.S_IFREG | 0o6755), ('ro.txt', b'r', stat.S_IFREG | "
      "0o444), ('rodir/', b'', stat.S_IFDIR | 0o555), ('rodir/f.txt', b'f', stat.S_IFREG | "
      "0o400), ('plain.txt', b'p')])");
  Extraction result = extract(archive, dir_ / "M");
  EXPECT_EQ(result.status, kExitOk) << result.err;
  mode_t mask = umask(0);
  umask(mask);
  struct Case {
    const char* path;
    mode_t mode;
  } cases[] = {
      {"suid", S_IFREG | (0755 & ~mask)},      {"ro.txt", S_IFREG | (0644 & ~mask)},
      {"rodir", S_IFDIR | (0755 & ~mask)},     {"rodir/f.txt", S_IFREG | (0600 & ~mask)},
      {"plain.txt", S_IFREG | (0600 & ~mask)},  // python's zipfile stores 0600
  };
  for (const Case& c : cases) {
    struct stat st;
    ASSERT_EQ(lstat((dir_ / ("M/" + std::string(c.path))).c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode, c.mode) << c.path;
  }
}

TEST_F(ExtractTest, LzhNamesKeepTheirStoredCase) {
  ASSERT_EQ(
      run_python("import os\nos.makedirs('case/SUB')\nopen('case/SUB/UP.TXT', 'w').write('a')\n"
                 "open('case/low.txt', 'w').write('b')\nopen('case/Mixed.Txt', 'w').write('c')\n",
                 dir_.path())
          .status,
      0);
  for (const char* level : {"a0", "a1", "a2"}) {
    std::string archive = dir_ / (std::string(level) + ".LZH");
    ASSERT_EQ(run_program({"jlha", level, archive, "SUB", "SUB/UP.TXT", "low.txt", "Mixed.Txt"},
                          dir_ / "case")
                  .status,
              0);
    Extraction result = extract(archive, archive + ".out");
    EXPECT_EQ(result.status, kExitOk) << result.err;
    EXPECT_EQ(list_tree(archive + ".out"),
              (std::vector<std::string>{"Mixed.Txt", "SUB/", "SUB/UP.TXT", "low.txt"}))
        << level;
  }
}

TEST_F(ExtractTest, FilespecsSelectByNameOrStoredPath) {
  std::string archive = make_zip("F.ZIP");
  struct Case {
    std::vector<std::string> filespecs;
    std::vector<std::string> tree;
    int status;
  } cases[] = {
      {{"*.DOC", "*.TXT"}, {"DOCS/", "DOCS/notes.txt", "DOCS/readme.doc", "a.txt"}, kExitOk},
      {{"docs\\*.*"}, {"DOCS/", "DOCS/notes.txt", "DOCS/readme.doc"}, kExitOk},
      {{"X.DA?"}, {"sub/", "sub/deeper/", "sub/deeper/x.dat"}, kExitOk},
      // Nothing asked for is there: not unpacked, so the unpacker keeps the packed file.
      {{"*.ZZZ", "*.YYY"}, {}, kExitIncomplete},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string target = dir_ / ("sel" + std::to_string(n++));
    Extraction result = extract(archive, target, c.filespecs);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(list_tree(target), c.tree) << c.filespecs[0];
  }
  Extraction none = extract(archive, dir_ / "none", {"*.ZZZ", "*.YYY"});
  EXPECT_EQ(none.err, "PKUNZIP: " + archive + ": no member matches *.ZZZ *.YYY\n");
}

// A root, a drive letter and ".." are dropped and the member written inside, said on its line.
TEST_F(ExtractTest, HostileArchivesWriteNothingOutsideTheTarget) {
  struct Case {
    const char* name;
    const char* bytes;
    int status;
    std::vector<std::string> tree;
    const char* out;  // the member lines
    const char* err;
  } cases[] = {
      {"NOTHING.ZIP",
       "zip_of([('../', b''), ('ok.txt', b'ok')])",
       kExitIncomplete,
       {"ok.txt"},
       "  skipped    ../\n  extracted  ok.txt\n",
       "PKUNZIP: ../: empty name refused\n"},
      {"LINK.ZIP",
       "zip_of([('link', '..', stat.S_IFLNK | 0o777), ('link/evil', b'x')])",
       kExitIncomplete,
       {"link/", "link/evil"},
       "  skipped    link\n  extracted  link/evil\n",
       "PKUNZIP: link: symbolic link member; links are never created\n"},
      {"DEVICES.ZIP",
       "zip_of([('chr', b'', stat.S_IFCHR | 0o644), ('blk', b'', stat.S_IFBLK | 0o644), "
       "('sock', b'', stat.S_IFSOCK | 0o644), ('ok.txt', b'ok', stat.S_IFREG | 0o644)])",
       kExitIncomplete,
       {"ok.txt"},
       "  skipped    chr\n  skipped    blk\n  skipped    sock\n  extracted  ok.txt\n",
       "PKUNZIP: chr: device, FIFO or socket member; only files and directories are made\n"
       "PKUNZIP: blk: device, FIFO or socket member; only files and directories are made\n"
       "PKUNZIP: sock: device, FIFO or socket member; only files and directories are made\n"},
      // Messages name members as their lines do: no terminal control from an archive.
      {"ESCAPE.ZIP",
       "zip_of([('d\\x1b[2J/', b''), ('d\\x1b[2J', b'x'), ('../\\x1b[2J', b'y')])",
       kExitIncomplete,
       {"\x1b[2J", "d\x1b[2J/"},
       "  extracted  d?[2J/\n  skipped    d?[2J\n  extracted  ../?[2J written as ?[2J\n",
       "PKUNZIP: d?[2J: d?[2J is a directory\n"},
      // The second name for EVIL finds the first one's file: not overwritten.
      {"HOSTILE.ARC",
       "arc_of([(b'..\\\\EVIL', b'x'), (b'/ABS', b'y'), (b'C:EVIL', b'z'), (b'OK.TXT', b'ok')])",
       // ARC's name field holds a name, not a path: its slashes are characters.
       kExitOk,
       {".._EVIL", "EVIL", "OK.TXT", "_ABS"},
       "  extracted  .._EVIL\n  extracted  _ABS\n  extracted  C:EVIL written as EVIL\n"
       "  extracted  OK.TXT\n",
       ""},
      {"DRIVE.LZH",
       "archive([('C:\\\\evil', b'x')])",
       kExitOk,
       {"evil"},
       "  extracted  C:/evil written as evil\n",
       ""},
      {"ABS.LZH",
       "archive([('/evil', b'x'), ('ok.txt', b'ok')])",
       kExitOk,
       {"evil", "ok.txt"},
       "  extracted  /evil written as evil\n  extracted  ok.txt\n",
       ""},
  };
  for (const Case& c : cases) {
    TempDir box;
    std::string archive = make_with_python(c.name, c.bytes);
    Extraction result = extract(archive, box / "in/target");
    EXPECT_EQ(result.status, c.status) << c.name << result.err;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.out.substr(0, result.out.rfind('\n', result.out.size() - 2) + 1), c.out)
        << c.name;
    std::vector<std::string> tree = {"in/", "in/target/"};
    for (const std::string& entry : c.tree) tree.push_back("in/target/" + entry);
    EXPECT_EQ(list_tree(box.path()), tree) << c.name;
  }
}

TEST_F(ExtractTest, DamagedDataLeavesNoPartialFile) {
  std::string deflated = "zip_of([('data.txt', b'hello world ' * 1000)], zipfile.ZIP_DEFLATED)";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    std::vector<std::string> tree;
    const char* err;
  } cases[] = {
      {"CRC.ZIP",
       "(lambda b: [b.__setitem__(b.find(b'PK\\x03\\x04') + 14, 0), "
       "b.__setitem__(b.find(b'PK\\x01\\x02') + 16, 0), b][-1])(" +
           deflated + ")",
       kExitIncomplete,
       {},
       "PKUNZIP: data.txt (deflated): CRC error (the data is damaged)\n"},
      {"CUT.ZIP",
       "(lambda b: b[:len(b) // 2])(" + deflated + ")",
       kExitUnreadable,
       {},
       "PKUNZIP: data.txt (deflated): the archive ends inside the member's data\n"},
      {"CRC.LZH",
       "archive([('a.txt', b'hello', 1234), ('b.txt', b'fine')])",
       kExitIncomplete,
       {"b.txt"},
       "PKUNZIP: a.txt (-lh0-): CRC error (the data is damaged)\n"},
      {"CUT.LZH",
       "archive([('a.txt', b'hello' * 100), ('b.txt', b'fine' * 100)])[:600]",
       kExitUnreadable,
       {"a.txt"},
       "PKUNZIP: b.txt (-lh0-): data ends early (42 of 400 bytes): truncated or corrupt\n"},
      {"WAVPACK.ZIP",
       "(lambda b: [b.__setitem__(b.find(b'PK\\x03\\x04') + 8, 97), "
       "b.__setitem__(b.find(b'PK\\x01\\x02') + 10, 97), b][-1])(zip_of([('a.txt', b'x')]))",
       kExitIncomplete,
       {},
       "PKUNZIP: a.txt (WavPack): method 97 (WavPack) is not read\n"},
      {"LH9.LZH",
       "member('a.txt', b'x', None, b'-lh9-') + member('b.txt', b'y') + b'\\0'",
       kExitIncomplete,
       {"b.txt"},
       "PKUNZIP: a.txt (-lh9-): method -lh9- is not read\n"},
  };
  for (const Case& c : cases) {
    std::string archive = make_with_python(c.name, c.bytes);
    std::string target = archive + ".out";
    Extraction result = extract(archive, target);
    EXPECT_EQ(result.status, c.status) << c.name << result.err;
    EXPECT_EQ(result.err.substr(0, std::string(c.err).size()), c.err) << c.name;
    EXPECT_EQ(list_tree(target), c.tree) << c.name;
  }
}

// Members decoded on several threads are written and reported exactly as on one: good ones and
// failing ones, into an empty target or over files already there, up to the write limit.
TEST_F(ExtractTest, SeveralThreadsGiveWhatOneGives) {
  std::string many = "[('m%02d.txt' % i, (b'member %d ' % i) * (i * 300 + 1)) for i in range(40)]";
  struct Case {
    std::string archive;
    std::optional<uint64_t> limit;
    int status;
    bool again;  // a second extraction over the first's files, one of them changed
  } cases[] = {
      {make_zip("SRC.ZIP"), std::nullopt, kExitOk, true},
      {make_lzh("SRC.LZH", "ao7"), std::nullopt, kExitOk, true},
      {make_with_python("MANY.ZIP", "zip_of(" + many + ", zipfile.ZIP_DEFLATED)"), 60000,
       kExitWriteLimit, false},
      {make_with_python("MANY.ZIP", "zip_of(" + many + ", zipfile.ZIP_DEFLATED)"), std::nullopt,
       kExitOk, true},
      // m13's CRC changed in the central directory.
      {make_with_python("CRC.ZIP",
                        "(lambda b: [b.__setitem__(b.rfind(b'm13.txt') - 30, "
                        "b[b.rfind(b'm13.txt') - 30] ^ 1), b][-1])(zip_of(" +
                            many + ", zipfile.ZIP_DEFLATED))"),
       std::nullopt, kExitIncomplete, false},
      {make_with_python("MIXED.LZH", "archive([(n, d) for n, d in " + many +
                                         "[:6]] + [('bad.txt', b'x' * 5000, 1234)] + "
                                         "[(n, d) for n, d in " +
                                         many + "[6:16]] + [('m99.txt', b'y', None, b'-lh9-')])"),
       std::nullopt, kExitIncomplete, false},
      {make_with_python("PLAIN.LZH", "archive([(n, d) for n, d in " + many + "[:16]])"), 100000,
       kExitWriteLimit, false},
      // Names met twice (equal data, other data, a file where a directory was made) and a
      // directory member, among more members than are written ahead at once.
      {make_with_python(
           "DUPS.ZIP",
           "zip_of(" + many +
               "[:12] + [('m03.txt', b'member 3 ' * 901), "
               "('m04.txt', b'other'), ('sub/x', b'x'), ('sub', b'file'), "
               "('dir/', b'')] + [('dir/n%03d' % i, b'%d' % i * i) for i in range(300)], "
               "zipfile.ZIP_DEFLATED)"),
       std::nullopt, kExitIncomplete, true},
      {make_with_python("S.ARC",
                        "arc_of([(b'A%02d.TXT' % i, b'arc %d ' % i * 900) for i in "
                        "range(30)])"),
       std::nullopt, kExitOk, false},
  };
  for (const Case& c : cases) {
    const std::string one = c.archive + ".1", several = c.archive + ".4";
    for (const std::string& target : {one, several}) {
      ASSERT_EQ(run_program({"rm", "-rf", target}).status, 0);
    }
    const time_t since = time(nullptr);
    Extraction first = extract(c.archive, one, {}, 1, c.limit);
    Extraction second = extract(c.archive, several, {}, 4, c.limit);
    EXPECT_EQ(first.status, c.status) << c.archive << first.err;
    EXPECT_EQ(second.status, first.status) << c.archive;
    EXPECT_EQ(second.out, first.out) << c.archive;
    EXPECT_EQ(second.err, first.err) << c.archive;
    EXPECT_EQ(tree_state(several, since), tree_state(one, since)) << c.archive;
    if (!c.again) continue;
    for (const std::string& target : {one, several}) {
      std::vector<std::string> files = list_tree(target);
      write_file(target + "/" + files.back(), "changed");
    }
    first = extract(c.archive, one, {}, 1, c.limit);
    second = extract(c.archive, several, {}, 4, c.limit);
    EXPECT_EQ(second.status, first.status) << c.archive;
    EXPECT_EQ(second.out, first.out) << c.archive;
    EXPECT_EQ(second.err, first.err) << c.archive;
    EXPECT_EQ(tree_state(several, since), tree_state(one, since)) << c.archive;
  }
}

// Files written ahead hold descriptors: where the process may open few, they leave the writer
// enough of its own, and every member is written as on one thread.
TEST_F(ExtractTest, FilesWrittenAheadLeaveTheWriterItsDescriptors) {
  std::string archive = make_with_python(
      "FEW.ZIP", "zip_of([('d%d/m%03d' % (i % 3, i), b'%d ' % i * i) for i in range(300)])");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit few = saved;
  few.rlim_cur = 48;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  Extraction one = extract(archive, archive + ".1", {}, 1);
  Extraction several = extract(archive, archive + ".4", {}, 4);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(one.status, kExitOk) << one.err;
  EXPECT_EQ(several.status, kExitOk) << several.err;
  EXPECT_EQ(several.out, one.out);
  EXPECT_EQ(tree_state(archive + ".4", 0), tree_state(archive + ".1", 0));
}

TEST_F(ExtractTest, ArchivesOfNoKindWeReadAndMissingOnes) {
  write_file(dir_ / "TEXT.ZIP", "just some text, not an archive");
  Extraction text = extract(dir_ / "TEXT.ZIP", dir_ / "T");
  EXPECT_EQ(text.status, kExitUnreadable);
  EXPECT_EQ(text.err, "PKUNZIP: " + dir_ / "TEXT.ZIP" + ": not an archive of a kind we read (" +
                          format_names() + ")\n");
  Extraction missing = extract(dir_ / "NONE.ZIP", dir_ / "T");
  EXPECT_EQ(missing.status, kExitUnreadable);
  EXPECT_EQ(missing.err, "PKUNZIP: cannot open the archive " + dir_ / "NONE.ZIP" +
                             ": No such file or directory\n");
}

// Only a regular file is an archive; opening a FIFO must not wait for a writer.
TEST_F(ExtractTest, FifosDevicesAndDirectoriesAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir_ / "PIPE.ZIP").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir_ / "DIR.ZIP").c_str(), 0755), 0);
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {
      {dir_ / "PIPE.ZIP", "is a FIFO (named pipe), not an archive file"},
      {"/dev/null", "is a device, not an archive file"},
      {dir_ / "DIR.ZIP", "Is a directory"},
  };
  for (const Case& c : cases) {
    Extraction result = extract(c.path, dir_ / "T");
    EXPECT_EQ(result.status, kExitUnreadable) << c.path;
    EXPECT_EQ(result.err, "PKUNZIP: cannot open the archive " + c.path + ": " + c.why + "\n");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(path_exists(dir_ / "T"));
}

TEST(MemberSelected, MatchesNameOrDosPathIgnoringCase) {
  struct Case {
    std::vector<std::string> filespecs;
    const char* path;
    bool selected;
  } cases[] = {
      {{}, "any/thing", true},
      {{"*.DOC"}, "docs/Readme.doc", true},
      {{"*.DOC"}, "readme.txt", false},
      {{"*.DOC", "*.TXT"}, "readme.txt", true},
      {{"DOCS\\*.*"}, "docs/readme.txt", true},
      {{"DOCS\\*.*"}, "other/readme.txt", false},
      {{"README"}, "docs/README", true},
      {{"*.*"}, "docs/", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(member_selected(c.filespecs, c.path), c.selected) << c.path;
  }
}

}  // namespace
