#include "unpacker/kinds.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A new row must keep the table whole: one place each in the detection lines and on the syntax
// screen, its own letter and pattern, and a shared archiver detected after the kind it serves,
// whose presence the ready line reads.
TEST(KindTable, EveryRowHasItsOwnPlacesLetterAndPattern) {
  for (int KindRow::*place : {&KindRow::detection_place, &KindRow::syntax_place}) {
    std::set<const KindRow*> rows;
    for (const KindRow* row : kinds_by(place)) rows.insert(row);
    EXPECT_EQ(rows.size(), built_in_kinds.size());
    EXPECT_EQ(rows.count(nullptr), 0u);
  }
  std::set<char> letters;
  std::set<std::string> patterns;
  for (const KindRow& row : built_in_kinds) {
    letters.insert(row.letter);
    patterns.insert(row.pattern);
    EXPECT_EQ(&kind_row(row.kind), &row);
    if (row.shared_command != nullptr) {
      EXPECT_LT(row.detection_place, kind_row(row.shared_with).detection_place) << row.pattern;
    }
  }
  EXPECT_EQ(letters.size(), built_in_kinds.size());
  EXPECT_EQ(patterns.size(), built_in_kinds.size());
}

TEST(KindTable, FillTemplateTakesTheValuesInOrder) {
  EXPECT_EQ(fill_template("PKUNZIP %s\\%s  %s\\%s\\ %s", {"C:\\", "A%s.ZIP", "C:\\", "A%s", ""}),
            "PKUNZIP C:\\\\A%s.ZIP  C:\\\\A%s\\ ");
  EXPECT_EQ(fill_template("ZOO -extract %s %s", {"D.ZOO", "*.TXT"}), "ZOO -extract D.ZOO *.TXT");
}

TEST(KindTable, ArcGoesToPakWheneverPakIsFound) {
  ToolPresence t;
  const KindRow& arc = kind_row(ArchiveKind::arc);
  EXPECT_FALSE(kind_available(t, arc));
  t[ArchiveKind::arc] = true;
  EXPECT_STREQ(command_template(t, arc), "PKXARC %s\\%s  %s\\%s\\ %s");
  t[ArchiveKind::pak] = true;
  EXPECT_STREQ(command_template(t, arc), "PAK E %s\\%s  %s\\%s\\ %s");
  t[ArchiveKind::arc] = false;
  EXPECT_TRUE(kind_available(t, arc));
}

}  // namespace
