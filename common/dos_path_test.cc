#include "common/dos_path.h"

#include <gtest/gtest.h>

TEST(DosWildcardMatch, Cases) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.ZIP", "A.ZIP", true},
      {"*.ZIP", "a.zip", true},  // case ignored
      {"*.zip", "A.ZIP", true},
      {"*.ZIP", "old.tar.zip", true},  // split at the last dot
      {"*.ZIP", "A.ZIPX", false},
      {"*.ZIP", "AZIP", false},  // no dot: empty extension
      {"*.ZIP", "A.ZI", false},
      {"*.Z?P", "X.ZIP", true},
      {"*.Z?P", "X.ZP", false},  // "?" inside the part needs a character
      {"*.Z?", "DATA.Z", true},  // "?" matches the end of the part
      {"*.Z?", "DATA.ZO", true},
      {"*.Z?", "DATA.ZOO", false},
      {"*.*", "README", true},
      {"*.*", "A.B.C", true},
      {"*", "README", true},
      {"*", "A.ZIP", false},  // "*" alone leaves the extension empty
      {"A?C.TXT", "ABC.TXT", true},
      {"A?C.TXT", "AC.TXT", false},
      {"AB??.TXT", "AB.TXT", true},
      {"A*X.TXT", "ABC.TXT", true},  // "*" takes the rest of its part
      {"OLD.TAR.*", "old.tar.gz", true},
      {"OLD.TAR.*", "old.tgz", false},
      {"LONGNAME12.ARC", "longname12.arc", true},
      {"*.LZH", "x.lzh.bak", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(DosToHostPath, Cases) {
  struct Case {
    const char* dos;
    const char* cwd;
    bool ok;
    const char* result;  // host path or error text
  } cases[] = {
      {"C:\\", "/home", true, "/"},
      {"c:\\home\\ann\\DL", "/", true, "/home/ann/DL"},
      {"\\x", "/home", true, "/x"},
      {"sub", "/home/ann", true, "/home/ann/sub"},
      {"sub\\A.ZIP", "/", true, "/sub/A.ZIP"},
      {"..", "/home/ann", true, "/home"},
      {"..", "/", true, "/"},
      {"C:\\a\\..\\..\\b", "/", true, "/b"},
      {"C:\\a\\.\\b\\", "/", true, "/a/b"},
      {"C:rel", "/home", true, "/home/rel"},
      {"C:", "/home", true, "/home"},
      {".", "/home/ann", true, "/home/ann"},
      {"D:\\x", "/", false, "No such device"},
      {"a:x", "/", false, "No such device"},
      {"", "/", false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string host, err;
    bool ok = dos_to_host_path(c.dos, c.cwd, &host, &err);
    EXPECT_EQ(ok, c.ok) << c.dos;
    EXPECT_EQ(ok ? host : err, c.result) << c.dos;
  }
}

TEST(HostToDosPath, Cases) {
  EXPECT_EQ(host_to_dos_path("/"), "C:\\");
  EXPECT_EQ(host_to_dos_path("/home/ann/dl"), "C:\\home\\ann\\dl");
  EXPECT_EQ(host_to_dos_path("/home/ann/"), "C:\\home\\ann");
}

TEST(DosNameCanBeCarried, Cases) {
  for (const char* name :
       {"A.ZIP", "old.tar.gz", "very-long_name.with.dots", "\xc3\xa9t\xc3\xa9.zip",
        "\xf0\x9f\x93\xa6.zip", "\xc2\xa0x", "a~b!c@d#e$f%g&h'i(j)k{l}m^n.zip", "-x.zip"}) {
    EXPECT_TRUE(dos_name_can_be_carried(name)) << name;
  }
  for (const char* name : {"",
                           "a b.zip",
                           "x>y.zip",
                           "x<y.zip",
                           "a|b.zip",
                           "a;rm.zip",
                           "a\"b",
                           "a*b",
                           "a+b",
                           "a,b",
                           "a/b",
                           "a:b",
                           "a=b",
                           "a?b",
                           "a[b",
                           "a\\b",
                           "a]b",
                           "a\tb",
                           "a\nb",
                           "a\x7f"
                           "b",
                           "a\x01"
                           "b",
                           "a\xc2\x9b"
                           "b",
                           "a\xc2\x80",
                           "bad\xff.zip",
                           "cut\xc3",
                           "\xed\xa0\x80.zip",
                           "\xe0\x80\x80.zip",
                           "\xf4\x90\x80\x80.zip"}) {
    EXPECT_FALSE(dos_name_can_be_carried(name)) << name;
  }
}

TEST(DosPrintableName, ControlBytesBecomeQuestionMarks) {
  EXPECT_EQ(dos_printable_name("a\nb\x1b[2J\x7f.zip"), "a?b?[2J?.zip");
  EXPECT_EQ(dos_printable_name("a b>c.zip"), "a b>c.zip");
  EXPECT_EQ(dos_printable_name("\xc3\xa9\xc2\x9b"
                               "2J\xff.zip"),
            "\xc3\xa9?2J?.zip");
}

TEST(DosNamesEqual, IgnoresAsciiCaseOnly) {
  EXPECT_TRUE(dos_names_equal("Kelvo.Cfg", "KELVO.CFG"));
  EXPECT_FALSE(dos_names_equal("KELVO.CFG", "KELVO.CF"));
  EXPECT_FALSE(dos_names_equal("\xc3\xa9", "\xc3\x89"));
}

TEST(DosNameStart, AfterTheLastSeparatorOrDrive) {
  EXPECT_EQ(dos_name_start("A.ZIP"), 0u);
  EXPECT_EQ(dos_name_start("C:\\DL\\A.ZIP"), 6u);
  EXPECT_EQ(dos_name_start("DL/A.ZIP"), 3u);
  EXPECT_EQ(dos_name_start("C:A.ZIP"), 2u);
  EXPECT_EQ(dos_name_start("C:\\"), 3u);
  EXPECT_EQ(dos_name_start(""), 0u);
}
