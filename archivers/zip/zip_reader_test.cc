// ZIP archives made in a fresh directory by Debian's zip, 7z and bsdtar, by Python's zipfile
// and, for what no tool writes, by a small writer of our own (testdata/zip_fixture_writer.py), read
// back through the ZIP reader and compared byte for byte with what they were made from.
#include "archivers/zip/zip_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "archivers/extract.h"
#include "archivers/kit/byte_source.h"
#include "archivers/test_data.h"
#include "tests/support.h"

namespace {

constexpr const char* kPasswordNeeded =
    "encrypted member: a password is needed; it is read from the environment variable "
    "KELVO_PASSWORD";
constexpr const char* kPasswordWrong =
    "the password is wrong for this encrypted member; the right one is read from the "
    "environment variable KELVO_PASSWORD";

// Data shown by its size and a hash, so that a difference reads in one line.
std::string digest(const std::string& data) {
  return std::to_string(data.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(data));
}

// The regular members' data by path, a leading "./" dropped as the writer drops it;
// directories and failures are looked at elsewhere.
std::map<std::string, std::string> files_of(const MemberListing& archive) {
  std::map<std::string, std::string> files;
  for (const ListedMember& m : archive.members) {
    std::string path = m.info.path.starts_with("./") ? m.info.path.substr(2) : m.info.path;
    if (!m.info.is_directory) files[path] = digest(m.data);
  }
  return files;
}

class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KELVO_PASSWORD");
    ASSERT_EQ(run_python(R"(
import os, random
os.makedirs('src/dir', exist_ok=True)
open('src/a.txt', 'wb').write(b'hello\r\n')
open('src/empty', 'wb').write(b'')
open('src/dir/text.txt', 'wb').write(b''.join(b'line %d of the text\r\n' % i for i in range(5000)))
random.seed(7)
open('src/big.bin', 'wb').write(bytes(random.choice(b'abcdefgh\0\1') for _ in range(300000)))
)",
                         dir_.path())
                  .status,
              0);
    source_files_ = {{"a.txt", digest("hello\r\n")},
                     {"empty", digest("")},
                     {"dir/text.txt", digest(read_file(dir_ / "src/dir/text.txt"))},
                     {"big.bin", digest(read_file(dir_ / "src/big.bin"))}};
  }
  void TearDown() override { unsetenv("KELVO_PASSWORD"); }

  // Runs a tool in src/; the archive is NAME in the test's directory.
  std::string make_with(const std::string& name, std::vector<std::string> argv) {
    for (std::string& word : argv) {
      size_t at = word.find('@');
      if (at != std::string::npos) word.replace(at, 1, dir_ / name);
    }
    RunResult r = run_program(argv, dir_ / "src");
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return dir_ / name;
  }
  // Writes NAME from a python expression with zipfile and the fixture writer (as z) at hand.
  std::string make_with_python(const std::string& name, const std::string& bytes_expr) {
    std::string script =
        "import sys, io, os, zipfile, zlib, lzma, struct, subprocess\n"
        "sys.path.insert(0, '" KELVO_SOURCE_DIR
        "/archivers/zip/testdata')\nimport zip_fixture_writer as z\n"
        "def files():\n"
        "    for n in ['a.txt', 'empty', 'dir/text.txt', 'big.bin']:\n"
        "        yield n, open('src/' + n, 'rb').read()\n"
        "class Unseekable:\n"
        "    def __init__(self, buf):\n"
        "        self.write, self.flush = buf.write, buf.flush\n"
        "def python_zip(method, stream=False, members=None):\n"
        "    buf = io.BytesIO()\n"
        "    with zipfile.ZipFile(Unseekable(buf) if stream else buf, 'w',\n"
        "                         method) as zf:\n"
        "        for n, d in members or files():\n"
        "            zf.writestr(n, d)\n"
        "    return buf.getvalue()\n"
        "open('" +
        name + "', 'wb').write(" + bytes_expr + ")\n";
    RunResult r = run_python(script, dir_.path());
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return dir_ / name;
  }
  void expect_source_files(const std::string& archive_path) {
    MemberListing archive = list_archive_file(zip_format, archive_path);
    EXPECT_EQ(archive.end_error, "") << archive_path;
    for (const ListedMember& m : archive.members) {
      EXPECT_TRUE(m.ok) << archive_path << ": " << m.info.path << ": " << m.error;
      EXPECT_NE(m.info.path, "./") << archive_path;
    }
    EXPECT_EQ(files_of(archive), source_files_) << archive_path;
  }

  TempDir dir_;
  std::map<std::string, std::string> source_files_;
};

TEST_F(ZipReaderTest, EveryWriterAndMethodReadsByteForByte) {
  std::vector<std::string> archives = {
      make_with("DEFLATE.ZIP", {"zip", "-q", "-r", "@", "."}),
      make_with("STORED.ZIP", {"zip", "-q", "-0", "-r", "@", "."}),
      make_with("ZIP64.ZIP", {"zip", "-q", "-fz", "-r", "@", "."}),
      make_with("STREAMED.ZIP", {"sh", "-c", "zip -q -r - . | cat > @"}),
      make_with("7ZDEFL.ZIP", {"7z", "a", "-bd", "-tzip", "-mm=Deflate", "@", "."}),
      make_with("DEFL64.ZIP", {"7z", "a", "-bd", "-tzip", "-mm=Deflate64", "@", "."}),
      make_with("7ZLZMA.ZIP", {"7z", "a", "-bd", "-tzip", "-mm=LZMA", "@", "."}),
      make_with("7ZBZIP2.ZIP", {"7z", "a", "-bd", "-tzip", "-mm=BZip2", "@", "."}),
      make_with("BSDTAR.ZIP", {"bsdtar", "-cf", "@", "--format", "zip", "."}),
      make_with_python("PYLZMA.ZIP", "python_zip(zipfile.ZIP_LZMA)"),
      make_with_python("PYBZIP2.ZIP", "python_zip(zipfile.ZIP_BZIP2)"),
      make_with_python("PYSTREAM.ZIP", "python_zip(zipfile.ZIP_DEFLATED, True)"),
      make_with_python("XZ.ZIP",
                       "z.archive([z.member(n, d, 95, lzma.compress(d)) for n, d in files()])"),
      make_with_python("ZSTD.ZIP",
                       "z.archive([z.member(n, d, 93, subprocess.run(['zstd', '-c'], input=d, "
                       "capture_output=True).stdout) for n, d in files()])"),
      // Two xz streams and two zstd frames in one member each.
      make_with_python("XZ2.ZIP",
                       "z.archive([z.member(n, d, 95, lzma.compress(d[:len(d) // 2]) + "
                       "lzma.compress(d[len(d) // 2:])) for n, d in files()])"),
      make_with_python("ZSTD2.ZIP",
                       "z.archive([z.member(n, d, 93, b''.join(subprocess.run(['zstd', '-c'], "
                       "input=half, capture_output=True).stdout for half in (d[:len(d) // 2], "
                       "d[len(d) // 2:]))) for n, d in files()])"),
  };
  for (const std::string& archive : archives) expect_source_files(archive);
}

TEST_F(ZipReaderTest, Deflate64ReadsOnPastItsWindow) {
  // More than the 64 KB of history and the new bytes the inflater's window holds, with matches
  // reaching back across each move of the window.
  ASSERT_EQ(run_python(R"(
import random
random.seed(3)
words = [b'archive', b'window', b'deflate64', b'member', b'1994', b'BBS']
open('src/long.bin', 'wb').write(b' '.join(random.choice(words) + b'%d' % random.randrange(900)
                                           for _ in range(160000)))
)",
                       dir_.path())
                .status,
            0);
  std::string path =
      make_with("LONG64.ZIP", {"7z", "a", "-bd", "-tzip", "-mm=Deflate64", "@", "long.bin"});
  MemberListing archive = list_archive_file(zip_format, path);
  ASSERT_EQ(archive.members.size(), 1u);
  EXPECT_TRUE(archive.members[0].ok) << archive.members[0].error;
  EXPECT_EQ(digest(archive.members[0].data), digest(read_file(dir_ / "src/long.bin")));
}

TEST_F(ZipReaderTest, Deflate64LongMatchesAndFarDistances) {
  // Length code 285 with its 16 extra bits, distance code 30; 7-Zip writes neither.
  std::string path = make_with_python(
      "D64.ZIP",
      "(lambda lit: z.archive([z.member('d.bin', lit + lit[:3000], 9, "
      "z.deflate64_fixed(lit, 3000, 33000))]))(bytes((i * 7919 >> 3) & 255 for i in "
      "range(33000)))");
  MemberListing archive = list_archive_file(zip_format, path);
  ASSERT_EQ(archive.members.size(), 1u);
  EXPECT_TRUE(archive.members[0].ok) << archive.members[0].error;
  std::string literals;
  for (int i = 0; i < 33000; ++i) literals += static_cast<char>((i * 7919 >> 3) & 255);
  EXPECT_EQ(digest(archive.members[0].data), digest(literals + literals.substr(0, 3000)));
}

// PPMd variant I as 7z writes it, at orders and model sizes from the smallest up, restarting
// or cutting off its model when 1 MB runs out (text of many words fills it within 300 KB).
TEST_F(ZipReaderTest, PpmdAtEveryOrderModelSizeAndRestoration) {
  ASSERT_EQ(run_python(R"(
import random
random.seed(11)
syl = ['ka', 'lo', 'mi', 'zu', 're', 'tan', 'bor', 'qui', 'sel', 'dar', 'vo', 'nex', 'pli']
words = (''.join(random.choice(syl) for _ in range(random.randint(1, 4))) for _ in range(90000))
open('src/words.txt', 'w').write(' '.join(w + ('\n' if random.random() < 0.05 else '')
                                          for w in words))
)",
                       dir_.path())
                .status,
            0);
  source_files_["words.txt"] = digest(read_file(dir_ / "src/words.txt"));
  const std::vector<std::vector<std::string>> options = {
      {"-mo=2", "-mmem=1m"},           {"-mo=6", "-mmem=16m"},
      {"-mo=8", "-mmem=1m", "-ma=0"},  {"-mo=12", "-mmem=1m", "-ma=1"},
      {"-mo=16", "-mmem=1m", "-ma=1"}, {"-mo=16", "-mmem=2m", "-ma=0"},
  };
  int n = 0;
  for (const std::vector<std::string>& extra : options) {
    std::vector<std::string> argv = {"7z", "a", "-bd", "-tzip", "-mm=PPMd"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"@", "."});
    expect_source_files(make_with("PPMD" + std::to_string(n++) + ".ZIP", argv));
  }
}

// The parameter word refused where it names what no encoder writes, and damaged data failing
// its member alone.
TEST_F(ZipReaderTest, PpmdRefusalsAndDamage) {
  const std::string path = make_with(
      "PPMD.ZIP", {"7z", "a", "-bd", "-tzip", "-mm=PPMd", "-mo=6", "@", "big.bin", "dir/text.txt"});
  struct Case {
    const char* name;
    // The bytes from start to end of the first member's data replaced by replacement.
    int start;
    int end;
    const char* replacement;
    const char* error;  // the first member's; empty where only its CRC can tell
  };
  const Case cases[] = {
      {"ORDER1.ZIP", 0, 2, "struct.pack('<H', 0x0000)",
       "the PPMd model's order 1 is not one of 2 to 16"},
      {"FREEZE.ZIP", 0, 2, "struct.pack('<H', 0x2005)",
       "the PPMd restoration method 2 is not read"},
      {"NOISE.ZIP", 40, 200, "bytes(range(160))", ""},
      {"SHORT.ZIP", 2, 10, "bytes([255] * 8)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged =
        make_with_python(c.name, "(lambda d: (lambda p: d[:p + " + std::to_string(c.start) +
                                     "] + " + c.replacement + " + d[p + " + std::to_string(c.end) +
                                     ":])(30 + sum(struct.unpack('<HH', d[26:30]))))(open('" +
                                     path + "', 'rb').read())");
    MemberListing archive = list_archive_file(zip_format, damaged);
    ASSERT_EQ(archive.members.size(), 2u);
    EXPECT_FALSE(archive.members[0].ok);
    if (*c.error != '\0') {
      EXPECT_EQ(archive.members[0].error, c.error);
    }
    EXPECT_TRUE(archive.members[1].ok) << archive.members[1].error;
    EXPECT_TRUE(archive.members[1].data == read_file(dir_ / "src/dir/text.txt"));
  }
  // A member cut short that claims a gigabyte ends where its bytes do, not a gigabyte on.
  std::string cut = make_with_python(
      "CUT.ZIP",
      "(lambda d: z.archive([z.member('cut', b'x', 98, d[37:337], size=1 << 30)]))(open('" + path +
          "', 'rb').read())");
  MemberListing archive = list_archive_file(zip_format, cut);
  ASSERT_EQ(archive.members.size(), 1u);
  EXPECT_EQ(archive.members[0].error, "the PPMd data ends early");
  EXPECT_LT(archive.members[0].data.size(), 100000u);
}

TEST_F(ZipReaderTest, DataInFrontAndBehindIsPassedOver) {
  std::string plain = make_with("PLAIN.ZIP", {"zip", "-q", "-r", "@", "."});
  std::string stub = "MZ" + std::string(5000, 'x');
  write_file(dir_ / "SFX.ZIP", stub + read_file(plain));
  write_file(dir_ / "PADDED.ZIP", read_file(plain) + std::string(3000, '\0'));
  write_file(dir_ / "BOTH.ZIP", stub + read_file(plain) + "trailing bytes");
  // zip -A corrects the offsets of a self-extracting archive: nothing to shift then.
  write_file(dir_ / "FIXED.ZIP", stub + read_file(plain));
  ASSERT_EQ(run_program({"zip", "-q", "-A", dir_ / "FIXED.ZIP"}).status, 0);
  for (const char* name : {"SFX.ZIP", "PADDED.ZIP", "BOTH.ZIP", "FIXED.ZIP"}) {
    expect_source_files(dir_ / name);
    std::string err;
    std::unique_ptr<FileSource> source = FileSource::open(dir_ / name, &err);
    ASSERT_TRUE(source);
    EXPECT_TRUE(zip_format.found_inside(*source)) << name;
  }
  // What looks further in finds no ZIP in a file that holds none.
  write_file(dir_ / "TEXT", std::string(100000, 'P'));
  std::string err;
  std::unique_ptr<FileSource> text = FileSource::open(dir_ / "TEXT", &err);
  ASSERT_TRUE(text);
  EXPECT_FALSE(zip_format.found_inside(*text));
}

TEST_F(ZipReaderTest, Signatures) {
  struct Case {
    std::string head;
    bool zip;
  } cases[] = {
      {std::string("PK\3\4", 4), true},
      {std::string("PK\5\6", 4), true},
      {std::string("PK\7\x08", 4), true},
      {"PK00PK", true},
      {std::string("PK\1\2", 4), false},
      {"PK", false},
      {"MZ\x90", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zip_format.matches(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()),
              c.zip)
        << c.head;
  }
}

TEST_F(ZipReaderTest, Passwords) {
  std::string traditional = make_with("ZIPP.ZIP", {"zip", "-q", "-P", "secret", "-r", "@", "."});
  // Written to a pipe, each member has a data descriptor: the header's check byte is then the
  // DOS time's.
  std::string streamed =
      make_with("ZIPPSTREAM.ZIP", {"sh", "-c", "zip -q -P secret -r - . | cat > @"});
  std::string zipcrypto = make_with(
      "7ZCRYPTO.ZIP", {"7z", "a", "-bd", "-tzip", "-psecret", "-mem=ZipCrypto", "@", "."});
  std::string aes256 =
      make_with("AES256.ZIP", {"7z", "a", "-bd", "-tzip", "-psecret", "-mem=AES256", "@", "."});
  std::string aes192 =
      make_with("AES192.ZIP", {"7z", "a", "-bd", "-tzip", "-psecret", "-mem=AES192", "@", "."});
  std::string aes128 =
      make_with("AES128.ZIP", {"7z", "a", "-bd", "-tzip", "-psecret", "-mem=AES128", "@", "."});
  // 7-Zip writes AE-2, whose CRC is left out; AE-1 keeps it, and it is checked.
  std::string ae1 = make_with_python(
      "AE1.ZIP", "z.as_ae1(open('AES256.ZIP', 'rb').read(), {n: d for n, d in files()})");
  std::string ae1_bad_crc = make_with_python(
      "AE1CRC.ZIP", "z.as_ae1(open('AES256.ZIP', 'rb').read(), {**dict(files()), 'a.txt': b'x'})");
  for (const std::string& archive :
       {traditional, streamed, zipcrypto, aes256, aes192, aes128, ae1}) {
    unsetenv("KELVO_PASSWORD");
    MemberListing none = list_archive_file(zip_format, archive);
    EXPECT_EQ(none.end_error, "");
    for (const ListedMember& m : none.members) {
      // An empty member holds nothing to protect: zip stores it unencrypted.
      if (m.info.is_directory || (m.info.path == "empty" && m.ok)) continue;
      EXPECT_EQ(m.error, kPasswordNeeded) << archive << ": " << m.info.path;
    }
    setenv("KELVO_PASSWORD", "secret", 1);
    expect_source_files(archive);
  }
  std::map<std::string, std::string> errors;
  for (const ListedMember& m : list_archive_file(zip_format, ae1_bad_crc).members)
    errors[m.info.path] = m.error;
  EXPECT_EQ(errors["a.txt"], "CRC error (the data is damaged)");
  EXPECT_EQ(errors["dir/text.txt"], "");
  // A wrong password: the AES verifier tells at once; so does the traditional header's check
  // byte, here made the same on every run.
  setenv("KELVO_PASSWORD", "wrong", 1);
  for (const std::string& archive : {aes256, aes192, aes128}) {
    for (const ListedMember& m : list_archive_file(zip_format, archive).members) {
      if (!m.info.is_directory && m.info.path != "empty") {
        EXPECT_EQ(m.error, kPasswordWrong) << archive << ": " << m.info.path;
      }
    }
  }
  std::string fixed = make_with_python(
      "FIXED.ZIP",
      "z.archive([z.member('s.txt', b'secret text', 0, z.encrypted(b'secret text', 'secret', "
      "zlib.crc32(b'secret text') >> 24), flags=1), "
      "z.member('t.txt', b'streamed', 0, z.encrypted(b'streamed', 'secret', 0x60), flags=9), "
      "z.member('c.txt', b'text', 0, z.encrypted(b'text', 'secret', zlib.crc32(b'text') >> 24), "
      "flags=1, crc=zlib.crc32(b'text') ^ 1)])");
  MemberListing wrong = list_archive_file(zip_format, fixed);
  ASSERT_EQ(wrong.members.size(), 3u);
  EXPECT_EQ(wrong.members[0].error, kPasswordWrong);
  EXPECT_EQ(wrong.members[1].error, kPasswordWrong);
  setenv("KELVO_PASSWORD", "secret", 1);
  MemberListing right = list_archive_file(zip_format, fixed);
  ASSERT_EQ(right.members.size(), 3u);
  EXPECT_TRUE(right.members[0].ok) << right.members[0].error;
  EXPECT_EQ(right.members[0].data, "secret text");
  // With a data descriptor the check byte is the DOS time's high byte.
  EXPECT_TRUE(right.members[1].ok) << right.members[1].error;
  EXPECT_EQ(right.members[1].data, "streamed");
  // A header that passes its check and data that fail theirs: the password may be wrong.
  EXPECT_EQ(right.members[2].error, "CRC error (the data is damaged); or the password is wrong");
}

// Members that fail alone, archives whose directory is missing or damaged, and headers that
// disagree: each case's members as path, data and error.
TEST_F(ZipReaderTest, DamageAndDisagreement) {
  struct Expected {
    std::string path;
    std::string data;
    std::string error;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Expected> members;
    std::string end_error;
  } cases[] = {
      {"EXTRA.ZIP",
       "z.archive([z.member('a.txt', b'local extra differs', local_extra=z.extra(0x5455, "
       "b'\\1' * 13) + z.extra(0x0001, b'\\xff' * 16)), z.member('b.txt', b'b')])",
       {{"a.txt", "local extra differs", ""}, {"b.txt", "b", ""}},
       ""},
      {"METHODS.ZIP",
       "z.archive([z.member('p.txt', b'x', 97), z.member('u.txt', b'x', 77), "
       "z.member('ok.txt', b'fine')])",
       {{"p.txt", "", "method 97 (WavPack) is not read"},
        {"u.txt", "", "method 77 is not read"},
        {"ok.txt", "fine", ""}},
       ""},
      {"EMPTY.ZIP",
       "z.archive([z.member('./', b''), z.member('lzma', b'', 14, b''), "
       "z.member('odd', b'', 98, b'')])",
       {{"lzma", "", ""}, {"odd", "", ""}},
       ""},
      {"CLIPPED.ZIP",
       "z.archive([z.member('c.txt', b'hello', 8, zlib.compress(b'hello world')[2:-4], "
       "size=5)])",
       {{"c.txt", "hello", ""}},
       ""},
      {"CRC.ZIP",
       "z.archive([z.member('bad.txt', b'hello', crc=0x12345678), z.member('b.txt', b'b')])",
       {{"bad.txt", "hello", "CRC error (the data is damaged)"}, {"b.txt", "b", ""}},
       ""},
      {"INFLATE.ZIP",
       "z.archive([z.member('bad.txt', b'x' * 100, 8, b'\\xff' * 20), z.member('b.txt', b'b')])",
       {{"bad.txt", "", "the deflated data is damaged: invalid block type"}, {"b.txt", "b", ""}},
       ""},
      {"OFFSET.ZIP",
       "(lambda b: b[:b.find(b'PK\\1\\2') + 42] + struct.pack('<I', 2) + b[b.find(b'PK\\1\\2') "
       "+ 46:])(z.archive([z.member('a.txt', b'a'), z.member('b.txt', b'b')]))",
       {{"a.txt", "a", ""}, {"b.txt", "b", ""}},
       ""},
      {"NODIR.ZIP",
       "z.archive([z.member('a.txt', b'a'), z.member('b.txt', b'bb')], directory=False)",
       {{"a.txt", "a", ""}, {"b.txt", "bb", ""}},
       "the archive is cut short: its central directory is missing"},
      {"HUGE.ZIP",
       "(lambda b: b[:18] + b'\\xff' * 4 + b[22:])(z.archive([z.member('a.txt', b'a', "
       "local_extra=z.extra(1, struct.pack('<QQ', 1, 2 ** 64 - 40)))], directory=False))",
       {{"a.txt", "a", ""}},
       "the archive is cut short: its central directory is missing"},
      {"BADDIR.ZIP",
       "(lambda b: b.replace(b'PK\\1\\2', b'PK\\1\\3', 2).replace(b'PK\\1\\3', b'PK\\1\\2', 1))"
       "(z.archive([z.member('a.txt', b'a'), z.member('b.txt', b'bb')]))",
       {{"a.txt", "a", ""}, {"b.txt", "bb", ""}},
       ""},
      // Streamed members without a central directory: a descriptor without its signature is
      // known by the header after it.
      {"NOSIGDESC.ZIP",
       "(lambda local, data: local(b'a.txt') + data[0] + struct.pack('<III', "
       "zlib.crc32(data[0]), 5, 5) + local(b'b.txt') + data[1] + struct.pack('<4sIII', "
       "b'PK\\x07\\x08', zlib.crc32(data[1]), 6, 6))(lambda n: struct.pack('<4sHHHHHIIIHH', "
       "b'PK\\3\\4', 20, 8, 0, 0x6000, 0x5A21, 0, 0, 0, len(n), 0) + n, "
       "[b'first', b'second'])",
       {{"a.txt", "first", ""}, {"b.txt", "second", ""}},
       "the archive is cut short: its central directory is missing"},
      {"CUTSTREAM.ZIP",
       "(lambda b: b[:b.find(b'PK\\1\\2')])(python_zip(zipfile.ZIP_STORED, True, "
       "[('s.txt', b'PK\\3\\4 inside the data')]))",
       {{"s.txt", "PK\3\4 inside the data", ""}},
       "the archive is cut short: its central directory is missing"},
  };
  for (const Case& c : cases) {
    MemberListing archive = list_archive_file(zip_format, make_with_python(c.name, c.bytes));
    EXPECT_EQ(archive.end_error, c.end_error) << c.name;
    ASSERT_EQ(archive.members.size(), c.members.size()) << c.name;
    for (size_t i = 0; i < c.members.size(); ++i) {
      const ListedMember& m = archive.members[i];
      EXPECT_EQ(m.info.path, c.members[i].path) << c.name;
      EXPECT_EQ(m.error, c.members[i].error) << c.name << ": " << m.info.path;
      EXPECT_EQ(m.ok, c.members[i].error.empty()) << c.name << ": " << m.info.path;
      if (c.members[i].error.empty()) {
        EXPECT_EQ(m.data, c.members[i].data) << c.name;
      }
    }
  }
}

TEST_F(ZipReaderTest, NamesModesAndTimes) {
  std::string path = make_with_python(
      "NAMES.ZIP",
      "z.archive(["
      "z.member('caf\\u00e9.txt', b'1', flags=0x800),"
      "z.member(b'\\x81ber.txt', b'2'),"
      "z.member(b'raw\\xe9', b'3', host=3, central_extra=z.unicode_path(b'raw\\xe9', "
      "'r\\u00e9sum\\u00e9')),"
      "z.member(b'stale\\xe9', b'4', host=3, central_extra=z.unicode_path(b'other', 'new')),"
      "z.member('run.sh', b'5', host=3, external=0o100755 << 16, central_extra=z.extra(0x5455, "
      "struct.pack('<Bi', 1, 1234567890))),"
      "z.member('nt.txt', b'6', host=11, central_extra=z.extra(0x000a, struct.pack('<IHHQQQ', 0, "
      "1, 24, (1600000000 + 11644473600) * 10000000, 0, 0))),"
      "z.member('link', b'target', host=3, external=0o120777 << 16),"
      "z.member('dosdir', b'', external=0x10),"
      "z.member('d/', b''),"
      "])");
  MemberListing archive = list_archive_file(zip_format, path);
  ASSERT_EQ(archive.members.size(), 9u);
  const std::vector<ListedMember>& m = archive.members;
  EXPECT_EQ(m[0].info.path, "café.txt");
  EXPECT_EQ(m[1].info.path, "über.txt");  // code page 437 from an MS-DOS archive
  EXPECT_EQ(m[2].info.path, "résumé");
  EXPECT_EQ(m[3].info.path, "stale\xe9");  // the Unicode path of another name is not used
  EXPECT_TRUE(m[4].info.has_unix_mode);
  EXPECT_EQ(m[4].info.unix_mode, 0100755u);
  EXPECT_TRUE(m[4].info.has_unix_time);
  EXPECT_EQ(m[4].info.unix_time, 1234567890);
  EXPECT_EQ(m[4].info.dos_time, 0x6000);
  EXPECT_EQ(m[4].info.dos_date, 0x5A21);
  EXPECT_TRUE(m[4].info.has_time);
  EXPECT_FALSE(m[0].info.has_unix_mode);
  EXPECT_FALSE(m[0].info.has_unix_time);
  EXPECT_TRUE(m[5].info.has_unix_time);
  EXPECT_EQ(m[5].info.unix_time, 1600000000);
  EXPECT_TRUE(m[6].info.is_symlink);
  EXPECT_TRUE(m[7].info.is_directory);
  EXPECT_TRUE(m[8].info.is_directory);
  for (const ListedMember& member : m) EXPECT_TRUE(member.ok) << member.info.path << member.error;

  // What Debian's zip stores of a file: its mode and exact time.
  write_file(dir_ / "src/a.txt", "x", std::filesystem::perms(0755));
  ASSERT_EQ(run_program({"touch", "-d", "@1500000000", dir_ / "src/a.txt"}).status, 0);
  MemberListing zipped =
      list_archive_file(zip_format, make_with("MODE.ZIP", {"zip", "-q", "@", "a.txt"}));
  ASSERT_EQ(zipped.members.size(), 1u);
  EXPECT_TRUE(zipped.members[0].info.has_unix_mode);
  EXPECT_EQ(zipped.members[0].info.unix_mode, 0100755u);
  EXPECT_TRUE(zipped.members[0].info.has_unix_time);
  EXPECT_EQ(zipped.members[0].info.unix_time, 1500000000);
}

// Runs a shell pipeline in src/; the archive it makes is NAME in the test's directory.
std::string make_with_pipe(const TempDir& dir, const std::string& name,
                           const std::string& pipeline) {
  RunResult r = run_program({"sh", "-c", pipeline + " > " + (dir / name)}, dir / "src");
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  return dir / name;
}

ExtractJob extraction(const std::string& archive, const std::string& target) {
  ExtractJob job;
  job.program = "PKUNZIP";
  job.archive = archive;
  job.target = target;
  return job;
}

// zip stores what it reads from a pipe under the pipe's mode: a FIFO that holds data. It is
// written as a file, as unzip writes it, and the change is said once. A FIFO without data
// stays a FIFO, which is never made.
TEST_F(ZipReaderTest, AFifoThatHoldsDataIsAFile) {
  const std::string path = make_with_pipe(dir_, "FIFO.ZIP", "cat dir/text.txt | zip -q -fz - -");
  MemberListing archive = list_archive_file(zip_format, path);
  ASSERT_EQ(archive.members.size(), 1u);
  const ListedMember& m = archive.members[0];
  EXPECT_EQ(m.info.path, "-");
  EXPECT_FALSE(m.info.is_special);
  EXPECT_EQ(m.info.unix_mode & S_IFMT, static_cast<uint32_t>(S_IFREG));
  EXPECT_EQ(m.info.unix_mode & 07777, 0600u);
  EXPECT_EQ(m.info.note, "stored as a FIFO that holds data; it is written as a regular file");
  EXPECT_TRUE(m.ok) << m.error;

  TextOut out, err;
  EXPECT_EQ(extract_archive(extraction(path, dir_ / "T"), out, err), kExitOk) << err.str();
  EXPECT_EQ(err.str(),
            "PKUNZIP: -: stored as a FIFO that holds data; it is written as a regular file\n");
  ASSERT_EQ(run_program({"unzip", "-q", "-d", dir_ / "U", path}).status, 0);
  EXPECT_TRUE(read_file(dir_ / "T/-") == read_file(dir_ / "U/-"));
  EXPECT_TRUE(read_file(dir_ / "T/-") == read_file(dir_ / "src/dir/text.txt"));

  MemberListing empty = list_archive_file(
      zip_format, make_with_python("EMPTYFIFO.ZIP",
                                   "z.archive([z.member('p', b'', host=3, external=0o10644 "
                                   "<< 16)])"));
  ASSERT_EQ(empty.members.size(), 1u);
  EXPECT_TRUE(empty.members[0].info.is_special);
  EXPECT_EQ(empty.members[0].info.note, "");
}

// zip 3.0 streaming with -fz gives its end record a directory offset that leads nowhere, and
// unzip, 7z and bsdtar give up. The local headers, scanned, agree with the directory in every
// name, size and CRC: the members are read from there, and that is said once.
TEST_F(ZipReaderTest, AStreamedZip64WithWrongOffsetsIsReadFromItsLocalHeaders) {
  const std::string path = make_with_pipe(dir_, "STREAM.ZIP", "zip -q -r -fz - . | cat");
  EXPECT_NE(run_program({"unzip", "-tq", path}).status, 0);
  expect_source_files(path);
  TextOut out, err;
  EXPECT_EQ(extract_archive(extraction(path, dir_ / "T"), out, err), kExitOk) << err.str();
  EXPECT_EQ(err.str(), "PKUNZIP: " + path +
                           ": the central directory's offsets lead to no member headers; its "
                           "members were read where their local headers are, which agree with it "
                           "in every name, size and CRC\n");
  EXPECT_TRUE(read_file(dir_ / "T/big.bin") == read_file(dir_ / "src/big.bin"));

  // A scan that disagrees with the directory (here a CRC) is no ground to read from: the
  // members fail where the directory puts them.
  std::string bytes = read_file(path);
  const size_t central = bytes.find("PK\1\2");
  bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 1);
  write_file(dir_ / "OTHER.ZIP", bytes);
  MemberListing other = list_archive_file(zip_format, dir_ / "OTHER.ZIP");
  ASSERT_FALSE(other.members.empty());
  for (const ListedMember& m : other.members) {
    if (!m.info.is_directory && m.info.size > 0) {
      EXPECT_FALSE(m.ok) << m.info.path;
    }
  }
}

// A central directory that lies about its members is refused: entries whose data overlap (the
// zip bomb of overlapping files, in the directory's order or not), an end record whose count
// disagrees. A local header with another name than its entry fails that member. Writers
// without ZIP64 that count past 65535 keep the count's low bits: that is no disagreement.
TEST_F(ZipReaderTest, DirectoriesThatLieAreRefused) {
  const std::string overlap =
      "its members' data overlap, as in a zip bomb: more than one entry of the central directory "
      "stands for the same bytes";
  struct Case {
    const char* name;
    std::string bytes;
    std::string refusal;  // empty: the archive opens
  } cases[] = {
      // Three entries on the data of one.
      {"SHARED.ZIP",
       "(lambda b: (lambda cd, end: b[:cd] + (b[cd:end] * 3) + struct.pack('<4sHHHHIIH', "
       "b'PK\\5\\6', 0, 0, 3, 3, (end - cd) * 3, cd, 0))(b.find(b'PK\\1\\2'), "
       "b.find(b'PK\\5\\6')))(z.archive([z.member('a.txt', b'x' * 1000, 8, zlib.compress(b'x' * "
       "1000)[2:-4])]))",
       overlap},
      // The second member's header and data inside the first's stored data.
      {"QUOTED.ZIP",
       "(lambda inner: (lambda outer: outer[:outer.find(b'PK\\1\\2')] + struct.pack("
       "'<4sBBHHHHHIIIHHHHHII', b'PK\\1\\2', 20, 0, 20, 0, 0, 0x6000, 0x5A21, "
       "zlib.crc32(b'quoted'),"
       " 6, 6, 5, 0, 0, 0, 0, 0, 35) + b'b.txt' + outer[outer.find(b'PK\\1\\2'):outer.find("
       "b'PK\\5\\6')] + struct.pack('<4sHHHHIIH', b'PK\\5\\6', 0, 0, 2, 2, outer.find(b'PK\\5\\6') "
       "- "
       "outer.find(b'PK\\1\\2') + 46 + 5, outer.find(b'PK\\1\\2'), "
       "0))(z.archive([z.member('a.txt', "
       "inner)])))(z.archive([z.member('b.txt', b'quoted')], directory=False))",
       overlap},
      {"COUNT.ZIP", "z.archive([z.member('a.txt', b'a'), z.member('b.txt', b'b')], count=1)",
       "its end record counts 1 members, but its central directory lists 2"},
      // Listed backwards, apart: in order of offsets they overlap nothing.
      {"BACKWARDS.ZIP",
       "(lambda b: (lambda cd, end: (lambda e: b[:cd] + e[1] + e[0] + b[end:])([b[cd:cd + 51], "
       "b[cd + 51:end]]))(b.find(b'PK\\1\\2'), b.find(b'PK\\5\\6')))(z.archive([z.member('a.txt', "
       "b'a'), z.member('b.txt', b'b')]))",
       ""},
      {"MANY.ZIP", "z.archive([z.member('%05d' % i, b'') for i in range(65537)])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = make_with_python(c.name, c.bytes);
    std::string err;
    std::unique_ptr<FileSource> source = FileSource::open(path, &err);
    ASSERT_TRUE(source) << err;
    std::unique_ptr<ArchiveReader> reader = zip_format.open(*source, &err);
    if (c.refusal.empty()) {
      EXPECT_TRUE(reader) << err;
    } else {
      EXPECT_FALSE(reader);
      EXPECT_EQ(err, c.refusal);
    }
  }
  EXPECT_EQ(list_archive_file(zip_format, dir_ / "BACKWARDS.ZIP").members.size(), 2u);

  MemberListing renamed = list_archive_file(
      zip_format,
      make_with_python("RENAMED.ZIP",
                       "(lambda b: b.replace(b'evil.bat', b'good.txt', 1))(z.archive([z.member("
                       "'evil.bat', b'@echo off'), z.member('ok.txt', b'ok')]))"));
  ASSERT_EQ(renamed.members.size(), 2u);
  EXPECT_EQ(renamed.members[0].info.path, "evil.bat");
  EXPECT_FALSE(renamed.members[0].ok);
  EXPECT_EQ(renamed.members[0].error, "the member's local header names another file (good.txt)");
  EXPECT_TRUE(renamed.members[1].ok);
}

// Through the extraction: a damaged member fails alone and leaves no file.
TEST_F(ZipReaderTest, DamagedMemberFailsAloneInTheExtraction) {
  std::string path =
      make_with_python("MIXED.ZIP",
                       "z.archive([z.member('bad.txt', b'x' * 100, 8, b'\\xff' * 20), "
                       "z.member('ok.txt', b'fine')])");
  ExtractJob job;
  job.program = "PKUNZIP";
  job.archive = path;
  job.target = dir_ / "T";
  TextOut out, err;
  EXPECT_EQ(extract_archive(job, out, err), kExitIncomplete);
  EXPECT_EQ(err.str(),
            "PKUNZIP: bad.txt (deflated): the deflated data is damaged: invalid block type\n");
  EXPECT_EQ(list_tree(dir_ / "T"), std::vector<std::string>{"ok.txt"});
  EXPECT_EQ(read_file(dir_ / "T/ok.txt"), "fine");
}

}  // namespace
