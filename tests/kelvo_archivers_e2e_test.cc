// kelvo with the real archivers, both installed, on real ZIP and LZH archives made by zip and
// jlha, an LZH among them packed inside a ZIP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "archivers/test_support.h"

namespace {

class KelvoWithArchivers : public ::testing::Test {
 protected:
  void SetUp() override {
    dl_ = std::filesystem::canonical(dir_.path()).string() + "/DL";
    ASSERT_EQ(run_python(R"(
import os, random
random.seed(3)
def tree(root, files):
    for name, data in files.items():
        os.makedirs(os.path.dirname(root + '/' + name), exist_ok=True)
        open(root + '/' + name, 'wb').write(data)
tree('docs', {'README.TXT': b'Read me\r\n', 'MANUAL/PART1.DOC': b'part one\r\n' * 300,
              'MANUAL/PART2.DOC': bytes(random.randrange(256) for _ in range(70000))})
tree('tools', {'HELLO.BAT': b'@ECHO OFF\r\n', 'LIB/DATA.BIN': bytes(range(256)) * 40})
tree('inner', {'INNER.TXT': b'packed twice\r\n', 'SUB/DEEP.TXT': b'deep\r\n' * 100})
os.makedirs('bundle', exist_ok=True)
os.makedirs('DL', exist_ok=True)
)",
                         dir_.path())
                  .status,
              0);
    zip(dir_ / "docs", dl_ + "/DOCS.ZIP");
    jlha(dir_ / "tools", dl_ + "/TOOLS.LZH", {"HELLO.BAT", "LIB/DATA.BIN"});
    jlha(dir_ / "inner", dir_ / "bundle/INNER.LZH", {"INNER.TXT", "SUB/DEEP.TXT"});
    write_file(dir_ / "bundle/NOTE.TXT", "a bundle\r\n");
    zip(dir_ / "bundle", dl_ + "/BUNDLE.ZIP");
  }

  void zip(const std::string& from, const std::string& archive) {
    ASSERT_EQ(run_program({"zip", "-qr", archive, "."}, from).status, 0);
  }
  void jlha(const std::string& from, const std::string& archive, std::vector<std::string> names) {
    names.insert(names.begin(), {"jlha", "a", archive});
    ASSERT_EQ(run_program(names, from).status, 0);
  }
  RunResult kelvo(const std::string& option, const std::string& where = "",
                  const std::string& more = "") {
    std::vector<std::string> argv = {installed_prefix() + "/bin/kelvo", option};
    if (!more.empty()) argv.push_back(more);
    return run_program(argv, where.empty() ? dl_ : where,
                       {"PATH=" + installed_prefix() + "/bin:/usr/bin:/bin"});
  }
  // Every file below dir with its bytes, directories as empty entries ending with '/'.
  std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& entry : list_tree(dir)) {
      files[entry] = entry.back() == '/' ? "" : read_file(dir + "/" + entry);
    }
    return files;
  }
  void expect_same_tree(const std::string& unpacked, const std::string& source) {
    EXPECT_EQ(list_tree(unpacked), list_tree(source));
    EXPECT_TRUE(snapshot(unpacked) == snapshot(source)) << unpacked << " differs from " << source;
  }

  TempDir dir_;
  std::string dl_;
};

TEST_F(KelvoWithArchivers, UnpacksEverythingByteForByteAndRemovesThePackedFiles) {
  RunResult run = kelvo("-XR");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ((run.out + run.err).find("not fully unpacked"), std::string::npos) << run.out;
  expect_same_tree(dl_ + "/DOCS", dir_ / "docs");
  expect_same_tree(dl_ + "/TOOLS", dir_ / "tools");
  expect_same_tree(dl_ + "/BUNDLE/INNER", dir_ / "inner");
  EXPECT_EQ(read_file(dl_ + "/BUNDLE/NOTE.TXT"), "a bundle\r\n");
  // The packed files are gone, the nested one too.
  EXPECT_FALSE(path_exists(dl_ + "/DOCS.ZIP"));
  EXPECT_FALSE(path_exists(dl_ + "/TOOLS.LZH"));
  EXPECT_FALSE(path_exists(dl_ + "/BUNDLE.ZIP"));
  EXPECT_FALSE(path_exists(dl_ + "/BUNDLE/INNER.LZH"));
}

// Run by its path, without its directory on PATH, kelvo finds the archivers installed beside it.
TEST_F(KelvoWithArchivers, RunByItsPathItFindsTheArchiversBesideIt) {
  RunResult run = run_program({installed_prefix() + "/bin/kelvo", "-X"}, dl_,
                              {"PATH=/usr/bin:/bin", "NO_COLOR=1"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Kelvo: Ready to process; .ZIP .LZH .ARJ .ARC .PAK .ZOO \n"),
            std::string::npos)
      << run.out;
  expect_same_tree(dl_ + "/DOCS", dir_ / "docs");
  expect_same_tree(dl_ + "/TOOLS", dir_ / "tools");
  expect_same_tree(dl_ + "/BUNDLE/INNER", dir_ / "inner");
}

TEST_F(KelvoWithArchivers, SecondRunChangesNothingAndAnEditIsKept) {
  RunResult first = kelvo("-X");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  std::map<std::string, std::string> after_first = snapshot(dl_);
  EXPECT_TRUE(after_first.count("DOCS.ZIP") && after_first.count("BUNDLE/INNER/INNER.TXT"));

  RunResult second = kelvo("-X");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ((second.out + second.err).find("not fully unpacked"), std::string::npos)
      << second.out << second.err;
  EXPECT_TRUE(snapshot(dl_) == after_first) << "the second run changed the tree";

  write_file(dl_ + "/DOCS/README.TXT", "my own notes");
  RunResult third = kelvo("-X");
  EXPECT_EQ(third.status, 1);
  EXPECT_NE(third.out.find("Kelvo: ERROR DOCS.ZIP was not fully unpacked, packed file kept\n"),
            std::string::npos)
      << third.out;
  EXPECT_NE(third.out.find("1 archive files were not fully unpacked; their packed files were "
                           "kept\n"),
            std::string::npos);
  EXPECT_NE(third.err.find("PKUNZIP: README.TXT: a different file is already there; not "
                           "overwritten\n"),
            std::string::npos)
      << third.err;
  EXPECT_EQ(read_file(dl_ + "/DOCS/README.TXT"), "my own notes");
  EXPECT_TRUE(path_exists(dl_ + "/DOCS.ZIP"));
}

TEST_F(KelvoWithArchivers, ExclusiveListThatMatchesNothingKeepsThePackedFiles) {
  RunResult run = kelvo("-XR", "");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_FALSE(path_exists(dl_ + "/DOCS.ZIP"));
  zip(dir_ / "docs", dl_ + "/DOCS.ZIP");
  RunResult only_pictures = kelvo("-ZR", "", "-E(*.GIF)");
  EXPECT_EQ(only_pictures.status, 1) << only_pictures.out << only_pictures.err;
  EXPECT_NE(only_pictures.out.find("Kelvo: ERROR DOCS.ZIP was not fully unpacked, packed file "
                                   "kept\n"),
            std::string::npos)
      << only_pictures.out;
  EXPECT_TRUE(path_exists(dl_ + "/DOCS.ZIP"));
}

// A BBS download that ends right after its last member, without the end marker, is whole:
// kelvo -LR unpacks and removes it. One cut inside a member is kept.
TEST_F(KelvoWithArchivers, LzhWithoutItsEndMarkerIsWholeAndACutOneIsKept) {
  std::string whole = read_file(dl_ + "/TOOLS.LZH");
  ASSERT_EQ(whole.back(), '\0');
  write_file(dl_ + "/BARE.LZH", whole.substr(0, whole.size() - 1));
  write_file(dl_ + "/CUT.LZH", whole.substr(0, whole.size() - 6));
  RunResult run = kelvo("-LR");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Kelvo: ERROR CUT.LZH was not fully unpacked, packed file kept"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("BARE.LZH was not fully unpacked"), std::string::npos) << run.out;
  EXPECT_TRUE(path_exists(dl_ + "/CUT.LZH"));
  EXPECT_FALSE(path_exists(dl_ + "/BARE.LZH"));
  EXPECT_FALSE(path_exists(dl_ + "/TOOLS.LZH"));
  expect_same_tree(dl_ + "/BARE", dir_ / "tools");
  expect_same_tree(dl_ + "/TOOLS", dir_ / "tools");
}

TEST_F(KelvoWithArchivers, HostileArchivesAreKeptAndWriteNothingOutside) {
  std::filesystem::remove_all(dl_);
  std::filesystem::create_directories(dl_);
  ASSERT_EQ(run_python(R"(
import zipfile, io, stat
def zip_of(name, entries, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', method) as z:
        for n, data, *link in entries:
            info = zipfile.ZipInfo(n)
            info.compress_type = method
            if link:
                info.create_system = 3
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(info, data)
    return bytearray(buf.getvalue())
def put(name, data):
    open('DL/' + name, 'wb').write(data)
put('UP.ZIP', zip_of('UP', [('../evil', b'x')]))
put('DEEP.ZIP', zip_of('DEEP', [('sub/../../evil', b'x')]))
put('ABS.ZIP', zip_of('ABS', [('/tmp/kelvo-e2e-evil', b'x')]))
put('LINK.ZIP', zip_of('LINK', [('link', '..', 1), ('link/evil', b'x')]))
crc = zip_of('CRC', [('data.txt', b'hello world ' * 1000)])
crc[crc.find(b'PK\x03\x04') + 14] ^= 1
crc[crc.find(b'PK\x01\x02') + 16] ^= 1
put('CRC.ZIP', crc)
whole = zip_of('CUT', [('data.txt', bytes(range(256)) * 400)])
put('CUT.ZIP', whole[:len(whole) // 2])
put('GOOD.ZIP', zip_of('GOOD', [('fine.txt', b'fine')]))
)",
                       dir_.path())
                .status,
            0);
  RunResult run = kelvo("-ZR");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  for (const char* name : {"LINK", "CRC", "CUT"}) {
    std::string archive = std::string(name) + ".ZIP";
    EXPECT_NE(run.out.find("Kelvo: ERROR " + archive + " was not fully unpacked, packed file kept"),
              std::string::npos)
        << name;
    EXPECT_TRUE(path_exists(dl_ + "/" + archive)) << name;
  }
  EXPECT_NE(run.out.find("3 archive files were not fully unpacked"), std::string::npos);
  // Paths leading outside are written inside, nothing lost: those archives are done.
  for (const char* name : {"UP", "DEEP", "ABS", "GOOD"}) {
    EXPECT_FALSE(path_exists(dl_ + "/" + name + ".ZIP")) << name;
  }
  EXPECT_EQ(read_file(dl_ + "/GOOD/fine.txt"), "fine");
  // The link member's plain file lands inside its own directory; no data file is left half
  // written.
  std::vector<std::string> unpacked;
  for (const std::string& entry : list_tree(dl_)) {
    if (entry.find(".ZIP") == std::string::npos) unpacked.push_back(entry);
  }
  EXPECT_EQ(unpacked,
            (std::vector<std::string>{"ABS/", "ABS/tmp/", "ABS/tmp/kelvo-e2e-evil", "DEEP/",
                                      "DEEP/sub/", "DEEP/sub/evil", "GOOD/", "GOOD/fine.txt",
                                      "LINK/", "LINK/link/", "LINK/link/evil", "UP/", "UP/evil"}));
  std::vector<std::string> outside;
  for (const std::string& entry : list_tree(dir_.path())) {
    if (entry.find('/') == entry.size() - 1) outside.push_back(entry);
  }
  EXPECT_EQ(outside, (std::vector<std::string>{"DL/", "bundle/", "docs/", "inner/", "tools/"}));
  EXPECT_FALSE(path_exists(dir_ / "evil"));
  EXPECT_FALSE(path_exists("/tmp/kelvo-e2e-evil"));
}

TEST_F(KelvoWithArchivers, SampleDirectoryUnpacksOnTheFirstTry) {
  std::string sample = dir_ / "sample";
  RunResult made =
      run_program({"bash", KELVO_SOURCE_DIR "/scripts/sample.sh", sample}, "",
                  {"ZOO_FIXTURE=" KELVO_BINARY_DIR "/archivers/zoo/zoo_fixture_writer"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(list_tree(sample),
            (std::vector<std::string>{"BUNDLE.ZIP", "CHAPTERS.PAK", "DOCS.ZIP", "NOTES.ZOO",
                                      "PROGRAMS.ARC", "TOOLS.LZH", "UTILS.ARJ"}));
  RunResult run = kelvo("-X", sample);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ((run.out + run.err).find("not fully unpacked"), std::string::npos) << run.out;
  std::vector<std::string> tree = list_tree(sample);
  for (const char* file :
       {"DOCS/README.TXT", "DOCS/DOCS/CHAP3.DOC", "TOOLS/TOOLS/HELLO.BAT", "BUNDLE/DOCS/CHAP1.DOC",
        "BUNDLE/INNER/README.TXT", "BUNDLE/INNER/TOOLS/NUMBERS.TXT", "NOTES/README.TXT",
        "NOTES/DOCS/CHAP2.DOC", "NOTES/TOOLS/NUMBERS.TXT", "PROGRAMS/HELLO.BAT",
        "CHAPTERS/CHAP3.DOC", "UTILS/README.TXT", "UTILS/TOOLS/NUMBERS.TXT"}) {
    EXPECT_NE(std::find(tree.begin(), tree.end(), file), tree.end()) << file;
  }
  EXPECT_FALSE(path_exists(sample + "/BUNDLE/INNER.LZH"));
}

// With NO_COLOR the log holds the same text, without colour sequences, screen clears and
// carriage returns: nothing below 0x20 but line feeds.
TEST_F(KelvoWithArchivers, NoColourLogHoldsTheTextAlone) {
  // Both runs in the same directory, made afresh, so the archivers' lines name the same paths.
  std::string sample = dir_ / "sample";
  std::string path = "PATH=" + installed_prefix() + "/bin:/usr/bin:/bin";
  auto run_in_fresh_sample = [&](std::vector<std::string> env) {
    std::filesystem::remove_all(sample);
    RunResult made =
        run_program({"bash", KELVO_SOURCE_DIR "/scripts/sample.sh", sample}, "",
                    {"ZOO_FIXTURE=" KELVO_BINARY_DIR "/archivers/zoo/zoo_fixture_writer"});
    EXPECT_EQ(made.status, 0) << made.err;
    env.push_back(path);
    return run_program({installed_prefix() + "/bin/kelvo", "-X"}, sample, env);
  };
  RunResult coloured = run_in_fresh_sample({});
  RunResult plain = run_in_fresh_sample({"NO_COLOR=1"});
  EXPECT_EQ(coloured.status, 0);
  EXPECT_EQ(plain.status, 0);
  for (char c : plain.out) {
    ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c);
  }
  std::string expected;
  for (size_t i = 0; i < coloured.out.size(); ++i) {
    if (coloured.out[i] == '\x1b') {
      // ESC [ parameters, up to the final letter.
      while (i < coloured.out.size() && !std::isalpha(static_cast<unsigned char>(coloured.out[i])))
        ++i;
    } else if (coloured.out[i] != '\r') {
      expected += coloured.out[i];
    }
  }
  EXPECT_NE(coloured.out, expected);
  EXPECT_EQ(plain.out, expected);
  EXPECT_NE(plain.out.find("\nKelvo - Directory Unpacker Version 2.00    \n"), std::string::npos);
  EXPECT_NE(plain.out.find("\nKelvo: Unpacking DOCS.ZIP\n"), std::string::npos);
  EXPECT_EQ(plain.err, coloured.err);
}

}  // namespace
