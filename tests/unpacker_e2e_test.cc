// The built kelvo on the real host: a fresh directory of archives, fake archivers on PATH
// (shell scripts under the DOS names that log $CMDLINE and create files).
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/colour.h"
#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

std::string C(int n) { return colour_sequence(n); }

std::string banner() {
  return "\x1b[2J" + C(14) + "\nKelvo" + C(11) + " - Directory Unpacker Version 2.00    \n" + C(3) +
         "Copyright (C) the Kelvo authors. Free software.\n\n" + C(7);
}

// An archiver that logs its command line and, unless the archive says "bad", puts one file
// named after the archive into the target (its second argument) or, for ZOO, into its current
// directory.
const char* archiver_script =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$CMDLINE\" >> \"$KELVO_TEST_LOG\"\n"
    "case \"$1\" in -extract) archive=\"$2\"; target=. ;; E) archive=\"$2\"; target=\"$3\" ;;\n"
    "  *) archive=\"$1\"; target=\"$2\" ;; esac\n"
    "grep -q bad \"$archive\" && exit 1\n"
    "printf 'unpacked' > \"$target/$(basename \"$archive\").TXT\"\n";

class KelvoE2E : public ::testing::Test {
 protected:
  TempDir temp;
  fs::path root, bin, dl, prog;
  std::string dos_dl;  // the archive directory in DOS form

  void SetUp() override {
    ASSERT_FALSE(temp.path().empty());
    root = fs::canonical(temp.path());
    bin = root / "bin";
    dl = root / "dl";
    prog = root / "prog";
    fs::create_directories(bin);
    fs::create_directories(dl);
    fs::create_directories(prog);
    // A copy of the program, so that its configuration file can lie beside it.
    fs::copy_file(KELVO_PATH, prog / "kelvo");
    dos_dl = "C:" + dl.string();
    for (char& c : dos_dl) {
      if (c == '/') c = '\\';
    }
  }

  void install(const std::string& name) {
    write_file(bin / name, archiver_script, fs::perms(0755));
  }
  void archive(const std::string& name, const std::string& content,
               fs::perms perms = fs::perms(0644)) {
    write_file(dl / name, content, perms);
  }
  std::string log() { return read_file(root / "log"); }

  std::vector<std::string> environment() {
    return {"PATH=" + bin.string() + ":/usr/bin:/bin", "KELVO_TEST_LOG=" + (root / "log").string()};
  }

  // Runs kelvo in dl with no standard input, its environment only environment() and
  // extra_variable: env -i keeps the test's own variables (KELVO above all) away from it.
  RunResult run(const std::vector<std::string>& args, const std::string& extra_variable = "") {
    std::vector<std::string> argv = {"env", "-i"};
    std::vector<std::string> env = environment();
    if (!extra_variable.empty()) env.push_back(extra_variable);
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back((prog / "kelvo").string());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, dl);
  }

  [[noreturn]] static void exec(const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
    std::vector<char*> a, e;
    for (const std::string& s : args) a.push_back(const_cast<char*>(s.c_str()));
    for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    e.push_back(nullptr);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
};

TEST_F(KelvoE2E, TypicalRunOnTheHost) {
  install("PKUNZIP.EXE");
  archive("A.ZIP", "a");
  archive("B.ZIP", "b");
  RunResult r = run({"-ZR"});
  EXPECT_EQ(r.status, 0);
  auto archive_steps = [](const std::string& name) {
    return C(14) + "\rKelvo: Unpacking " + name + "\n" + C(6) + C(7) + C(14) +
           "\rKelvo: Remove requested, deleting packed file...\n\n" + C(0) + C(7) + C(0);
  };
  EXPECT_EQ(r.out, banner() + C(14) + "Kelvo:" + C(10) + " Ready to process; .ZIP \n" + C(14) +
                       "Kelvo:" + C(12) +
                       " Cannot find; LHA.EXE ARJ.EXE PKXARC.??? PAK.EXE ZOO.EXE \n" + C(7) +
                       archive_steps("A.ZIP") + banner() + archive_steps("B.ZIP") + C(14) +
                       "\nKelvo Report:\n" + C(3) +
                       "A total of 2 archive files where processed.\n"
                       "Filetypes found: *.ZIP \n"
                       "Archive removing requested and done\n" +
                       C(7));
  EXPECT_EQ(log(), "PKUNZIP " + dos_dl + "\\A.ZIP  " + dos_dl + "\\A\\ \n" + "PKUNZIP " + dos_dl +
                       "\\B.ZIP  " + dos_dl + "\\B\\ \n");
  EXPECT_EQ(r.err.find("Kelvo"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dl / "A.ZIP"));
  EXPECT_FALSE(fs::exists(dl / "B.ZIP"));
  EXPECT_EQ(read_file(dl / "A" / "A.ZIP.TXT"), "unpacked");
  EXPECT_EQ(read_file(dl / "B" / "B.ZIP.TXT"), "unpacked");
}

TEST_F(KelvoE2E, FailingArchiverKeepsThePackedFile) {
  install("PKUNZIP.EXE");
  archive("A.ZIP", "bad");
  archive("B.ZIP", "b");
  RunResult r = run({"-ZR"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::exists(dl / "A.ZIP"));
  EXPECT_FALSE(fs::exists(dl / "B.ZIP"));
  EXPECT_NE(r.out.find(C(7) + C(12) +
                       "Kelvo: ERROR A.ZIP was not fully unpacked, packed file kept\n" + C(7)),
            std::string::npos);
  EXPECT_TRUE(
      r.out.ends_with("Archive removing requested and done\n"
                      "1 archive files were not fully unpacked; their packed files were "
                      "kept\n" +
                      C(12) +
                      "Kelvo: ERROR Not fully unpacked, skipped or kept:\n"
                      "  A.ZIP: not fully unpacked, packed file kept\n" +
                      C(7) + C(7)))
      << r.out;
  // The directory A stayed empty, so RD removed it.
  EXPECT_FALSE(fs::exists(dl / "A"));
}

TEST_F(KelvoE2E, ReadOnlyPackedFileIsCopiedAndKeptWhenMoving) {
  install("PKUNZIP.EXE");
  archive("A.ZIP", "a", fs::perms(0444));
  RunResult r = run({"-ZM"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::exists(dl / "A.ZIP"));
  EXPECT_EQ(read_file(dl / "A" / "A.ZIP"), "a");
  EXPECT_NE(r.out.find(C(14) + "\rKelvo: Moving requested, moving packed file: A.ZIP\n\n" + C(0) +
                       C(12) + "Kelvo: ERROR Cannot delete file\n" + C(7)),
            std::string::npos);
  EXPECT_NE(r.out.find("Archive moving requested and done\n"), std::string::npos);
  EXPECT_NE(r.out.find("Kelvo: ERROR Not fully unpacked, skipped or kept:\n"
                       "  A.ZIP: the packed file could not be deleted\n"),
            std::string::npos);
}

TEST_F(KelvoE2E, ArchiveWhoseDirectoryNameIsTakenByAFileIsSkipped) {
  install("PKUNZIP.EXE");
  archive("A.ZIP", "a");
  archive("A", "in the way");
  RunResult r = run({"-ZR"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Kelvo: ERROR : Permission denied\n");
  EXPECT_NE(r.out.find(C(12) + "Kelvo: ERROR Cannot use directory for A.ZIP, skipped\n" + C(7)),
            std::string::npos);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(read_file(dl / "A.ZIP"), "a");
  EXPECT_EQ(read_file(dl / "A"), "in the way");
  EXPECT_NE(r.out.find("A total of 0 archive files where processed.\n"), std::string::npos);
  EXPECT_NE(r.out.find("  A.ZIP: skipped, its directory cannot be used\n"), std::string::npos);
}

TEST_F(KelvoE2E, ZooRunsInsideTheArchiveDirectory) {
  install("ZOO.EXE");
  archive("D.ZOO", "d");
  RunResult r = run({"-OR"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(log(), "ZOO -extract D.ZOO \n");
  EXPECT_EQ(read_file(dl / "D" / "D.ZOO.TXT"), "unpacked");
  EXPECT_FALSE(fs::exists(dl / "D" / "D.ZOO"));
  EXPECT_FALSE(fs::exists(dl / "D.ZOO"));
}

// The copy ZOO reads is the packed file under a second name when ZOO.EXE is our own
// kelvo-archivers (the one beside kelvo, through a link), and the copy's DEL and -M leave the
// right file; another ZOO.EXE gets a copy of its own, and what it writes there stays there.
TEST_F(KelvoE2E, ZooCopyIsALinkOnlyForOurOwnArchiver) {
  auto inode = [](const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : "none";
  };
  write_file(prog / "kelvo-archivers",
             "#!/bin/sh\n"
             "stat -c '%h %i' \"$2\" >> \"$KELVO_TEST_LOG\"\n"
             "printf 'unpacked' > \"$2.TXT\"\n",
             fs::perms(0755));
  fs::create_symlink(prog / "kelvo-archivers", bin / "ZOO.EXE");
  archive("D.ZOO", "d");
  std::string packed = inode(dl / "D.ZOO");
  EXPECT_EQ(run({"-O"}).status, 0);
  EXPECT_EQ(log(), "2 " + packed + "\n");
  EXPECT_EQ(read_file(dl / "D.ZOO"), "d");
  EXPECT_EQ(fs::hard_link_count(dl / "D.ZOO"), 1u);
  EXPECT_EQ(list_tree(dl / "D"), std::vector<std::string>{"D.ZOO.TXT"});

  fs::remove_all(dl / "D");
  EXPECT_EQ(run({"-OM"}).status, 0);
  EXPECT_EQ(log(), "2 " + packed + "\n2 " + packed + "\n");
  EXPECT_FALSE(fs::exists(dl / "D.ZOO"));
  EXPECT_EQ(read_file(dl / "D" / "D.ZOO"), "d");
  EXPECT_EQ(list_tree(dl / "D"), (std::vector<std::string>{"D.ZOO", "D.ZOO.TXT"}));

  fs::remove(bin / "ZOO.EXE");
  write_file(bin / "ZOO.EXE",
             "#!/bin/sh\n"
             "stat -c '%h' \"$2\" >> \"$KELVO_TEST_LOG\"\n"
             "printf ' written' >> \"$2\"\n",
             fs::perms(0755));
  archive("E.ZOO", "e");
  EXPECT_EQ(run({"-O"}).status, 0);
  EXPECT_TRUE(log().ends_with("\n1\n")) << log();
  EXPECT_EQ(read_file(dl / "E.ZOO"), "e");
  EXPECT_FALSE(fs::exists(dl / "E" / "E.ZOO"));
}

TEST_F(KelvoE2E, ConfiguredExternalUnpackerBesideTheProgram) {
  install("UNBOX.EXE");
  write_file(prog / "KELVO.CFG", "ArcProgram: UNBOX.EXE\r\nUnpacking :  \r\nSearch Str: *.BOX\r\n",
             fs::perms(0644));
  archive("C.BOX", "c");
  RunResult r = run({"-F"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(log(), "UNBOX.EXE   " + dos_dl + "\\C.BOX  " + dos_dl + "\\C\\ \n");
  EXPECT_NE(r.out.find("Filetypes found: *.BOX \n"), std::string::npos);
}

// With no KELVO.CFG beside the program, -F reads the one in the user's configuration directory;
// when there is none anywhere, the error stream names each place looked at.
TEST_F(KelvoE2E, TheConfigurationFileWhereLinuxUsersKeepIt) {
  if (fs::exists("/etc/kelvo")) GTEST_SKIP() << "this machine has its own /etc/kelvo";
  install("UNBOX.EXE");
  archive("C.BOX", "c");
  RunResult r = run({"-F"}, "HOME=" + root.string());
  EXPECT_EQ(r.status, 254);
  EXPECT_NE(r.out.find("Kelvo: ERROR  Cannot open config file!\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "Kelvo: tried " + (prog / "kelvo.CFG").string() +
                       ": No such file or directory\nKelvo: tried " + root.string() +
                       "/.config/kelvo/KELVO.CFG: No such file or directory\n"
                       "Kelvo: tried /etc/kelvo/KELVO.CFG: No such file or directory\n");

  fs::create_directories(root / "config" / "kelvo");
  write_file(root / "config" / "kelvo" / "KELVO.CFG",
             "ArcProgram: UNBOX.EXE\r\nUnpacking :  \r\nSearch Str: *.BOX\r\n");
  r = run({"-F"}, "XDG_CONFIG_HOME=" + (root / "config").string());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(log(), "UNBOX.EXE   " + dos_dl + "\\C.BOX  " + dos_dl + "\\C\\ \n");
}

// A batch file written for DOS as the external unpacker: it begins with @ECHO OFF.
TEST_F(KelvoE2E, ADosBatchFileUnpacksQuietly) {
  install("UNPACKER.EXE");
  write_file(bin / "UNBOX.BAT", "@ECHO OFF\r\nECHO Unboxing %2\r\nUNPACKER %2 %3\r\n",
             fs::perms(0755));
  write_file(prog / "KELVO.CFG", "ArcProgram: UNBOX.BAT\r\nUnpacking : e\r\nSearch Str: *.BOX\r\n");
  archive("C.BOX", "c");
  RunResult r = run({"-F"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(C(6) + "Unboxing " + dos_dl + "\\C.BOX\r\n" + C(7)), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("OFF"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dl / "C" / "C.BOX.TXT"), "unpacked");
  EXPECT_EQ(r.err, "");
}

TEST_F(KelvoE2E, KelvoVariableGivesTheOptionWordWithoutArguments) {
  install("PKUNZIP.EXE");
  archive("A.ZIP", "a");
  RunResult r = run({}, "KELVO=-ZR");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(dl / "A.ZIP"));
  EXPECT_EQ(read_file(dl / "A" / "A.ZIP.TXT"), "unpacked");
  EXPECT_NE(r.out.find("Archive removing requested and done\n"), std::string::npos);
}

const char* syntax_line = "Syntax: KELVO <[Filetype]...[Filetype]> [[option]... [option]]";

TEST_F(KelvoE2E, NoArgumentsAndNoVariableShowTheSyntaxInAPipe) {
  RunResult r = run({});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.out.starts_with(banner() + C(15) + syntax_line + "\n\n" + C(7) +
                                "Filetype:  -X     All packed files\n"));
  EXPECT_TRUE(r.out.ends_with("                  before using this option!\n" + C(7)));
  EXPECT_EQ(r.err, "");
}

TEST_F(KelvoE2E, NoArgumentsAndNoVariableShowTheSyntaxOnATerminal) {
  int master = -1;
  std::vector<std::string> argv = {(prog / "kelvo").string()};
  std::vector<std::string> env = environment();
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dl.c_str()) != 0) _exit(120);
    exec(argv, env);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  // On a terminal the clear is followed by a cursor home.
  EXPECT_TRUE(out.starts_with("\x1b[2J\x1b[H" + C(14))) << out;
  EXPECT_NE(out.find(syntax_line), std::string::npos);
  EXPECT_NE(out.find("before using this option!"), std::string::npos);
  // The terminal gets its own colours back at the end.
  EXPECT_TRUE(out.ends_with(C(7) + "\x1b[0m")) << out;
}

}  // namespace
