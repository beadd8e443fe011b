#include "platform/short_alias.h"

#include <gtest/gtest.h>

namespace {

DirectoryNames names_of(std::initializer_list<const char*> names) {
  std::vector<DirectoryNames::Entry> entries;
  for (const char* name : names) entries.emplace_back(name, 0);
  DirectoryNames index;
  index.assign(entries);
  return index;
}

std::string find(const DirectoryNames& index, std::string_view dos_name, bool* alias = nullptr) {
  std::string host;
  bool through_alias = false;
  if (!index.find(dos_name, &host, &through_alias)) return "(none)";
  if (alias) *alias = through_alias;
  return host;
}

}  // namespace

TEST(ShortAlias, FormedAsVfatFormsIt) {
  struct Case {
    const char* name;
    const char* alias;
  } cases[] = {
      {"My Downloads", "MYDOWN~1"},
      {"Some Game (1).zip", "SOMEGA~1.ZIP"},
      {"c++ notes.LZH", "C__NOT~1.LZH"},
      {"[disk 2].arj", "_DISK2~1.ARJ"},
      {"a,b;c=d.zip", "A_B_C_~1.ZIP"},
      {"a b.tar.gz", "ABTAR~1.GZ"},
      {"x y.jpeg", "XY~1.JPE"},
      {"x y.", "XY~1"},
      {".x y", "XY~1"},
      {".x y.txt", "XY~1.TXT"},
      {"+++", "___~1"},
      {"   .zip", "_~1.ZIP"},
      {"\x01\x02", "_~1"},
      {"a b.+ +", "AB~1.__"},
      {"a b. ", "AB~1"},
      {"\xc3\xa9t\xc3\xa9 x.zip", "_T_X~1.ZIP"},  // one "_" per UTF-8 character
      {"a\xc2\x9b[2J b.zip", "A_2JB~1.ZIP"},      // the C1 control is dropped
      {"\xff\xfe.zip", "__~1.ZIP"},               // bytes that are not UTF-8: "_" each
      {"a\nb>c|d;e`f\x1b.zip", "ABCD_E~1.ZIP"},   // the backquote is a valid short name
      {"tab\there.zip", "TABHER~1.ZIP"},
      {"a\\b:c*d?e\"f<g.zip", "ABCDEF~1.ZIP"},
  };
  for (const Case& c : cases) {
    DirectoryNames index = names_of({c.name});
    EXPECT_EQ(index.dos_name(c.name), c.alias) << c.name;
    EXPECT_TRUE(is_short_name(index.dos_name(c.name))) << c.name;
  }
}

TEST(ShortAlias, CarryableNamesAreTheirOwnDosNames) {
  DirectoryNames index = names_of({"plain.zip", "old.tar.gz", "\xc3\xa9t\xc3\xa9.zip"});
  EXPECT_EQ(index.dos_name("plain.zip"), "plain.zip");
  EXPECT_EQ(index.dos_name("old.tar.gz"), "old.tar.gz");
  EXPECT_EQ(index.dos_name("\xc3\xa9t\xc3\xa9.zip"), "\xc3\xa9t\xc3\xa9.zip");
}

TEST(ShortAlias, NumberedOverTheEntriesInByteOrder) {
  // Given in another order: numbering follows byte order, not the order of reading.
  DirectoryNames index = names_of({"long name two.zip", "long name one.zip", "SOMEGA~1.TXT",
                                   "Some Game.zip", "x y.zip", "x y.ZIP", "x y.zipx"});
  EXPECT_EQ(index.dos_name("long name one.zip"), "LONGNA~1.ZIP");
  EXPECT_EQ(index.dos_name("long name two.zip"), "LONGNA~2.ZIP");
  // A real name's base takes its number away.
  EXPECT_EQ(index.dos_name("Some Game.zip"), "SOMEGA~2.ZIP");
  // Taken within the group: a number of its own, and no directory rule for it.
  EXPECT_EQ(index.dos_name("x y.ZIP"), "XY~1.ZIP");
  EXPECT_EQ(index.dos_name("x y.zip"), "XY~2.ZIP");
  EXPECT_EQ(index.dos_name("x y.zipx"), "XY~3.ZIP");
  EXPECT_EQ(find(index, "XY~1"), "x y");
  EXPECT_EQ(find(index, "XY~2"), "(none)");
}

TEST(ShortAlias, TheStemIsCutToStayEightCharacters) {
  std::vector<DirectoryNames::Entry> entries;
  for (int i = 0; i < 12; ++i) entries.emplace_back("long name " + std::to_string(100 + i), 0);
  DirectoryNames index;
  index.assign(entries);
  EXPECT_EQ(index.dos_name("long name 100"), "LONGNA~1");
  EXPECT_EQ(index.dos_name("long name 108"), "LONGNA~9");
  EXPECT_EQ(index.dos_name("long name 109"), "LONGN~10");
  EXPECT_EQ(index.dos_name("long name 111"), "LONGN~12");
  EXPECT_EQ(short_alias_stem("A", 999999), "A~999999");
  EXPECT_EQ(short_alias_stem("LONGNA", 123456), "L~123456");
}

TEST(ShortAlias, FindsByNameCaseAliasAndArchiveStem) {
  DirectoryNames index = names_of({"Some Game (1).zip", "A.ZIP", "a.zip", "plain.zip"});
  bool alias = true;
  EXPECT_EQ(find(index, "a.zip", &alias), "a.zip");
  EXPECT_FALSE(alias);
  EXPECT_EQ(find(index, "a.Zip"), "A.ZIP");  // the first in byte order
  EXPECT_EQ(find(index, "PLAIN.ZIP"), "plain.zip");
  EXPECT_EQ(find(index, "somega~1.zip", &alias), "Some Game (1).zip");
  EXPECT_TRUE(alias);
  // The archive's directory, not made yet: the stem stands for the archive's base.
  EXPECT_EQ(find(index, "SOMEGA~1", &alias), "Some Game (1)");
  EXPECT_TRUE(alias);
  EXPECT_FALSE(index.contains("Some Game (1)"));
  EXPECT_EQ(find(index, "SOMEGA~2"), "(none)");
  EXPECT_EQ(find(index, "PLAIN"), "(none)");

  // Once made, the directory is of the same group, with that same alias.
  index.add("Some Game (1)", 1);
  EXPECT_EQ(index.dos_name("Some Game (1)"), "SOMEGA~1");
  EXPECT_EQ(find(index, "SOMEGA~1"), "Some Game (1)");
}

TEST(ShortAlias, NamesByTheirTextBeforeTheLastDot) {
  DirectoryNames index =
      names_of({"PKUNZIP.EXE", "pkunzip.com", "PKUNZIP", "PKUNZIP.EXE.BAK", "PKUNZIPX.EXE"});
  EXPECT_EQ(index.with_base("PKUnzip"),
            (std::vector<std::string>{"PKUNZIP", "PKUNZIP.EXE", "pkunzip.com"}));
  index.remove("PKUNZIP.EXE");
  EXPECT_EQ(index.with_base("PKUNZIP"), (std::vector<std::string>{"PKUNZIP", "pkunzip.com"}));
  EXPECT_EQ(index.with_base("PKUNZIP.EXE"), (std::vector<std::string>{"PKUNZIP.EXE.BAK"}));
  EXPECT_TRUE(index.with_base("NONE").empty());
}

TEST(ShortAlias, AStemOfACarryableBaseStandsForNothingMore) {
  DirectoryNames index = names_of({"notes.my zip", "notes.zip"});
  EXPECT_EQ(index.dos_name("notes.my zip"), "NOTES~1.MYZ");
  EXPECT_EQ(find(index, "NOTES~1"), "(none)");  // MD NOTES~1 makes NOTES~1, not notes
}

TEST(ShortAlias, NumbersStayWhileTheIndexLives) {
  DirectoryNames index = names_of({"b c.zip", "d e.zip", "long name one.zip", "long name two.zip"});
  index.remove("long name one.zip");
  EXPECT_EQ(index.dos_name("long name two.zip"), "LONGNA~2.ZIP");
  index.add("long name a.zip", 0);  // before the others in byte order, numbered after them
  EXPECT_EQ(index.dos_name("long name a.zip"), "LONGNA~3.ZIP");
  // Read again after someone else changed the directory: kept names keep their aliases.
  index.assign({{"long name two.zip", 0}, {"long name a.zip", 0}, {"long name 0.zip", 0}});
  EXPECT_EQ(index.dos_name("long name two.zip"), "LONGNA~2.ZIP");
  EXPECT_EQ(index.dos_name("long name a.zip"), "LONGNA~3.ZIP");
  EXPECT_EQ(index.dos_name("long name 0.zip"), "LONGNA~4.ZIP");
  EXPECT_FALSE(index.contains("b c.zip"));
  EXPECT_EQ(find(index, "BC~1.ZIP"), "(none)");
  // A fresh index of the same names numbers them over byte order.
  DirectoryNames fresh = names_of({"long name two.zip", "long name a.zip", "long name 0.zip"});
  EXPECT_EQ(fresh.dos_name("long name 0.zip"), "LONGNA~1.ZIP");
}

TEST(ShortAlias, ARealNameSpelledAsAnAliasTakesIt) {
  DirectoryNames index = names_of({"sk 2].zip"});
  EXPECT_EQ(index.dos_name("sk 2].zip"), "SK2_~1.ZIP");
  index.add("SK2_~1.ZIP", 0);
  EXPECT_EQ(find(index, "SK2_~1.ZIP"), "SK2_~1.ZIP");
  EXPECT_EQ(index.dos_name("sk 2].zip"), "SK2_~2.ZIP");
  EXPECT_EQ(find(index, "SK2_~2.ZIP"), "sk 2].zip");
}

TEST(ShortAlias, ACopyKeepsTheAliasItWasCopiedBy) {
  DirectoryNames index = names_of({"Some Game (1) readme.txt"});
  EXPECT_EQ(index.dos_name("Some Game (1) readme.txt"), "SOMEGA~1.TXT");
  index.add("Some Game (1).zoo", 0, "SOMEGA~3");
  EXPECT_EQ(index.dos_name("Some Game (1).zoo"), "SOMEGA~3.ZOO");
  // A stem in use is not taken.
  index.add("Some Gamer.zoo", 0, "SOMEGA~1");
  EXPECT_EQ(index.dos_name("Some Gamer.zoo"), "SOMEGA~2.ZOO");
}

TEST(ShortAlias, ShortNames) {
  for (const char* name : {"A", "SOMEGA~1.ZIP", "_~1", "A~1.B", "!#$%&'()", "X.`{}"}) {
    EXPECT_TRUE(is_short_name(name)) << name;
  }
  for (const char* name :
       {"", "ABCDEFGHI", "A.ZIPX", "a.ZIP", "A.", ".ZIP", "A B", "A+B", "A.B.C", "A[1]"}) {
    EXPECT_FALSE(is_short_name(name)) << name;
  }
}

TEST(ShortAlias, ALargeDirectoryKeepsEveryNameThroughAddsAndRemoves) {
  // Enough names to grow the tables many times and to give back the text of removed ones.
  std::vector<DirectoryNames::Entry> entries;
  for (int i = 0; i < 3000; ++i) entries.emplace_back("S" + std::to_string(10000 + i) + ".ZIP", 1);
  DirectoryNames index;
  index.assign(entries);
  for (int i = 0; i < 3000; ++i) {
    std::string dir = "S" + std::to_string(10000 + i);
    index.add(dir, 2);
    if (i % 3) index.remove(dir + ".ZIP");
  }
  for (int i = 0; i < 3000; i += 3) index.remove("S" + std::to_string(10000 + i));
  index.add("long name.zip", 1);
  // Names longer than a size byte and than a block hold.
  std::string longer(300, 'a'), longest(70000, 'b');
  index.add(longer + ".zip", 3);
  index.add(longest, 4);
  for (int i = 0; i < 3000; ++i) {
    std::string dir = "S" + std::to_string(10000 + i);
    std::string archive = dir + ".ZIP";
    EXPECT_EQ(index.contains(archive), i % 3 == 0) << archive;
    EXPECT_EQ(index.tag(dir), i % 3 ? 2 : -1) << dir;
    EXPECT_EQ(find(index, "s" + std::to_string(10000 + i) + ".zip"), i % 3 ? "(none)" : archive);
    EXPECT_EQ(index.with_base(dir).size(), 1u) << dir;
  }
  size_t count = 0;
  index.for_each([&](std::string_view, int) { ++count; });
  EXPECT_EQ(count, 3003u);
  EXPECT_EQ(find(index, "LONGNA~1.ZIP"), "long name.zip");
  EXPECT_EQ(find(index, std::string(300, 'A') + ".ZIP"), longer + ".zip");
  EXPECT_EQ(index.tag(longest), 4);
  // A name of the same size takes the room of the one removed just before.
  index.remove("S10001");
  index.add("T10001", 5);
  EXPECT_FALSE(index.contains("S10001"));
  EXPECT_EQ(index.tag("T10001"), 5);
  EXPECT_EQ(find(index, "t10001"), "T10001");
  index.remove(longer + ".zip");
  EXPECT_FALSE(index.contains(longer + ".zip"));
  EXPECT_EQ(index.with_base(std::string(70000, 'B')), std::vector<std::string>{longest});
}
