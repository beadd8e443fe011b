// The contract of the DOS file services, run over each implementation: the in-memory fake and
// the POSIX services in a temporary directory. What the disk holds is set up and read around
// the interface, as another program would change it.
#include "platform/dos_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/posix_platform.h"
#include "platform/posix_test_directory.h"
#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

// Turns a list of literals into the vector type that the listings and entries() are compared with,
// so an expected result can be written in one line.
std::vector<std::string> v(std::initializer_list<const char*> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

// Paths given to the disks' set-up are relative to the test's directory, in DOS form.
class FakeDisk {
 public:
  // The directory has to exist in the fake before it can be made current. The check is an EXPECT
  // because gtest's ASSERT macros return from the function, which a constructor does not allow.
  FakeDisk() {
    files_.add_directory(root());
    std::string err;
    EXPECT_TRUE(files_.change_directory(root(), &err)) << err;
  }
  DosFiles& files() { return files_; }
  std::string root() const { return "C:\\T"; }
  std::string host_root() const { return "/T"; }
  void add_file(const std::string& path, const std::string& content, bool read_only = false,
                bool executable = false) {
    files_.add_file(root() + "\\" + path, content, read_only, executable);
  }
  void add_directory(const std::string& path) { files_.add_directory(root() + "\\" + path); }
  // A missing file gives "(none)" and not an empty string, so a test can tell it from a file that
  // exists with no content.
  std::string content(const std::string& path) {
    std::string content;
    return files_.file_content(root() + "\\" + path, &content) ? content : "(none)";
  }
  // The names in a directory as stored, sorted, directories with a closing "/".
  std::vector<std::string> entries(const std::string& path) {
    // The prefix ends in a backslash, so "D" gives "C:\T\D\" and a sibling such as "C:\T\D.ZOO" is
    // not taken for something inside D. An empty path gives "C:\T\", the test's directory itself.
    std::string prefix = root() + "\\" + (path.empty() ? "" : path + "\\");
    std::vector<std::string> names;
    for (const std::string& entry : files_.tree()) {
      // An entry equal to the prefix is the directory being listed, not something in it.
      if (!entry.starts_with(prefix) || entry.size() == prefix.size()) continue;
      std::string rest = entry.substr(prefix.size());
      size_t cut = rest.find('\\');
      // A backslash before the last character means the entry lies deeper down. With prefix
      // "C:\T\", the rest "D\" has cut 1 and size 2 and is kept as "D/", while "D\X" has size 3
      // and is skipped.
      if (cut != std::string::npos && cut + 1 != rest.size()) continue;
      if (cut != std::string::npos) rest.replace(cut, 1, "/");
      names.push_back(rest);
    }
    // There is no sort here: the names come in the order of tree(), and the tests compare them as
    // an ordered list.
    return names;
  }

 private:
  FakeDosFiles files_;
};

class PosixDisk {
 public:
  DosFiles& files() { return files_; }
  std::string root() const { return dir_.dos_path(); }
  std::string host_root() const { return dir_.path().string(); }
  void add_file(const std::string& path, const std::string& content, bool read_only = false,
                bool executable = false) {
    // Missing parents are made first, so a test can add "Sub\Deeper\File.Zip" in one call.
    fs::path host = host_of(path);
    fs::create_directories(host.parent_path());
    write_file(
        host, content,
        fs::perms(executable ? 0755 : 0644) & ~(read_only ? fs::perms(0222) : fs::perms::none));
  }
  // Making a directory that exists already is no error here, unlike in the services under test,
  // where make_directory refuses it.
  void add_directory(const std::string& path) { fs::create_directories(host_of(path)); }
  std::string content(const std::string& path) {
    // A directory also reads as "(none)", since only a regular file has content to compare.
    return fs::is_regular_file(host_of(path)) ? read_file(host_of(path)) : "(none)";
  }
  std::vector<std::string> entries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(host_of(path))) {
      // The slash is added before the sort, so it takes part in the order: "D.ZOO" comes before
      // "D/" because '.' is the byte just below '/'. The expected lists in the tests rely on this
      // for both disks.
      names.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    }
    // A directory_iterator promises no order, so the names must be sorted before they can be
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  // The path is taken by value because its separators are changed in place. An empty path is
  // handled apart: joining an empty path with / would leave a trailing slash on the directory.
  fs::path host_of(std::string path) const {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.empty() ? dir_.path() : dir_.path() / path;
  }
  // Members are built in the order declared and destroyed in reverse, so the directory is there
  // before the services are made and outlasts them. Keep it first.
  CurrentTempDirectory dir_;
  PosixDosFiles files_;
};

template <typename Disk>
class DosFilesContract : public ::testing::Test {
 protected:
  // The three members below are initialised from the disk, so it must stay declared before them.
  // gtest makes a new fixture for each test, hence each test starts with a fresh disk.
  Disk disk;
  DosFiles& files = disk.files();
  const std::string root = disk.root();            // the test's directory, current at the start
  const std::string host_root = disk.host_root();  // the same as the host names it
  std::string err;
};

struct DiskName {
  // gtest calls this with the type under test and puts the result in the test's name. The index is
  // not needed. A further disk type needs its own branch here, or it would also be called "Posix".
  template <typename Disk>
  static std::string GetName(int) {
    return std::is_same_v<Disk, FakeDisk> ? "Fake" : "Posix";
  }
};

using Disks = ::testing::Types<FakeDisk, PosixDisk>;
// Each TYPED_TEST below is built and run once for each type in Disks, so an expectation holds only
// if both implementations meet it, down to the error text.
TYPED_TEST_SUITE(DosFilesContract, Disks, DiskName);

// The other tests compare err with literal texts of this kind, so this pins the wording they
// depend on.
TEST(OsErrorText, IsTheHostText) {
  EXPECT_EQ(os_error_text(EACCES), "Permission denied");
  EXPECT_EQ(os_error_text(ENOSPC), "No space left on device");
}

}  // namespace

TYPED_TEST(DosFilesContract, ListingIsNormalFilesInByteOrderWithAliasesForUncarriableNames) {
  // The fixture is a template, so its members are only found through this->. Local references keep
  // the calls below short.
  DosFiles& files = this->files;
  std::string& err = this->err;
  for (const char* name : {"b.zip", "A.ZIP", "c.ZiP", ".hidden.zip", "x>y.zip", "a b.zip",
                           "notes.txt", "old.tar.zip"}) {
    this->disk.add_file(name, "x");
  }
  // This directory's name matches the pattern, so its absence from the listing shows that only
  // files are listed.
  this->disk.add_directory("SUB.ZIP");
  DosListing listing;
  ASSERT_TRUE(files.find_files(this->root + "\\*.zip", &listing, &err)) << err;
  // Six of the eight files are left: ".hidden.zip" is hidden and "notes.txt" does not match. Bytes
  // decide the order, so capitals come before small letters, and "A.ZIP" comes before "AB~1.ZIP"
  // because '.' is below 'B'. The space and the '>' are dropped from the two aliases.
  EXPECT_EQ(listing.names, v({"A.ZIP", "AB~1.ZIP", "XY~1.ZIP", "b.zip", "c.ZiP", "old.tar.zip"}));
  EXPECT_TRUE(listing.passed_over.empty());

  ASSERT_TRUE(files.find_files("*.TXT", &listing, &err)) << err;
  EXPECT_EQ(listing.names, v({"notes.txt"}));
  // A directory without matches is a success with an empty list. Only a directory that cannot be
  // read is a failure, as the next three cases show.
  ASSERT_TRUE(files.find_files("SUB.ZIP\\*.*", &listing, &err)) << err;
  EXPECT_TRUE(listing.names.empty());

  EXPECT_FALSE(files.find_files("NONE\\*.ZIP", &listing, &err));
  EXPECT_EQ(err, "No such file or directory");
  // A file standing where a directory is needed gets its own error, different from that of a
  // missing name.
  EXPECT_FALSE(files.find_files("notes.txt\\*.*", &listing, &err));
  EXPECT_EQ(err, "Not a directory");
  EXPECT_FALSE(files.find_files("D:\\*.ZIP", &listing, &err));
  EXPECT_EQ(err, "No such device");
}

// One reading of a directory gives every entry's identity, and for each pattern the listing
// find_files gives.
TYPED_TEST(DosFilesContract, OneReadingListsWhatEveryPatternFinds) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  for (const char* name :
       {"b.zip", "A.ZIP", ".hidden.zip", "x>y.zip", "a b.arj", "notes", "old.tar.zip", "C.ARJ"}) {
    this->disk.add_file(std::string("D\\") + name, "x");
  }
  this->disk.add_directory("D\\SUB.ZIP");
  DirectoryEntries read;
  ASSERT_TRUE(files.directory_entries("D", &read, &err)) << err;
  // The nine are the eight files and the directory SUB.ZIP. Hidden files and directories are kept
  // among the entries, although they are left out of files.
  EXPECT_EQ(read.entries.size(), 9u);
  EXPECT_EQ(std::count_if(read.entries.begin(), read.entries.end(),
                          [](const DirectoryEntry& e) { return e.regular; }),
            8);
  EXPECT_EQ(read.files.size(), 7u);  // neither the hidden file nor the directory
  // The patterns cover a plain extension, both forms of "everything", a name in another case, a
  // single-character wildcard, and "*.LZH", which matches nothing and must give an empty list both
  // ways.
  for (const char* pattern : {"*.ZIP", "*.ARJ", "*.*", "*", "B.ZIP", "*.Z?P", "*.LZH"}) {
    DosListing found, matched;
    ASSERT_TRUE(files.find_files(std::string("D\\") + pattern, &found, &err)) << err;
    match_files(read, pattern, &matched);
    // The form of std::equal with four iterators also fails when the lengths differ, so a list
    // that is merely the beginning of the other does not pass.
    EXPECT_TRUE(std::equal(matched.names.begin(), matched.names.end(), found.names.begin(),
                           found.names.end()))
        << pattern;
    EXPECT_EQ(matched.passed_over, found.passed_over) << pattern;
  }
  EXPECT_FALSE(files.directory_entries("D\\notes", &read, &err));
  EXPECT_FALSE(files.directory_entries("NONE", &read, &err));
}

// A directory's stamp stays while the program makes and removes directories in it, and changes
// when a file comes or goes: a program search there need not be made again for every archive's
// directory.
TYPED_TEST(DosFilesContract, DirectoryStampsChangeWithFilesNotWithTheProgramsDirectories) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  this->disk.add_file("P\\X.TXT", "x");
  DosListing listing;
  ASSERT_TRUE(files.find_files("P\\*.*", &listing, &err)) << err;
  FileIdentity first, now;
  ASSERT_TRUE(files.make_directory("P\\D", &err)) << err;
  // The first stamp is taken while P\D exists. Removing D and later making E must both leave it
  // equal. On a POSIX host either step changes the directory's modification time, so that time
  // alone cannot serve as the stamp.
  ASSERT_TRUE(files.directory_identity("P", &first));
  ASSERT_TRUE(files.remove_directory("P\\D", &err)) << err;
  // Here the directory is named by its full path and before by a relative one, so the stamp must
  // not depend on the spelling.
  ASSERT_TRUE(files.directory_identity(this->root + "\\P", &now));
  EXPECT_EQ(now, first);
  ASSERT_TRUE(files.make_directory("P\\E", &err)) << err;
  ASSERT_TRUE(files.directory_identity("P", &now));
  EXPECT_EQ(now, first);
  // A file removed through the same services still changes the stamp; only their directories are
  // exempt.
  ASSERT_TRUE(files.delete_file("P\\X.TXT", &err)) << err;
  ASSERT_TRUE(files.directory_identity("P", &now));
  EXPECT_NE(now, first);
  EXPECT_FALSE(files.directory_identity("P\\NONE", &now));
}

TYPED_TEST(DosFilesContract, StrangeNamesReachListingsAndPathsOnlyAsAliases) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  // \302\233 is CSI, the C1 control, in UTF-8.
  const char* names[] = {"a\nb.zip",        "x>y.zip",     "p|q.zip",
                         "a;rm -rf.zip",    "a`id` b.zip", "e\x1b[2J.zip",
                         "c\302\2332J.zip", "bad\xff.zip", "t\tab.zip"};
  // Each file holds its own name as content, so what is read through an alias tells which file the
  // alias led to.
  for (const char* name : names) this->disk.add_file(name, name);
  this->disk.add_directory("d\x1b[31m >x");
  DosListing listing;
  ASSERT_TRUE(files.find_files("*.ZIP", &listing, &err)) << err;
  // All nine strange names must be listed, so none may be dropped for being hard to carry. This is
  // an ASSERT because the loop and the comparison below mean little with some missing.
  ASSERT_EQ(listing.names.size(), std::size(names));
  std::vector<std::string> contents;
  for (std::string_view name : listing.names) {
    // The search looks for a first character outside the set. Finding none means the alias has
    // only capitals, digits and a few marks: no space, control character, quote, ';', '|' or '>'
    // gets through.
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~.`-"),
              std::string::npos)
        << name;
    auto file = files.open_file(name, DosOpenMode::read, &err);
    ASSERT_TRUE(file) << name << ": " << err;
    char buf[64];
    size_t got = 0;
    ASSERT_TRUE(file->read(buf, sizeof buf, &got, &err)) << err;
    // The bytes are taken by count, since read does not end the buffer with a null.
    contents.emplace_back(buf, got);
  }
  // Each alias leads to its own file.
  std::vector<std::string> expected(std::begin(names), std::end(names));
  // The listing is in the order of the aliases, not of the host names, so both lists are sorted
  // before they are compared.
  std::sort(expected.begin(), expected.end());
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, expected);
  std::string cwd;
  // The alias is accepted in small letters but reported in capitals. In "d\x1b[31m >x" the escape
  // character and the bracket leave one underscore, the space and the '>' vanish, and "D_31MX"
  // gets the number 1.
  ASSERT_TRUE(files.change_directory("d_31mx~1", &err)) << err;
  ASSERT_TRUE(files.current_directory(&cwd, &err)) << err;
  EXPECT_EQ(cwd, this->root + "\\D_31MX~1");
}

TYPED_TEST(DosFilesContract, DirectoriesAndTheCurrentDirectory) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  const std::string& root = this->root;
  std::string cwd;
  ASSERT_TRUE(files.current_directory(&cwd, &err)) << err;
  EXPECT_EQ(cwd, root);
  // The directories are added behind the services' back, then entered with other capitals than
  // those stored.
  this->disk.add_directory("Home\\Ann");
  ASSERT_TRUE(files.change_directory(root + "\\HOME\\ann", &err)) << err;
  ASSERT_TRUE(files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, root + "\\Home\\Ann");  // spelled as stored

  ASSERT_TRUE(files.make_directory("DL", &err)) << err;
  EXPECT_EQ(this->disk.entries("Home\\Ann"), v({"DL/"}));
  // The name differs only in case, so it counts as taken. The error is "Permission denied" and not
  // the host's "File exists", and an existing file of that name gets the same answer.
  EXPECT_FALSE(files.make_directory("dl", &err));
  EXPECT_EQ(err, "Permission denied");
  this->disk.add_file("Home\\Ann\\F.TXT", "x");
  EXPECT_FALSE(files.make_directory("F.TXT", &err));
  EXPECT_EQ(err, "Permission denied");
  // Parents are not made on the way: a missing one is an error.
  EXPECT_FALSE(files.make_directory("NONE\\X", &err));
  EXPECT_EQ(err, "No such file or directory");

  ASSERT_TRUE(files.change_directory("DL", &err));
  ASSERT_TRUE(files.change_directory("..", &err));
  ASSERT_TRUE(files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, root + "\\Home\\Ann");
  EXPECT_FALSE(files.change_directory("F.TXT", &err));
  EXPECT_EQ(err, "Not a directory");
  EXPECT_FALSE(files.change_directory("NONE", &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_FALSE(files.change_directory("E:\\", &err));
  EXPECT_EQ(err, "No such device");
  ASSERT_TRUE(files.change_directory("C:\\", &err));
  ASSERT_TRUE(files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, "C:\\");
  // The rest of the test uses relative names again, so the current directory has to be put back
  // after the visit to the drive's root.
  ASSERT_TRUE(files.change_directory(root + "\\Home\\Ann", &err));

  this->disk.add_file("Home\\Ann\\DL\\A.ZIP", "x");
  EXPECT_FALSE(files.remove_directory("DL", &err));
  EXPECT_EQ(err, "Directory not empty");
  // The directory becomes removable once its last file is gone. Both names are given in another
  // case than stored.
  EXPECT_TRUE(files.delete_file("DL\\a.zip", &err)) << err;
  EXPECT_TRUE(files.remove_directory("dl", &err)) << err;
  EXPECT_FALSE(files.is_directory("DL"));
  EXPECT_FALSE(files.remove_directory("dl", &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_FALSE(files.remove_directory("F.TXT", &err));
  EXPECT_EQ(err, "Not a directory");
  this->disk.add_directory("Home\\Ann\\EMPTY");
  ASSERT_TRUE(files.change_directory("EMPTY", &err));
  // The current directory is refused even when named by its full path. Linux itself would let a
  // process remove its empty current directory, so the POSIX services have to make this check.
  EXPECT_FALSE(files.remove_directory(root + "\\Home\\Ann\\EMPTY", &err));
  EXPECT_EQ(err, "Device or resource busy");
  ASSERT_TRUE(files.change_directory("..", &err));
  // EMPTY survived the refusal above, while DL is gone.
  EXPECT_EQ(this->disk.entries("Home\\Ann"), v({"EMPTY/", "F.TXT"}));
}

TYPED_TEST(DosFilesContract, DeleteRefusesReadOnlyFilesDirectoriesAndMissingFiles) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  this->disk.add_file("DL\\RO.ZIP", "x", /*read_only=*/true);
  this->disk.add_file("DL\\RW.ZIP", "x");
  // On a POSIX host, unlink looks at the permissions of the directory and not of the file, so the
  // refusal of a read-only file must come from the services themselves.
  EXPECT_FALSE(files.delete_file("DL\\ro.zip", &err));
  EXPECT_EQ(err, "Permission denied");
  EXPECT_FALSE(files.delete_file("DL", &err));
  EXPECT_EQ(err, "Is a directory");
  EXPECT_FALSE(files.delete_file("DL\\NONE", &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_TRUE(files.delete_file(this->root + "\\dl\\rw.ZIP", &err)) << err;
  EXPECT_EQ(this->disk.entries("DL"), v({"RO.ZIP"}));
}

TYPED_TEST(DosFilesContract, CopyIntoADirectoryNeverReplacesAnything) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  // The source is read-only on purpose, to show that its mode is not carried over to the copy.
  this->disk.add_file("D.ZOO", "zoo data", /*read_only=*/true);
  this->disk.add_directory("D");
  // When the target is a directory, the copy takes the source's name as stored, "D.ZOO", and not
  // as typed in the call.
  ASSERT_TRUE(files.copy_file("d.zoo", "d", &err)) << err;
  EXPECT_EQ(this->disk.content("D\\D.ZOO"), "zoo data");
  EXPECT_EQ(this->disk.entries("D"), v({"D.ZOO"}));
  // The copy is never read-only, so the unpacker can delete it after ZOO ran.
  EXPECT_TRUE(files.open_file("D\\D.ZOO", DosOpenMode::append, &err)) << err;

  this->disk.add_file("E.ZIP", "old");
  this->disk.add_file("N.ZIP", "new");
  this->disk.add_file("RO.ZIP", "keep", /*read_only=*/true);
  for (const char* target : {"e.zip", "D", "RO.ZIP"}) {
    // The target "D" is a conflict only for D.ZOO, which was copied there above. N.ZIP has no
    // namesake in D and would be copied, so the source depends on the target.
    EXPECT_FALSE(files.copy_file(std::string(target) == "D" ? "D.ZOO" : "N.ZIP", target, &err))
        << target;
    EXPECT_EQ(err, "Permission denied") << target;
  }
  EXPECT_EQ(this->disk.content("E.ZIP"), "old");
  EXPECT_EQ(this->disk.content("RO.ZIP"), "keep");
  ASSERT_TRUE(files.copy_file("N.ZIP", this->root + "\\F.ZIP", &err)) << err;
  EXPECT_EQ(this->disk.content("F.ZIP"), "new");

  EXPECT_FALSE(files.copy_file("NONE", "X.ZIP", &err));
  EXPECT_EQ(err, "No such file or directory");
  // The source is fine here; it is the target's directory that is missing, and it is not made.
  EXPECT_FALSE(files.copy_file("N.ZIP", "NONE\\X.ZIP", &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_FALSE(files.copy_file("D", "X.ZIP", &err));
  EXPECT_EQ(err, "Is a directory");
  // Whatever happened, nothing is left beside the targets.
  EXPECT_EQ(this->disk.entries(""), v({"D.ZOO", "D/", "E.ZIP", "F.ZIP", "N.ZIP", "RO.ZIP"}));
  EXPECT_EQ(this->disk.entries("D"), v({"D.ZOO"}));
}

// The ZOO sequence's copy, only read before it is deleted: a second name for the data where the
// packed file may be written, so DEL of either name leaves the other whole; a read-only file is
// copied, since a read-only copy could not be deleted.
TYPED_TEST(DosFilesContract, SharedCopyIsASecondNameOfAWritableFile) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  this->disk.add_file("D.ZOO", "zoo data");
  this->disk.add_file("R.ZOO", "read only", /*read_only=*/true);
  this->disk.add_directory("D");
  FileIdentity packed, copy;
  ASSERT_TRUE(files.share_file("d.zoo", "d", &err)) << err;
  ASSERT_TRUE(files.file_identity("D.ZOO", &packed, &err)) << err;
  ASSERT_TRUE(files.file_identity("D\\D.ZOO", &copy, &err)) << err;
  // Equal identities show that no data was copied: both names lead to the same file.
  EXPECT_EQ(copy, packed);
  EXPECT_FALSE(files.share_file("D.ZOO", "D", &err));  // never over an existing name
  EXPECT_EQ(err, "Permission denied");
  ASSERT_TRUE(files.delete_file("D\\D.ZOO", &err)) << err;
  EXPECT_EQ(this->disk.content("D.ZOO"), "zoo data");
  // Unlinking one name updates the change time of the file left under the other, yet the identity
  // must stay equal, so it cannot rest on that time.
  ASSERT_TRUE(files.file_identity("D.ZOO", &copy, &err)) << err;
  EXPECT_EQ(copy, packed);

  ASSERT_TRUE(files.share_file("R.ZOO", "D", &err)) << err;
  ASSERT_TRUE(files.file_identity("R.ZOO", &packed, &err)) << err;
  ASSERT_TRUE(files.file_identity("D\\R.ZOO", &copy, &err)) << err;
  // Only the inode is compared, since a difference there is enough to show a separate file,
  // whatever the sizes and times are.
  EXPECT_NE(copy.inode, packed.inode);
  // Appending to the copy proves two things: it is writable although its source is not, and it
  // shares no data with the source, which keeps its nine bytes.
  std::unique_ptr<DosFile> file = files.open_file("D\\R.ZOO", DosOpenMode::append, &err);
  ASSERT_TRUE(file) << err;
  ASSERT_TRUE(file->write("!", &err) && file->close(&err)) << err;
  EXPECT_EQ(this->disk.content("R.ZOO"), "read only");
  EXPECT_EQ(this->disk.content("D\\R.ZOO"), "read only!");
  EXPECT_EQ(this->disk.entries("D"), v({"R.ZOO"}));
}

TYPED_TEST(DosFilesContract, OpenReadAppend) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  this->disk.add_directory("T");
  // Append mode creates a file that does not exist yet. Opened again below under another spelling,
  // the same file is continued and not emptied.
  auto out = files.open_file("T\\LOG.TXT", DosOpenMode::append, &err);
  ASSERT_TRUE(out) << err;
  ASSERT_TRUE(files.change_directory("C:\\", &err));  // the open file stays the same file
  ASSERT_TRUE(out->write("one\r\n", &err)) << err;
  ASSERT_TRUE(out->close(&err)) << err;
  out = files.open_file(this->root + "\\t\\log.txt", DosOpenMode::append, &err);
  ASSERT_TRUE(out) << err;
  ASSERT_TRUE(out->write("two\r\n", &err)) << err;
  ASSERT_TRUE(out->close(&err)) << err;
  EXPECT_EQ(this->disk.content("T\\LOG.TXT"), "one\r\ntwo\r\n");

  auto in = files.open_file(this->root + "\\T\\Log.Txt", DosOpenMode::read, &err);
  ASSERT_TRUE(in) << err;
  // The buffer is smaller than the ten bytes in the file, so the loop has to read several times.
  // The end of the file is a successful read of zero bytes, and the loop stops there or at a
  // failure.
  char buf[4];
  size_t got = 0;
  std::string all;
  while (in->read(buf, sizeof buf, &got, &err) && got > 0) all.append(buf, got);
  EXPECT_EQ(all, "one\r\ntwo\r\n");

  // The current directory is still the drive's root from above, and the relative names that follow
  // need the test's directory.
  ASSERT_TRUE(files.change_directory(this->root, &err));
  EXPECT_FALSE(files.open_file("T\\NONE", DosOpenMode::read, &err));
  EXPECT_EQ(err, "No such file or directory");
  // Append creates a missing file but not a missing directory.
  EXPECT_FALSE(files.open_file("NONE\\NEW", DosOpenMode::append, &err));
  EXPECT_EQ(err, "No such file or directory");
  this->disk.add_file("T\\RO", "", /*read_only=*/true);
  EXPECT_FALSE(files.open_file("T\\RO", DosOpenMode::append, &err));
  EXPECT_EQ(err, "Permission denied");
  EXPECT_FALSE(files.open_file("T", DosOpenMode::read, &err));
  EXPECT_EQ(err, "Is a directory");
}

TYPED_TEST(DosFilesContract, HostPathsResolveExistingComponentsIgnoringCase) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  this->disk.add_file("Sub\\Deeper\\File.Zip", "x");
  std::string host;
  ASSERT_TRUE(files.host_path(this->root + "\\SUB\\deeper\\FILE.ZIP", &host, &err)) << err;
  EXPECT_EQ(host, this->host_root + "/Sub/Deeper/File.Zip");
  // Components that do not exist are no error: "sub" takes its stored spelling "Sub", while
  // "NEW\Name" is passed on as written. This lets a caller get the host path of something yet to
  // be made.
  ASSERT_TRUE(files.host_path("sub\\NEW\\Name", &host, &err)) << err;
  EXPECT_EQ(host, this->host_root + "/Sub/NEW/Name");
  ASSERT_TRUE(files.host_path("C:\\", &host, &err)) << err;
  EXPECT_EQ(host, "/");
  EXPECT_TRUE(files.is_directory("SUB\\DEEPER"));
  EXPECT_FALSE(files.is_directory("SUB\\DEEPER\\FILE.ZIP"));
  EXPECT_FALSE(files.is_directory("NONE"));
  EXPECT_FALSE(files.host_path("B:\\X", &host, &err));
  EXPECT_EQ(err, "No such device");
  // Only a path that needs an alias has an alias's host path.
  EXPECT_FALSE(files.alias_host_path("sub\\deeper\\file.zip", &host));
}

TYPED_TEST(DosFilesContract, AliasesInPathsListingsAndArchiveDirectories) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  const std::string downloads = this->host_root + "/My Downloads";
  // Each archive holds a different single character, so reading one byte is enough to tell which
  // file an alias means.
  this->disk.add_file("My Downloads\\Some Game (1).zip", "Z");
  this->disk.add_file("My Downloads\\long name one.zip", "1");
  this->disk.add_file("My Downloads\\long name two.zip", "2");
  std::string cwd, host;
  ASSERT_TRUE(files.change_directory(this->root + "\\MYDOWN~1", &err)) << err;
  ASSERT_TRUE(files.current_directory(&cwd, &err));
  // The host name contains a space, so the current directory is reported by its alias and not as
  // stored.
  EXPECT_EQ(cwd, this->root + "\\MYDOWN~1");
  DosListing listing;
  ASSERT_TRUE(files.find_files("*.ZIP", &listing, &err));
  // Both long names shorten to the same six letters, LONGNA, and only the number tells them apart.
  // The read below confirms that ~2 is the second file.
  EXPECT_EQ(listing.names, v({"LONGNA~1.ZIP", "LONGNA~2.ZIP", "SOMEGA~1.ZIP"}));
  auto file = files.open_file("LONGNA~2.ZIP", DosOpenMode::read, &err);
  ASSERT_TRUE(file) << err;
  char c = 0;
  size_t got = 0;
  ASSERT_TRUE(file->read(&c, 1, &got, &err));
  EXPECT_EQ(c, '2');

  // The archive's alias stem, asked for as a new directory, is made as the archive's base.
  ASSERT_TRUE(files.make_directory("SOMEGA~1", &err)) << err;
  EXPECT_EQ(this->disk.entries("My Downloads"),
            v({"Some Game (1).zip", "Some Game (1)/", "long name one.zip", "long name two.zip"}));
  // The alias now belongs to the directory just made, so asking again is a conflict and does not
  // make a further directory with another number.
  EXPECT_FALSE(files.make_directory("somega~1", &err));
  EXPECT_EQ(err, "Permission denied");
  ASSERT_TRUE(files.change_directory("SOMEGA~1", &err)) << err;
  ASSERT_TRUE(files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, this->root + "\\MYDOWN~1\\SOMEGA~1");
  ASSERT_TRUE(files.change_directory("..", &err));

  // A copy into a directory keeps the host name, and the alias it was copied by.
  ASSERT_TRUE(files.copy_file("SOMEGA~1.ZIP", "SOMEGA~1", &err)) << err;
  EXPECT_EQ(this->disk.content("My Downloads\\Some Game (1)\\Some Game (1).zip"), "Z");
  ASSERT_TRUE(files.alias_host_path("SOMEGA~1\\SOMEGA~1.ZIP", &host));
  EXPECT_EQ(host, downloads + "/Some Game (1)/Some Game (1).zip");
  ASSERT_TRUE(files.host_path("somega~1.zip", &host, &err));
  EXPECT_EQ(host, downloads + "/Some Game (1).zip");
  // No file has this alias, so the call fails and makes up no path.
  EXPECT_FALSE(files.alias_host_path("SOMEGA~2.ZIP", &host));
  EXPECT_FALSE(files.alias_host_path(this->root, &host));

  // Removing an archive changes no other alias.
  ASSERT_TRUE(files.delete_file("LONGNA~1.ZIP", &err)) << err;
  ASSERT_TRUE(files.find_files("*.ZIP", &listing, &err));
  // The remaining file keeps ~2 although ~1 is free again. Names already handed out during a run
  // stay valid.
  EXPECT_EQ(listing.names, v({"LONGNA~2.ZIP", "SOMEGA~1.ZIP"}));
  // The path goes into the directory, back out and in again. It must be resolved before the check,
  // and the copied archive inside still prevents the removal.
  EXPECT_FALSE(files.remove_directory("SOMEGA~1\\..\\SOMEGA~1", &err));
  EXPECT_EQ(err, "Directory not empty");
}

// The run's own changes keep the names it holds; others' are seen at the next look, also right
// after one of the run's own, within the same tick of the directory's time of change.
TYPED_TEST(DosFilesContract, ChangesMadeByOthersAreSeenAtTheNextLook) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  this->disk.add_file("long name one.zip", "1");
  this->disk.add_file("long name two.zip", "2");
  // A deletion through the services comes directly before the changes from outside, so that what
  // they remember after their own change is put to the test.
  ASSERT_TRUE(files.delete_file("LONGNA~1.ZIP", &err)) << err;
  DosListing listing;
  // The rounds follow each other without a pause, so many additions can share one time stamp. In
  // round 0 the patterns give 1 and 2 names, in round 19 they give 20 and 21, the extra one being
  // the old archive.
  for (int i = 0; i < 20; ++i) {
    this->disk.add_file("new " + std::to_string(i) + ".zip", "n");
    ASSERT_TRUE(files.find_files("NEW*.ZIP", &listing, &err)) << err;
    EXPECT_EQ(listing.names.size(), static_cast<size_t>(i + 1));  // matched by host name
    ASSERT_TRUE(files.find_files("*.ZIP", &listing, &err));
    ASSERT_EQ(listing.names.size(), static_cast<size_t>(i + 2));
    // The old archive keeps its alias through all the additions, and comes first because 'L' sorts
    // before 'N'.
    EXPECT_EQ(listing.names[0], "LONGNA~2.ZIP");
  }
  this->disk.add_directory("later dir");
  EXPECT_TRUE(files.is_directory("LATERD~1"));
}

TYPED_TEST(DosFilesContract, IdentitiesAndTreeSizes) {
  DosFiles& files = this->files;
  std::string& err = this->err;
  this->disk.add_file("A.ZIP", "abc");
  // The content and size equal those of A.ZIP, so the two identities can differ only if they say
  // more than that.
  this->disk.add_file("B.ZIP", "abc");
  this->disk.add_file("D\\X", "12345");
  this->disk.add_file("D\\E\\Y", "1");
  FileIdentity a, same, b;
  ASSERT_TRUE(files.file_identity("a.zip", &a, &err)) << err;
  ASSERT_TRUE(files.file_identity(this->root + "\\A.ZIP", &same, &err)) << err;
  ASSERT_TRUE(files.file_identity("B.ZIP", &b, &err)) << err;
  EXPECT_EQ(a, same);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size, 3u);
  auto out = files.open_file("A.ZIP", DosOpenMode::append, &err);
  // A null file stops the chain before write is called. The close is part of the check, so a
  // failure there also fails the test.
  ASSERT_TRUE(out && out->write("d", &err) && out->close(&err)) << err;
  ASSERT_TRUE(files.file_identity("A.ZIP", &same, &err)) << err;
  // An identity taken earlier no longer matches once the file has changed, even though it is the
  // same file under the same name.
  EXPECT_NE(a, same);
  EXPECT_EQ(same.size, 4u);
  EXPECT_FALSE(files.file_identity("D", &a, &err));
  EXPECT_EQ(err, "Is a directory");
  EXPECT_FALSE(files.file_identity("NONE", &a, &err));
  EXPECT_EQ(err, "No such file or directory");

  FileIdentity d, d_again, e;
  ASSERT_TRUE(files.directory_identity("d", &d));
  ASSERT_TRUE(files.directory_identity(this->root + "\\D", &d_again));
  ASSERT_TRUE(files.directory_identity("D\\E", &e));
  EXPECT_EQ(d, d_again);
  EXPECT_NE(d, e);
  EXPECT_FALSE(files.directory_identity("A.ZIP", &d));
  EXPECT_FALSE(files.directory_identity("NONE", &d));

  unsigned long long bytes = 0;
  ASSERT_TRUE(files.tree_size("d", &bytes, &err)) << err;
  // The five bytes of D\X and the one byte of D\E\Y make 6: the count goes down into
  // subdirectories and adds nothing for the directories themselves.
  EXPECT_EQ(bytes, 6u);
  ASSERT_TRUE(files.tree_size(this->root, &bytes, &err)) << err;
  // A.ZIP counts with 4 bytes after the append, B.ZIP with 3 and D with 6, which makes 13.
  EXPECT_EQ(bytes, 13u);
  EXPECT_FALSE(files.tree_size("NONE", &bytes, &err));
  EXPECT_EQ(err, "No such file or directory");
}

TYPED_TEST(DosFilesContract, ProgramsAreExecutableRegularFiles) {
  DosFiles& files = this->files;
  this->disk.add_file("BIN\\TOOL.EXE", "#!/bin/sh\n", false, /*executable=*/true);
  // This file has the same content and extension as TOOL.EXE and lacks only the execute
  // permission, so that permission alone must decide.
  this->disk.add_file("BIN\\PLAIN.EXE", "#!/bin/sh\n");
  EXPECT_TRUE(files.is_program(this->root + "\\bin\\tool.exe"));
  EXPECT_TRUE(files.is_program("BIN\\TOOL.EXE"));
  EXPECT_FALSE(files.is_program("BIN\\PLAIN.EXE"));
  // Directories usually carry execute permission on a POSIX host, so checking the permission
  // without the file type would accept this one.
  EXPECT_FALSE(files.is_program("BIN"));
  EXPECT_FALSE(files.is_program("BIN\\NONE.EXE"));
}
