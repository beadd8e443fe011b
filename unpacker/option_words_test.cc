#include "unpacker/option_words.h"

#include "unpacker/test_support.h"

namespace {

// Kinds as letters in sweep-table order: Z(ip) L(zh) A(rc) J(arj) P(ak) O(zoo).
std::string kinds(const RunState& s) {
  std::string k;
  const std::pair<ArchiveKind, char> all[] = {{ArchiveKind::zip, 'Z'}, {ArchiveKind::lzh, 'L'},
                                              {ArchiveKind::arc, 'A'}, {ArchiveKind::arj, 'J'},
                                              {ArchiveKind::pak, 'P'}, {ArchiveKind::zoo, 'O'}};
  for (auto [kind, letter] : all) {
    if (kind_selected(s, kind)) k += letter;
  }
  return k;
}

struct Settings {
  std::string kinds;
  bool move = false;
  int remove = 0;
  bool nested = true;
  bool scanv = false;
  std::string exclusive;
};

TEST(ParseOptionWord, LettersApplyInOrder) {
  struct Case {
    std::vector<std::string> words;
    Settings expected;
    bool only_pak = false;
  };
  const Case cases[] = {
      {{""}, {}},
      {{"-"}, {}},
      {{"-XX"}, {"ZLAJPO"}},
      {{"/zz", "-l"}, {"ZL"}},
      {{"-A", "-P"}, {"AP"}, true},
      {{"-X"}, {"AP"}, true},
      {{"-Z"}, {""}, true},
      {{"ZR"}, {"", false, 1}},  // the first character is passed over
      {{"-MR"}, {"", true, 0, false}},
      {{"-RM"}, {"", true, 1, false}},
      {{"-R", "-M"}, {"", true, 1, false}},  // S, R and M add up across words
      {{"-S", "-Z"}, {"Z", false, 0, true, true}},
      {{"-I"}, {"", false, 0, false}},
      {{"-E"}, {}},
      {{"-EZ"}, {"Z"}},
      {{"-E(*.DOC^*.TXT)Z"}, {"Z", false, 0, true, false, "*.DOC *.TXT"}},
      {{"-E(README"}, {"", false, 0, true, false, "README"}},
      {{"-E(ABC)", "-E(X)"}, {"", false, 0, true, false, "X"}},
      {{"-E(ABC)", "-E()"}, {}},
      {{"-E(LMRV)"}, {"", false, 0, true, false, "LMRV"}},
      {{"-E(1234567890123456789012345678901)Z"},
       {"Z", false, 0, true, false, "1234567890123456789012345678901"}},
      // Past 31 characters the rest of the list is skipped, never read as letters.
      {{"-E(1234567890123456789012345678901MRZ)L"},
       {"L", false, 0, true, false, "1234567890123456789012345678901"}},
      {{"-E(1234567890123456789012345678901MR"},
       {"", false, 0, true, false, "1234567890123456789012345678901"}},
      {{"-9 #\xe9z"}, {"Z"}},
  };
  for (const Case& c : cases) {
    FakePlatform f;
    Platform host = f.platform();
    RunState s;
    s.tool_presence = c.only_pak ? presence_of({ArchiveKind::pak}) : every_archiver();
    for (const std::string& w : c.words) {
      s.arguments.push_back(w);
    }
    for (const std::string& w : c.words) {
      ASSERT_FALSE(parse_option_word(host, s, w)) << w;
    }
    std::string label = c.words.back();
    EXPECT_EQ(kinds(s), c.expected.kinds) << label;
    EXPECT_EQ(s.move_archives, c.expected.move) << label;
    EXPECT_EQ(s.remove_mode, c.expected.remove) << label;
    EXPECT_EQ(s.nested_enabled, c.expected.nested) << label;
    EXPECT_EQ(s.scanv_requested, c.expected.scanv) << label;
    EXPECT_EQ(s.exclusive_list, c.expected.exclusive) << label;
    EXPECT_EQ(f.output.out, "") << label;
  }
}

TEST(ParseOptionWord, HelpEndsTheRunWith255) {
  const std::vector<std::string> cases[] = {{"-Z?"}, {"-Zh"}, {"/H"}, {"help", "-Z"}, {"?x", "-Z"}};
  for (const auto& args : cases) {
    FakePlatform f;
    Platform host = f.platform();
    RunState s;
    s.arguments = args;
    EXPECT_EQ(parse_option_word(host, s, args.back()), 255) << args.back();
    EXPECT_TRUE(f.output.out.starts_with(C(15) + "Syntax: KELVO"));
    EXPECT_TRUE(f.output.out.ends_with("before using this option!\n" + C(7)));
  }
}

// The list ends every unpack command: "-E(>PRECIOUS.TXT)" would truncate that file.
TEST(ParseOptionWord, RedirectionSignsInTheExclusiveListAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"-E(>PRECIOUS.TXT)Z", ">PRECIOUS.TXT"},
      {"-ZE(*.TXT<IN", "*.TXT<IN"},
      {"/E(A|B)", "A|B"},
      {"-E(1234567890123456789012345678901>>LOG)Z", "1234567890123456789012345678901>>LOG"},
  };
  for (const auto& [word, list] : cases) {
    FakePlatform f;
    Platform host = f.platform();
    RunState s;
    s.tool_presence = ToolPresence{true, true, true, true, true, true};
    s.arguments = {word};
    EXPECT_EQ(parse_option_word(host, s, word), 255) << word;
    EXPECT_EQ(f.output.out,
              C(12) + "Kelvo: ERROR Exclusive list " + list + " may hold no <, > or |\n" + C(7));
    EXPECT_EQ(kinds(s), std::string_view(word).starts_with("-Z") ? "Z" : "") << word;
  }
}

TEST(ParseOptionWord, FandVActInOrder) {
  struct Case {
    const char* word;
    bool scanner;
    int external_count;
  };
  const Case cases[] = {{"-FV", false, 1}, {"-VF", true, 1}, {"-FF", true, 2}};
  for (const Case& c : cases) {
    FakePlatform f;
    f.files.add_file("C:\\KELVO\\KELVO.CFG",
                     "ArcProgram: UNBOX.EXE\nSearch Str: *.BOX\nVirusCheck: VCHECK.EXE\n");
    Platform host = f.platform();
    RunState s;
    s.arguments = {c.word};
    ASSERT_FALSE(parse_option_word(host, s, c.word));
    EXPECT_EQ(s.scanner_enabled, c.scanner) << c.word;
    EXPECT_EQ(s.external_count, c.external_count) << c.word;
  }
}

TEST(ParseOptionWord, LettersAfterAFailedFAreNotApplied) {
  FakePlatform f;
  Platform host = f.platform();
  RunState s;
  s.tool_presence[ArchiveKind::zip] = true;
  EXPECT_EQ(parse_option_word(host, s, "-FZ"), 254);
  EXPECT_FALSE(kind_selected(s, ArchiveKind::zip));
}

}  // namespace
