#include "unpacker/configuration.h"

#include <map>

#include "unpacker/test_support.h"

namespace {

const ExternalUnpacker& entry(const RunState& s, int n) { return s.externals[n]; }

TEST(ReadConfiguration, TheFileTheConfigurationProgramWrites) {
  RunState s;
  apply_configuration_text(
      s,
      ";\r\n;  Archive program installed by Kelvo Configuration program\r\n;\r\n"
      "ArcProgram: UNBOX.EXE\r\nUnpacking : x -y\r\nSearch Str: *.BOX\r\n"
      ";\r\n;  Virus Scanner installed by Kelvo Configuration program\r\n;\r\n"
      "VirusCheck: VCHECK.EXE /A\r\n; unpackers for the mailbox directory\r\n");
  EXPECT_EQ(s.external_count, 1);
  EXPECT_EQ(entry(s, 1).program_name, "UNBOX.EXE");
  EXPECT_EQ(entry(s, 1).arguments, "x -y");
  EXPECT_EQ(entry(s, 1).search_pattern, "*.BOX");
  EXPECT_FALSE(entry(s, 1).not_used);
  EXPECT_EQ(s.scanner_command, "VCHECK.EXE");
  EXPECT_TRUE(s.scanner_enabled);
}

TEST(ReadConfiguration, PieceRule) {
  const std::string pad58(58, 'x');
  struct Case {
    const char* label;
    std::string text;
    int count;
    std::string program;  // of the last entry
    std::string arguments;
    std::string pattern;
  };
  const Case cases[] = {
      {"empty", "", 0, "", "", ""},
      {"last line without line feed", "ArcProgram: A.EXE\nArcProgram: B.EXE", 1, "A.EXE", "", ""},
      {"text before Ctrl-Z", "ArcProgram: A.EXE\nArcProgram: B.EXE\x1a\n", 1, "A.EXE", "", ""},
      {"records after Ctrl-Z",
       "ArcProgram: A.EXE\n\x1a"
       "ArcProgram: B.EXE\n",
       1, "A.EXE", "", ""},
      // 59 characters at the end of the file: the read stops at the limit, so it is handled.
      {"last piece of 59", "ArcProgram: A.EXE " + std::string(41, 'x'), 1, "A.EXE", "", ""},
      {"line of 59 and its line feed", "Unpacking : " + std::string(47, 'y') + "\n", 0, "",
       std::string(47, 'y'), ""},
      // The tail of a long comment is a piece of its own.
      {"long comment tail", ";" + pad58 + "ArcProgram: T.EXE\n", 1, "T.EXE", "", ""},
      {"key word after position 0", "\tArcProgram:UNBOX.EXE\n", 1, "UNBOX.EXE", "", ""},
      {"value still at position 12", "\tArcProgram: UNBOX.EXE\n", 1, "", "", ""},
      {"no blank after the colon", "ArcProgram:UNBOX.EXE\n", 1, "NBOX.EXE", "", ""},
      {"leading blank", " ArcProgram: A.EXE\n", 0, "", "", ""},
      {"other case", "arcprogram: A.EXE\n", 0, "", "", ""},
      {"two keys on one line", "ArcProgram: Unpacking :\n", 1, "Unpacking", "Unpacking :", ""},
      {"spare entry 0", "Unpacking : e\nSearch Str: *.LZS\n", 0, "", "e", "*.LZS"},
      {"arguments of one blank", "ArcProgram: A.EXE\nUnpacking :  \n", 1, "A.EXE", " ", ""},
      {"carriage returns dropped anywhere", "Arc\rProgram: A.\rEXE\r\n", 1, "A.EXE", "", ""},
      {"cut at the blank", "ArcProgram: A.EXE B\nSearch Str: *.A B\n", 1, "A.EXE", "", "*.A"},
  };
  for (const Case& c : cases) {
    RunState s;
    apply_configuration_text(s, c.text);
    EXPECT_EQ(s.external_count, c.count) << c.label;
    const ExternalUnpacker& e = entry(s, s.external_count);
    EXPECT_EQ(e.program_name, c.program) << c.label;
    EXPECT_EQ(e.arguments, c.arguments) << c.label;
    EXPECT_EQ(e.search_pattern, c.pattern) << c.label;
  }
}

TEST(ReadConfiguration, LastVirusCheckWinsAndEmptyValueEnables) {
  RunState s;
  apply_configuration_text(s, "VirusCheck: A.EXE\nVirusCheck: B.EXE\n");
  EXPECT_EQ(s.scanner_command, "B.EXE");
  RunState t;
  apply_configuration_text(t, "VirusCheck:\n");
  EXPECT_TRUE(t.scanner_enabled);
  EXPECT_EQ(t.scanner_command, "");
}

TEST(ReadConfiguration, ReadTwiceAppendsAndEarlyLinesFillTheLastEntry) {
  FakePlatform f;
  f.environment.program_path = "C:\\TOOLS\\UNP.EXE";
  f.files.add_file("C:\\TOOLS\\UNP.CFG",
                   "Search Str: *.LZS\nArcProgram: UNBOX.EXE\nSearch Str: *.BOX\n");
  Platform host = f.platform();
  RunState s;
  ASSERT_FALSE(read_configuration(host, s));
  EXPECT_EQ(entry(s, 0).search_pattern, "*.LZS");
  ASSERT_FALSE(read_configuration(host, s));
  EXPECT_EQ(s.external_count, 2);
  EXPECT_EQ(entry(s, 1).search_pattern, "*.LZS");  // taken by the second reading's first line
  EXPECT_EQ(entry(s, 2).program_name, "UNBOX.EXE");
  EXPECT_EQ(entry(s, 2).search_pattern, "*.BOX");
  EXPECT_EQ(f.output.out, "");
}

TEST(ReadConfiguration, ValuesTooLongAreNeverCutIntoAnotherEntry) {
  FakePlatform f;
  f.files.add_file("C:\\KELVO\\KELVO.CFG",
                   "ArcProgram: LONGPROGRAM.EXE\nSearch Str: *.ABC\n"
                   "ArcProgram: A.EXE\nUnpacking : 12345678901234567890\n"
                   "ArcProgram: B.EXE\nSearch Str: *.ABCD\n"
                   "ArcProgram: C.EXE\nUnpacking : 1234567890123456789\nSearch Str: *.ABC\n");
  Platform host = f.platform();
  RunState s;
  ASSERT_FALSE(read_configuration(host, s));
  EXPECT_EQ(s.external_count, 4);
  EXPECT_TRUE(entry(s, 1).not_used);
  EXPECT_TRUE(entry(s, 2).not_used);
  EXPECT_TRUE(entry(s, 3).not_used);
  EXPECT_FALSE(entry(s, 4).not_used);
  EXPECT_EQ(entry(s, 1).program_name, "LONGPROGRAM.EXE");  // kept whole, not cut
  const std::string msg = "Kelvo: ERROR Config value too long, entry ";
  EXPECT_EQ(f.output.out, C(12) + msg + "LONGPROGRAM.EXE not used\n" + C(7) + C(12) + msg +
                              "A.EXE not used\n" + C(7) + C(12) + msg + "B.EXE not used\n" + C(7));
  // Printed once: a second reading reports only its own entries.
  f.output.out.clear();
  ASSERT_FALSE(read_configuration(host, s));
  EXPECT_EQ(f.output.out, C(12) + msg + "LONGPROGRAM.EXE not used\n" + C(7) + C(12) + msg +
                              "A.EXE not used\n" + C(7) + C(12) + msg + "B.EXE not used\n" + C(7));
  EXPECT_TRUE(entry(s, 5).not_used);
  EXPECT_FALSE(entry(s, 8).not_used);
}

// The last line of a value wins, also over one that was too long.
TEST(ReadConfiguration, AValuePutRightByALaterLineMakesTheEntryUsable) {
  FakePlatform f;
  f.files.add_file("C:\\KELVO\\KELVO.CFG",
                   "ArcProgram: UNBOX.EXE\nUnpacking : x -y --overwrite-always\n"
                   "Search Str: *.BOXES\nUnpacking : x -y\nSearch Str: *.BOX\n"
                   "ArcProgram: TWO.EXE\nSearch Str: *.TWO\nSearch Str: *.TWOTWO\n");
  Platform host = f.platform();
  RunState s;
  ASSERT_FALSE(read_configuration(host, s));
  EXPECT_FALSE(entry(s, 1).not_used);
  EXPECT_EQ(entry(s, 1).arguments, "x -y");
  EXPECT_EQ(entry(s, 1).search_pattern, "*.BOX");
  EXPECT_TRUE(entry(s, 2).not_used);
  EXPECT_EQ(f.output.out,
            C(12) + "Kelvo: ERROR Config value too long, entry TWO.EXE not used\n" + C(7));
  // A later reading whose first lines fill the last entry can put it right, or spoil it again.
  f.files.add_file("C:\\KELVO\\KELVO.CFG", "Search Str: *.TWO\n");
  f.output.out.clear();
  ASSERT_FALSE(read_configuration(host, s));
  EXPECT_FALSE(entry(s, 2).not_used);
  EXPECT_EQ(f.output.out, "");
  f.files.add_file("C:\\KELVO\\KELVO.CFG", "Unpacking : 12345678901234567890\n");
  ASSERT_FALSE(read_configuration(host, s));
  EXPECT_TRUE(entry(s, 2).not_used);
  EXPECT_EQ(f.output.out,
            C(12) + "Kelvo: ERROR Config value too long, entry TWO.EXE not used\n" + C(7));
}

// Where no file lies beside the program, -F reads the one in the user's configuration directory,
// then the system's; the first one found is the one read.
TEST(ReadConfiguration, WhereLinuxUsersKeepTheFile) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> variables;
    std::vector<std::string> files;  // each holds an entry named after its place
    const char* read;                // the entry read
  } cases[] = {
      {"beside the program first",
       {{"HOME", "/home/ann"}},
       {"C:\\KELVO\\KELVO.CFG", "C:\\home\\ann\\.config\\kelvo\\KELVO.CFG",
        "C:\\etc\\kelvo\\KELVO.CFG"},
       "C:\\KELVO\\KELVO.CFG"},
      {"~/.config/kelvo by default, any case",
       {{"HOME", "/home/ann"}},
       {"C:\\home\\ann\\.config\\kelvo\\kelvo.cfg", "C:\\etc\\kelvo\\KELVO.CFG"},
       "C:\\home\\ann\\.config\\kelvo\\kelvo.cfg"},
      {"XDG_CONFIG_HOME in its place",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/home/ann/cfg"}},
       {"C:\\home\\ann\\.config\\kelvo\\KELVO.CFG", "C:\\home\\ann\\cfg\\kelvo\\KELVO.CFG"},
       "C:\\home\\ann\\cfg\\kelvo\\KELVO.CFG"},
      {"a relative XDG_CONFIG_HOME is passed over",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}},
       {"C:\\home\\ann\\.config\\kelvo\\KELVO.CFG", "C:\\KELVO\\cfg\\kelvo\\KELVO.CFG"},
       "C:\\home\\ann\\.config\\kelvo\\KELVO.CFG"},
      {"then /etc/kelvo", {}, {"C:\\etc\\kelvo\\KELVO.CFG"}, "C:\\etc\\kelvo\\KELVO.CFG"},
  };
  for (const Case& c : cases) {
    FakePlatform f;
    f.environment.variables = c.variables;
    for (const std::string& path : c.files) {
      f.files.add_file(path, "ArcProgram: " + path + "\n");
    }
    f.files.add_directory("C:\\KELVO");
    std::string err;
    ASSERT_TRUE(f.files.change_directory("C:\\KELVO", &err)) << err;
    Platform host = f.platform();
    RunState s;
    ASSERT_FALSE(read_configuration(host, s)) << c.label;
    ASSERT_EQ(s.external_count, 1) << c.label;
    EXPECT_EQ(entry(s, 1).program_name, c.read) << c.label;
    EXPECT_EQ(f.output.err, "") << c.label;
  }
}

// The message is the one DOS users know; the error stream says where the file was looked for.
TEST(ReadConfiguration, CannotOpenNamesThePathsTried) {
  const std::string message = C(12) + "\nKelvo: ERROR  Cannot open config file!\n\n" + C(7);
  FakePlatform f;
  f.environment.variables["HOME"] = "/home/ann";
  Platform host = f.platform();
  RunState s;
  EXPECT_EQ(read_configuration(host, s), 254);
  EXPECT_EQ(f.output.out, message);
  EXPECT_EQ(f.output.err,
            "Kelvo: tried /KELVO/KELVO.CFG: No such file or directory\n"
            "Kelvo: tried /home/ann/.config/kelvo/KELVO.CFG: No such file or directory\n"
            "Kelvo: tried /etc/kelvo/KELVO.CFG: No such file or directory\n");

  // A file that lies beside the program but cannot be read is not passed over for another.
  FakePlatform g;
  g.files.add_directory("C:\\KELVO\\KELVO.CFG");
  g.files.add_file("C:\\etc\\kelvo\\KELVO.CFG", "ArcProgram: OTHER.EXE\n");
  Platform other = g.platform();
  EXPECT_EQ(read_configuration(other, s), 254);
  EXPECT_EQ(g.output.out, message);
  EXPECT_EQ(g.output.err, "Kelvo: tried /KELVO/KELVO.CFG: Is a directory\n");
  EXPECT_EQ(s.external_count, 0);
}

TEST(ReadConfiguration, EntriesPastTheTwentyNinthAreNotUsed) {
  RunState s;
  std::string text;
  for (int i = 1; i <= 31; ++i) text += "ArcProgram: P" + std::to_string(i) + ".EXE\n";
  apply_configuration_text(s, text);
  EXPECT_EQ(s.external_count, 31);
  EXPECT_FALSE(entry(s, 29).not_used);
  EXPECT_EQ(s.externals.size(), 30u);  // the rest are not kept
  FakeOutput out;
  report_unused_entries(out, s);
  EXPECT_EQ(out.out, C(12) + "Kelvo: ERROR Config value too long, entry P30.EXE not used\n" + C(7) +
                         C(12) + "Kelvo: ERROR Config value too long, entry P31.EXE not used\n" +
                         C(7));
}

// A huge file: read a block at a time, at most 100 messages and then how many more there were.
TEST(ReadConfiguration, ManyUnusedEntriesGiveAHundredMessagesAndACount) {
  std::string text;
  for (int i = 1; i <= 5000; ++i) text += "ArcProgram: P" + std::to_string(i) + ".EXE\n";
  FakePlatform f;
  f.files.add_file("C:\\KELVO\\KELVO.CFG", text);
  Platform host = f.platform();
  RunState s;
  ASSERT_FALSE(read_configuration(host, s));
  EXPECT_EQ(s.external_count, 5000);
  EXPECT_EQ(s.externals.size(), 30u);
  const std::string msg = "Kelvo: ERROR Config value too long, entry ";
  size_t count = 0;
  for (size_t at = f.output.out.find(msg); at != std::string::npos;
       at = f.output.out.find(msg, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 100u);
  EXPECT_NE(f.output.out.find(msg + "P30.EXE not used\n"), std::string::npos);
  EXPECT_NE(f.output.out.find(msg + "P129.EXE not used\n"), std::string::npos);
  EXPECT_EQ(f.output.out.find(msg + "P130.EXE"), std::string::npos);
  EXPECT_TRUE(
      f.output.out.ends_with(C(12) + "Kelvo: ERROR 4871 more config entries not used\n" + C(7)));
}

}  // namespace
