// The built kelvo with the real archivers, several archives at once: a run with as many jobs as
// may run gives the bytes on both streams, the files and the status of a run with KELVO_JOBS=1,
// over a mixed directory with nesting, a failure, directories that coincide, someone else's
// program under an archiver's name and an external unpacker, with and without -R and -M.
#include <gtest/gtest.h>

#include <filesystem>

#include "archivers/test_support.h"
#include "common/dos_path.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;
constexpr std::chrono::milliseconds kLimit(120000);

// What a sweep left: its result, every entry below the swept directory with the content of each
// file, and what the programs that are not ours were asked to do, in order.
struct Sweep {
  RunResult run;
  Strings tree;
  std::string calls;
};

class JobsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(installed_prefix().empty());
    root_ = fs::canonical(dir_.path()).string();
    src_ = root_ + "/src";
    made_ = root_ + "/made";
    prog_ = root_ + "/prog";
    fs::create_directories(made_);
    fs::create_directories(prog_);
    // A program of its own, so that its configuration file lies beside it, with our
    // archivers beside it too.
    fs::copy_file(installed_prefix() + "/bin/kelvo", prog_ + "/kelvo");
    fs::create_symlink(installed_prefix() + "/bin/kelvo-archivers", prog_ + "/kelvo-archivers");
    path_ = installed_prefix() + "/bin:/usr/bin:/bin";

    zip("DEEP.ZIP", {{"D.TXT", "deep\r\n"}});
    arj("IN.ARJ", {{"I.TXT", "in\r\n"}, {"DEEP.ZIP", read_file(made_ + "/DEEP.ZIP")}});
    fs::remove(made_ + "/DEEP.ZIP");
    zip("A.ZIP", {{"A1.TXT", "one\r\n"}, {"IN.ARJ", read_file(made_ + "/IN.ARJ")}});
    fs::remove(made_ + "/IN.ARJ");
    arj("A.ARJ", {{"A2.TXT", "two\r\n"}});  // A.ZIP's directory too
    write_file(made_ + "/BAD.ZIP", "PK\x03\x04 not an archive at all");
    for (int i = 0; i < 12; ++i) {
      std::string n = std::to_string(i);
      zip("M" + n + ".ZIP", {{"M" + n + ".TXT", std::string(1000 * i + 1, 'm')}});
    }
    zip("SET.ZIP", {{"SUB/S1.TXT", "s1\r\n"}, {"SUB/S2.TXT", "s2\r\n"}});
    lzh("L.LZH", {{"L.TXT", "lha\r\n"}});
    arc("F.ARC", {{"F.TXT", "arc\r\n"}});
    arc("H.PAK", {{"H.TXT", "pak\r\n"}});
    fs::create_directories(src_ + "/zoo");
    write_file(src_ + "/zoo/Z.TXT", "zoo\r\n");
    ASSERT_EQ(run_program({KELVO_BINARY_DIR "/archivers/zoo/zoo_fixture_writer", made_ + "/Z.ZOO",
                           "-m1", "Z.TXT"},
                          src_ + "/zoo")
                  .status,
              0);
  }

  void zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& f) {
    make({"zip", "-q", "-X", made_ + "/" + name}, f);
  }
  void arj(const std::string& name, const std::vector<std::pair<std::string, std::string>>& f) {
    make({"arj", "a", "-y", made_ + "/" + name}, f);
  }
  void lzh(const std::string& name, const std::vector<std::pair<std::string, std::string>>& f) {
    make({"jlha", "a", made_ + "/" + name}, f);
  }
  void arc(const std::string& name, const std::vector<std::pair<std::string, std::string>>& f) {
    make({"arc", "a", made_ + "/" + name}, f);
  }
  void make(Strings argv, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string dir = src_ + "/" + std::to_string(sources_++);
    for (const auto& [name, content] : files) {
      fs::create_directories(fs::path(dir + "/" + name).parent_path());
      write_file(dir + "/" + name, content);
      argv.push_back(name);
    }
    RunResult r = run_program(argv, dir);
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.out << r.err;
  }

  // Sweeps a fresh copy of the archives, always in the same place.
  Sweep sweep(const std::string& option, const std::string& jobs) {
    std::string dl = root_ + "/DL";
    fs::remove_all(dl);
    fs::copy(made_, dl, fs::copy_options::recursive);
    fs::remove(root_ + "/calls.log");
    Strings env = {"PATH=" + path_, "NO_COLOR=1"};
    if (!jobs.empty()) env.push_back("KELVO_JOBS=" + jobs);
    Sweep s;
    s.run = run_program({prog_ + "/kelvo", option}, dl, env, "", kLimit);
    for (const std::string& entry : list_tree(dl)) {
      s.tree.push_back(entry);
      if (!entry.ends_with("/")) s.tree.back() += " = " + read_file(dl + "/" + entry);
    }
    if (path_exists(root_ + "/calls.log")) s.calls = read_file(root_ + "/calls.log");
    return s;
  }

  // Each option swept with KELVO_JOBS=1, with 8 and with the default: the same every time.
  void expect_the_same(const Strings& options) {
    for (const std::string& option : options) {
      Sweep one = sweep(option, "1");
      EXPECT_NE(one.run.status, -1) << option << one.run.err;
      for (const char* jobs : {"8", ""}) {
        Sweep many = sweep(option, jobs);
        std::string label = option + " with KELVO_JOBS=" + jobs;
        EXPECT_EQ(many.run.status, one.run.status) << label;
        EXPECT_EQ(many.run.out, one.run.out) << label;
        EXPECT_EQ(many.run.err, one.run.err) << label;
        EXPECT_EQ(many.tree, one.tree) << label;
        EXPECT_EQ(many.calls, one.calls) << label;
      }
    }
  }

  TempDir dir_;
  std::string root_, src_, made_, prog_, path_;
  int sources_ = 0;
};

TEST_F(JobsE2e, EveryArchiveAsOneAtATimeWouldHaveIt) {
  expect_the_same({"-X", "-XR", "-XM", "-XI"});
  // It did unpack, nested archives and all.
  Sweep s = sweep("-XR", "");
  EXPECT_EQ(s.run.status, 1) << s.run.out << s.run.err;  // BAD.ZIP
  EXPECT_TRUE(path_exists(root_ + "/DL/A/IN/DEEP/D.TXT"));
  EXPECT_TRUE(path_exists(root_ + "/DL/A/A2.TXT"));
  EXPECT_TRUE(path_exists(root_ + "/DL/BAD.ZIP"));
  EXPECT_FALSE(path_exists(root_ + "/DL/M3.ZIP"));
  EXPECT_NE(s.run.out.find("  BAD.ZIP: not fully unpacked, packed file kept\n"), std::string::npos);
}

// Someone else's program under an archiver's name runs alone and in order: with the nested pass
// off the other archives go at once around it; with it on, one archive at a time.
TEST_F(JobsE2e, SomeoneElsesArchiverRunsAloneAndInOrder) {
  std::string stub = root_ + "/stub";
  fs::create_directories(stub);
  write_file(stub + "/LHA.EXE",
             "#!/bin/sh\nprintf '%s\\n' \"$CMDLINE\" >> " + root_ + "/calls.log\nexec " +
                 installed_prefix() + "/bin/LHA.EXE \"$@\"\n",
             fs::perms(0755));
  path_ = stub + ":" + path_;
  expect_the_same({"-XIR", "-XR"});
  Sweep s = sweep("-XIR", "");
  EXPECT_EQ(s.calls, "LHA E " + host_to_dos_path(root_) + "\\DL\\L.LZH  " +
                         host_to_dos_path(root_) + "\\DL\\L\\ \n");
}

// A configured external unpacker (here a batch file) runs alone and in order too.
TEST_F(JobsE2e, AnExternalUnpackerRunsAloneAndInOrder) {
  write_file(prog_ + "/kelvo.CFG", "ArcProgram: UNARC.BAT\nSearch Str: *.ARC\n");
  write_file(prog_ + "/UNARC.BAT",
             "@ECHO %1 >> " + host_to_dos_path(root_) + "\\calls.log\r\n@PAK E %1 %2\r\n",
             fs::perms(0755));
  path_ = prog_ + ":" + path_;
  expect_the_same({"-FXIR", "-FXR"});
  Sweep s = sweep("-FXIR", "");
  EXPECT_EQ(s.calls, host_to_dos_path(root_) + "\\DL\\F.ARC\r\n");
  EXPECT_TRUE(path_exists(root_ + "/DL/F/F.TXT"));
}

}  // namespace
