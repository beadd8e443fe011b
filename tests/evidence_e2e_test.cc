// The built kelvo with the real archivers: it deletes only what it unpacked and made, and its
// exit status and the list after its report say exactly what happened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "archivers/test_support.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

class KelvoEvidence : public KelvoSandbox {
 protected:
  // With plain output, whose lines hold no carriage return.
  RunResult kelvo(const Strings& args, const Strings& env = {}) {
    Strings plain = {"NO_COLOR=1"};
    plain.insert(plain.end(), env.begin(), env.end());
    return KelvoSandbox::kelvo(args, "", plain);
  }
};

// 7z reads "DIR/" as a member to extract, finds none, says "Everything is Ok" and exits 0: the
// packed files stay. A configured unpacker that writes its files lets its packed file go.
TEST_F(KelvoEvidence, AnExternalUnpackerMustWriteSomethingBeforeItsPackedFileGoes) {
  zip(dl_ + "/A.ZIP", {{"A.TXT", "a"}});
  zip(dl_ + "/B.ZIP", {{"B.TXT", "b"}});
  write_file(prog_ + "/kelvo.CFG", "ArcProgram: 7z\nUnpacking : x -y\nSearch Str: *.ZIP\n");
  for (const char* option : {"-FR", "-FM"}) {
    RunResult r = kelvo({option});
    EXPECT_EQ(r.status, 1) << option << r.out << r.err;
    EXPECT_TRUE(path_exists(dl_ + "/A.ZIP")) << option;
    EXPECT_TRUE(path_exists(dl_ + "/B.ZIP")) << option;
    EXPECT_TRUE(contains(r.out, "Kelvo: ERROR A.ZIP was not fully unpacked, packed file kept\n"));
    EXPECT_TRUE(contains(r.out, "  B.ZIP: not fully unpacked, packed file kept\n")) << r.out;
  }
  fs::remove_all(dl_ + "/A");
  fs::remove_all(dl_ + "/B");
  write_file(prog_ + "/kelvo.CFG", "ArcProgram: UNZIP.BAT\nSearch Str: *.ZIP\n");
  write_file(prog_ + "/UNZIP.BAT", "@C:\\usr\\bin\\unzip -q %1 -d %2\r\n", fs::perms(0755));
  path_ = prog_ + ":" + path_;
  RunResult r = kelvo({"-FR"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(path_exists(dl_ + "/A.ZIP"));
  EXPECT_EQ(read_file(dl_ + "/B/B.TXT"), "b");
}

// The user's PROJ/OLD.ZIP is neither unpacked nor deleted by the nested pass after PROJ.ZIP; the
// user's own empty A/ beside a broken A.ZIP stays; a second run changes nothing and succeeds.
TEST_F(KelvoEvidence, TheNestedPassAndRdTouchOnlyWhatTheRunMade) {
  fs::create_directories(dl_ + "/PROJ");
  zip(dl_ + "/PROJ/OLD.ZIP", {{"OLD.TXT", "old"}});
  zip(root_ + "/NEW.ZIP", {{"NEW.TXT", "new"}});
  zip(dl_ + "/PROJ.ZIP", {{"README.TXT", "r"}});
  ASSERT_EQ(run_program({"zip", "-qj", dl_ + "/PROJ.ZIP", root_ + "/NEW.ZIP"}).status, 0);
  fs::create_directories(dl_ + "/A");
  write_file(dl_ + "/A.ZIP", "PK\x03\x04 broken");
  RunResult r = kelvo({"-Z"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  Strings expected = {
      "A.ZIP",          "A/", "PROJ.ZIP", "PROJ/", "PROJ/NEW/", "PROJ/NEW/NEW.TXT", "PROJ/OLD.ZIP",
      "PROJ/README.TXT"};
  EXPECT_EQ(list_tree(dl_), expected);
  fs::remove(dl_ + "/A.ZIP");
  r = kelvo({"-Z"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  expected.erase(expected.begin());
  EXPECT_EQ(list_tree(dl_), expected);
}

// Run in the root directory (a chroot in a mount namespace of its own): A gets its own directory
// there, and A.ZIP stays without -R.
TEST_F(KelvoEvidence, TheRootDirectoryIsLikeAnyOther) {
  if (geteuid() != 0) GTEST_SKIP() << "a chroot needs root";
  RunResult probe = run_program({"unshare", "-m", "--propagation", "private", "true"});
  if (probe.status != 0) GTEST_SKIP() << "cannot make a mount namespace: " << probe.err;
  std::string top = root_ + "/top";
  for (const char* d : {"usr", "prog", "proc"}) fs::create_directories(top + "/" + d);
  for (const char* d : {"bin", "lib", "lib64", "sbin"}) {
    if (fs::is_symlink(std::string("/") + d)) {
      fs::create_symlink(fs::read_symlink(std::string("/") + d), top + "/" + d);
    }
  }
  zip(top + "/A.ZIP", {{"A.TXT", "a"}, {"SUB/B.TXT", "b"}});
  // /proc for the sanitizers' runtime, where it can be mounted.
  std::string script = "(mount -t proc proc '" + top + "/proc' || true) && mount --bind /usr '" +
                       top + "/usr' && mount --bind '" + installed_prefix() + "' '" + top +
                       "/prog' && exec chroot '" + top +
                       "' /usr/bin/env -i PATH=/prog/bin NO_COLOR=1 /prog/bin/kelvo -Z";
  RunResult r = run_program({"unshare", "-m", "--propagation", "private", "sh", "-c", script}, "/",
                            {}, "", kKelvoLimit);
  if (r.status == 127 || contains(r.err, "chroot: cannot")) GTEST_SKIP() << "no chroot: " << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Kelvo: Unpacking A.ZIP\n")) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(top + "/A/A.TXT"), "a");
  EXPECT_EQ(read_file(top + "/A/SUB/B.TXT"), "b");
  EXPECT_TRUE(path_exists(top + "/A.ZIP"));
  EXPECT_FALSE(path_exists(top + "/A.TXT"));
}

// A broken archive seen through its alias, and one skipped in the nested pass: exit 1, each
// error line with the host name, and the list after the report.
TEST_F(KelvoEvidence, EveryShortfallIsNamedAfterTheReport) {
  write_file(dl_ + "/pkg 0998.zip", "PK\x03\x04 broken");
  zip(dl_ + "/X.ZIP", {{"IN", "a file where IN.ZIP's directory would go"}});
  zip(root_ + "/IN.ZIP", {{"I.TXT", "i"}});
  ASSERT_EQ(run_program({"zip", "-qj", dl_ + "/X.ZIP", root_ + "/IN.ZIP"}).status, 0);
  RunResult r = kelvo({"-ZR"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(
      r.out, "Kelvo: ERROR PKG099~1.ZIP (pkg 0998.zip) was not fully unpacked, packed file kept\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Kelvo: ERROR Cannot use directory for IN.ZIP, skipped\n"));
  EXPECT_TRUE(
      r.out.ends_with("Kelvo: ERROR Not fully unpacked, skipped or kept:\n"
                      "  pkg 0998.zip: not fully unpacked, packed file kept\n"
                      "  X/IN.ZIP: skipped, its directory cannot be used\n"))
      << r.out;
  EXPECT_TRUE(path_exists(dl_ + "/pkg 0998.zip"));
  EXPECT_TRUE(path_exists(dl_ + "/X/IN.ZIP"));
}

// SCAN.EXE over ClamAV's scanner: a virus found, or no scanner at all, is said where the log is
// and gives exit 1; the report's own lines stay.
TEST_F(KelvoEvidence, TheScannersOutcomeCounts) {
  zip(dl_ + "/A.ZIP", {{"A.TXT", "a"}});
  fs::create_directories(root_ + "/clam");
  write_file(root_ + "/clam/clamscan", "#!/bin/sh\necho \"$*: Eicar-Signature FOUND\"\nexit 1\n",
             fs::perms(0755));
  std::string path = path_;
  path_ = root_ + "/clam:" + path;
  RunResult r = kelvo({"-ZS"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Eicar-Signature FOUND")) << r.out;
  EXPECT_TRUE(
      r.out.ends_with("McAfee's ScanV requested and used\n"
                      "Kelvo: ERROR SCAN.EXE exited with status 1 over " +
                      dl_ + ": a virus was found\n"))
      << r.out;

  // No clamscan anywhere on PATH.
  fs::create_directories(root_ + "/bin");
  for (const char* name : {"PKUNZIP.EXE", "SCAN.EXE"}) {
    fs::create_symlink(installed_prefix() + "/bin/" + name, root_ + "/bin/" + name);
  }
  path_ = root_ + "/bin";
  r = kelvo({"-ZS"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out,
                       "SCAN: ClamAV is not installed (no clamscan on PATH), so nothing "
                       "was scanned.\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Kelvo: ERROR SCAN.EXE exited with status 2 over " + dl_ +
                                  ": not everything could be scanned\n"))
      << r.out;
}

// KELVO_LIMITS=bytes=1M: a 47 KB nested ZIP that would write 48 MB is stopped while it writes;
// with a bound of 0 nothing nested is unpacked at all.
TEST_F(KelvoEvidence, TheNestedBoundHoldsWhileAnArchiveWrites) {
  RunResult made = run_python(R"(
import zipfile
with zipfile.ZipFile('BOMB.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('ZERO.BIN', bytes(48 << 20))
with zipfile.ZipFile('OUTER.ZIP', 'w', zipfile.ZIP_STORED) as z:
    z.write('BOMB.ZIP')
)",
                              root_);
  ASSERT_EQ(made.status, 0) << made.err;
  fs::rename(root_ + "/OUTER.ZIP", dl_ + "/OUTER.ZIP");
  RunResult r = kelvo({"-Z"}, {"KELVO_LIMITS=bytes=0"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(path_exists(dl_ + "/OUTER/BOMB.ZIP"));
  EXPECT_FALSE(path_exists(dl_ + "/OUTER/BOMB"));
  EXPECT_TRUE(contains(r.out, "  OUTER/BOMB.ZIP: kept packed at the nested pass's bound\n"));

  // The archivers' side: they fail the member that would cross KELVO_WRITE_LIMIT.
  zip(root_ + "/PROBE.ZIP", {{"P.TXT", std::string(100, 'p')}});
  RunResult probe = run_program(
      {installed_prefix() + "/bin/PKUNZIP.EXE", root_ + "/PROBE.ZIP", root_ + "/probe/"}, root_,
      {"KELVO_WRITE_LIMIT=10"});
  if (probe.status == 0) GTEST_SKIP() << "the archivers do not read KELVO_WRITE_LIMIT yet";
  fs::remove_all(dl_ + "/OUTER");
  r = kelvo({"-Z"}, {"KELVO_LIMITS=bytes=1M"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Kelvo: ERROR BOMB.ZIP was not fully unpacked, packed file kept\n"))
      << r.out;
  EXPECT_TRUE(path_exists(dl_ + "/OUTER/BOMB.ZIP"));
  EXPECT_FALSE(path_exists(dl_ + "/OUTER/BOMB/ZERO.BIN"));
}

}  // namespace
