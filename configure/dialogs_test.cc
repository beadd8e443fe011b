/*
 * Runs the dialogs against a scripted console and a file store in memory, then compares the bytes
 * of KELVO.CFG and the sequence of screen writes. Typed lines and single keys are queued
 * beforehand in the order in which the dialog will read them, and a read that finds nothing queued
 * meets the end of the input. The count of input left over shows whether a wait took place or was
 * skipped. The screen texts are spelled out again here, so a change of wording in the dialogs must
 * be repeated. FailingFiles adds write and close errors that strike within a record.
 */
#include "configure/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configure/menu.h"
#include "platform/console_fake.h"
#include "platform/fake_platform.h"

namespace {

constexpr int esc = 27;

// What a run with the answers UNBOX.EXE, x -y and *.BOX appends, already with CR LF ends.
const std::string external_record =
    ";\r\n;  Archive program installed by Kelvo Configuration program\r\n;\r\n"
    "ArcProgram: UNBOX.EXE\r\nUnpacking : x -y\r\nSearch Str: *.BOX\r\n";
const std::string scanner_heading_bytes =
    ";\r\n;  Virus Scanner installed by Kelvo Configuration program\r\n;\r\n";

using Writes = std::vector<FakeConsole::Write>;

// The dialogs write this banner right after clearing the screen, so the full comparisons of writes
// start from it. The first number of each write is its colour: 14 for the name, 3 for the other
// two.
Writes banner_writes() {
  return {{14, 0, " Kelvo  "},
          {3, 0, "Directory Unpacker Configuration Program v2.0\r\n"},
          {3, 0, "Copyright (C) the Kelvo authors. Free software.\r\n"}};
}

void add(Writes* writes, ColourNumber colour, std::vector<std::string> texts) {
  for (std::string& text : texts) writes->push_back({colour, 0, std::move(text)});
}

const std::vector<std::string> external_notice = {
    "\r\nPlease note: This option is for installing EXTERNAL unpackers.\r\n",
    "Kelvo has built-in support for all common unpackers, check the DOC file\r\n",
    "(or enter 'Kelvo -?' for a help screen) to see the supported unpackers\r\n\n",
    "Enter Name of unpack program, <CR> for help, '!' to abort\r\nFile Name: ",
};
const std::vector<std::string> external_name_help = {
    "\r\nEnter name of the unpacking program to use when unpacking\r\n",
    "files, you must enter both name and extension, example: 'PKUNZIP.EXE'.",
};
const std::string arguments_prompt = "\r\nEnter Commandline arguments to unpack or <CR> for help: ";
const std::vector<std::string> arguments_help = {
    "\r\nEnter the commandline arguments to send to the unpacking program\r\n",
    "for example, with PKUNZIP this would <SPACE> for no arguments, with\r\n",
    "LHARC this entry would read 'E'.",
};
const std::string search_prompt =
    "\r\nEnter Searchstring for files to unpack with the installed\r\nprogram or <CR> for help: ";
const std::vector<std::string> search_help = {
    "\r\nThis entry will propably be '*.EXT' in most cases, EXT representing the\r\n",
    "extension of the files to unpack, for example; With LHARC this entry would\r\n",
    "read '*.LZH', with PKUNZIP it would read '*.ZIP'.  It's possible to enter\r\n",
    "a longer searchstring, such as 'ABC*.ZIP'. DOS wildcards ( * and ?) are\r\n",
    "valid. Read the manual for details on searchstrings.",
};
// The three closing pieces that both install dialogs show; scanner_done therefore holds only the
// four pieces before them.
const std::vector<std::string> editor_note = {
    "If you wish to enter comments into the configuration file (KELVO.CFG)\r\n",
    "you may do this with your text editor, just make sure to start\r\n",
    "each line containing a comment with ';'\r\nHit any key...",
};
const std::vector<std::string> scanner_notice = {
    "\r\nPlease note: Kelvo has a built-in support for McAfee's excellent\r\n",
    "virus-scanner ScanV (SCAN.EXE). If you wish to use SCAN you do not have to\r\n",
    "install an external scanner, simply enter parameter 'S' on the commandline.\r\n",
    "Please read the DOC file for details!\r\n\n",
    "Enter Name of virus scanner program, <CR> for help, '!' to abort.\r\nFile Name: ",
};
const std::vector<std::string> scanner_help = {
    "\r\nEnter name of the virus scanner you wish to use and commandline\n\r",
    "swtches. Note that Kelvo will add a path to the directory to scan\n\r",
    "and a '*.*' after the string you enter... \r\n",
};
const std::vector<std::string> scanner_done = {
    "\r\nThe program is installed as virus scanner.\r\n",
    "The scanner will be used automaticly when you run Kelvo with the '-F'\r\n",
    "switch. Use of the scanner can be suppressed by entering '-V' after\r\n",
    "the  '-F' switch.\r\n",
};
const std::string comment_prompt =
    "\r\nEnter text to insert as a comment in KELVO.CFG or <CR> to abort:\n\r";
const std::string comment_question = "\r\nEnter this line as a comment  (Y/n) ? ";
const std::string comment_done = "\r\nLine entered into KELVO.CFG as a comment\r\nHit any key...";

// The echo of a typed line, in the colour of its prompt.
FakeConsole::Write echo(ColourNumber colour, const std::string& line) {
  // The fake console records a typed line as a write with its line end, so an empty answer still
  // appears, as "\r\n".
  return {colour, 0, line + "\r\n"};
}

// The fake drive, with the file's writes failing from the given one on (counting from 1), or
// its close failing.
struct FailingFiles : FakeDosFiles {
  // 0 lets every write through; 2 passes the first write and fails the second and all later ones.
  int failing_write = 0;
  bool failing_close = false;

  struct File : DosFile {
    std::unique_ptr<DosFile> inner;
    FailingFiles& files;
    int writes = 0;
    // Owns the wrapped file but only refers to the store, which must therefore outlive it. The
    // failure settings are read from the store at each call.
    File(std::unique_ptr<DosFile> f, FailingFiles& owner) : inner(std::move(f)), files(owner) {}
    bool read(char* buf, size_t size, size_t* got, std::string* err) override {
      return inner->read(buf, size, got, err);
    }
    bool write(std::string_view data, std::string* err) override {
      // A failing write does not reach the inner file, so the content keeps just what earlier
      // writes put there.
      if (files.failing_write != 0 && ++writes >= files.failing_write) {
        *err = "Input/output error";
        return false;
      }
      return inner->write(data, err);
    }
    bool close(std::string* err) override {
      // The inner file is closed first, so what was written is kept and only the reported result
      // becomes a failure.
      bool closed = inner->close(err);
      if (files.failing_close) {
        *err = "Input/output error";
        return false;
      }
      return closed;
    }
  };
  std::unique_ptr<DosFile> open_file(std::string_view path, DosOpenMode mode,
                                     std::string* err) override {
    std::unique_ptr<DosFile> file = FakeDosFiles::open_file(path, mode, err);
    if (!file) return file;
    return std::make_unique<File>(std::move(file), *this);
  }
};

using Dialog = Flow (*)(CfgRun&);

struct DialogTest : ::testing::Test {
  FakeConsole console;
  FakeDosFiles files;
  // Refers to the two members above: a test queues input and looks at results there while the
  // dialog works through run. Tests that loop over cases make a fresh set for each one, which
  // keeps counts and content apart.
  CfgRun run{console, files};

  // Fails the test when the file is missing. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value.
  std::string config() {
    std::string content;
    EXPECT_TRUE(files.file_content("KELVO.CFG", &content));
    return content;
  }
  void lines(std::initializer_list<std::string> answers) {
    for (const std::string& answer : answers) console.add_line(answer);
  }
};

}  // namespace

// The queued key answers "Hit any key..."; as no input is left over, that wait took place. The
// writes fix the order on screen: banner, notice, each later prompt behind the echo of the answer
// before it, and the confirmation in colour 10.
TEST_F(DialogTest, InstallExternalAppendsTheRecordAndConfirms) {
  lines({"UNBOX.EXE", "x -y", "*.BOX"});
  console.add_key('k');
  EXPECT_EQ(install_external(run), Flow::go_on);
  EXPECT_EQ(config(), external_record);
  EXPECT_EQ(console.clears, 1);
  EXPECT_EQ(console.input_left(), 0u);
  EXPECT_FALSE(console.input_mismatch());
  Writes expected = banner_writes();
  add(&expected, 9, external_notice);
  expected.push_back(echo(9, "UNBOX.EXE"));
  expected.push_back({9, 0, arguments_prompt});
  expected.push_back(echo(9, "x -y"));
  expected.push_back({9, 0, search_prompt});
  expected.push_back(echo(9, "*.BOX"));
  add(&expected, 10, {"\r\nThe program is installed as an external unpacker.\r\n"});
  add(&expected, 10, editor_note);
  EXPECT_EQ(console.writes, expected);
}

// The input ends at the third question. The lines written so far remain, since the dialog does not
// hold the record back until it is complete.
TEST_F(DialogTest, InstallExternalWritesEachLineAsSoonAsItsAnswerIsGiven) {
  lines({"UNBOX.EXE", "x -y"});
  EXPECT_EQ(install_external(run), Flow::end_of_input);
  EXPECT_EQ(config(),
            ";\r\n;  Archive program installed by Kelvo Configuration program\r\n;\r\n"
            "ArcProgram: UNBOX.EXE\r\nUnpacking : x -y\r\n");
}

// Escape serves as the key for the final wait, where it is a key like the others, and the result
// is still go_on. The switch /A is stored with the name, as the whole line is the value.
TEST_F(DialogTest, InstallScannerAppendsTheRecordAndConfirms) {
  lines({"VCHECK.EXE /A"});
  console.add_key(esc);
  EXPECT_EQ(install_scanner(run), Flow::go_on);
  EXPECT_EQ(config(), scanner_heading_bytes + "VirusCheck: VCHECK.EXE /A\r\n");
  Writes expected = banner_writes();
  add(&expected, 9, scanner_notice);
  expected.push_back(echo(9, "VCHECK.EXE /A"));
  add(&expected, 10, scanner_done);
  add(&expected, 10, editor_note);
  EXPECT_EQ(console.writes, expected);
  EXPECT_EQ(console.input_left(), 0u);
}

// Y confirms and k ends the last wait. The confirming key leaves no write of its own, so
// comment_done directly follows the question.
TEST_F(DialogTest, InsertCommentAppendsTheLineAfterConfirmation) {
  lines({"unpackers for the mailbox directory"});
  console.add_keys("Yk");
  EXPECT_EQ(insert_comment(run), Flow::go_on);
  EXPECT_EQ(config(), "; unpackers for the mailbox directory\r\n");
  Writes expected = banner_writes();
  expected.push_back({9, 0, comment_prompt});
  expected.push_back(echo(9, "unpackers for the mailbox directory"));
  expected.push_back({14, 0, comment_question});
  expected.push_back({10, 0, comment_done});
  EXPECT_EQ(console.writes, expected);
  EXPECT_EQ(console.input_left(), 0u);
}

// The three answers abort alike because only the first character is looked at. The file exists but
// is empty, since it is opened before the question is asked.
TEST_F(DialogTest, ExclamationMarkAtTheFirstPromptAbortsWithoutWriting) {
  for (Dialog dialog : {install_external, install_scanner}) {
    for (std::string answer : {"!", "!UNBOX.EXE", "! "}) {
      FakeConsole console;
      FakeDosFiles files;
      CfgRun run{console, files};
      console.add_line(answer);
      console.add_key('k');  // must stay unread: no key is awaited
      EXPECT_EQ(dialog(run), Flow::go_on) << answer;
      std::string content;
      ASSERT_TRUE(files.file_content("KELVO.CFG", &content)) << answer;
      EXPECT_EQ(content, "") << answer;
      EXPECT_EQ(console.input_left(), 1u) << answer;
      EXPECT_EQ(console.reads.size(), 1u) << answer;
    }
  }
}

// Opening for append must not cut the file: the old line is still there, and neither heading nor
// record follows it.
TEST_F(DialogTest, AbortLeavesAnExistingFileAsItWas) {
  files.add_file("KELVO.CFG", "; mine\r\n");
  lines({"!"});
  EXPECT_EQ(install_scanner(run), Flow::go_on);
  EXPECT_EQ(config(), "; mine\r\n");
}

// Inside the name, as the arguments or leading the search string, '!' is stored like other text,
// and a comment may begin with it as well.
TEST_F(DialogTest, ExclamationMarksElsewhereAreOrdinaryText) {
  lines({"UN!BOX.EXE", "!", "!x"});
  console.add_key('k');
  EXPECT_EQ(install_external(run), Flow::go_on);
  EXPECT_EQ(config(),
            ";\r\n;  Archive program installed by Kelvo Configuration program\r\n;\r\n"
            "ArcProgram: UN!BOX.EXE\r\nUnpacking : !\r\nSearch Str: !x\r\n");

  FakeConsole comment_console;
  FakeDosFiles comment_files;
  CfgRun comment_run{comment_console, comment_files};
  comment_console.add_line("!important");
  comment_console.add_keys("yk");
  EXPECT_EQ(insert_comment(comment_run), Flow::go_on);
  std::string content;
  ASSERT_TRUE(comment_files.file_content("KELVO.CFG", &content));
  EXPECT_EQ(content, "; !important\r\n");
}

// One blank is not an empty answer, so "Unpacking :" is followed by two blanks, the separator and
// the value. Lower case and the blanks around the pattern stay too.
TEST_F(DialogTest, SingleBlankIsAnAnswerAndEveryAnswerIsWrittenAsTyped) {
  lines({"unbox.exe", " ", " *.box %s "});
  console.add_key('k');
  EXPECT_EQ(install_external(run), Flow::go_on);
  EXPECT_EQ(config(),
            ";\r\n;  Archive program installed by Kelvo Configuration program\r\n;\r\n"
            "ArcProgram: unbox.exe\r\nUnpacking :  \r\nSearch Str:  *.box %s \r\n");
}

// Answers must not be taken as format strings on their way to the file. Both dialogs use the same
// store, so the comment lands behind the scanner record.
TEST_F(DialogTest, PercentSignsAreWrittenAsTyped) {
  lines({"100%s %d %n %%"});
  console.add_key('k');
  EXPECT_EQ(install_scanner(run), Flow::go_on);
  lines({"50% done %s"});
  console.add_keys("yk");
  EXPECT_EQ(insert_comment(run), Flow::go_on);
  EXPECT_EQ(config(), scanner_heading_bytes + "VirusCheck: 100%s %d %n %%\r\n; 50% done %s\r\n");
}

// Seven lines serve three questions: one empty answer for the name, one for the arguments and two
// for the search string. Help comes in colour 8 and does not clear the screen, hence a single
// clear for the whole run.
TEST_F(DialogTest, EmptyAnswersShowHelpAndAskAgain) {
  lines({"", "UNBOX.EXE", "", "x -y", "", "", "*.BOX"});
  console.add_key('k');
  EXPECT_EQ(install_external(run), Flow::go_on);
  EXPECT_EQ(config(), external_record);
  Writes expected = banner_writes();
  add(&expected, 9, external_notice);
  expected.push_back(echo(9, ""));
  add(&expected, 8, external_name_help);
  add(&expected, 9, external_notice);  // the whole notice again, on the same screen
  expected.push_back(echo(9, "UNBOX.EXE"));
  expected.push_back({9, 0, arguments_prompt});
  expected.push_back(echo(9, ""));
  add(&expected, 8, arguments_help);
  expected.push_back({9, 0, arguments_prompt});  // only the prompt again
  expected.push_back(echo(9, "x -y"));
  for (int i = 0; i < 2; ++i) {
    expected.push_back({9, 0, search_prompt});
    expected.push_back(echo(9, ""));
    add(&expected, 8, search_help);
  }
  expected.push_back({9, 0, search_prompt});
  expected.push_back(echo(9, "*.BOX"));
  add(&expected, 10, {"\r\nThe program is installed as an external unpacker.\r\n"});
  add(&expected, 10, editor_note);
  EXPECT_EQ(console.writes, expected);
  EXPECT_EQ(console.clears, 1);
}

// The scanner dialog asks through the same helper as the first question of install_external, so it
// too repeats its whole notice after the help.
TEST_F(DialogTest, EmptyScannerAnswerShowsHelpAndTheNoticeAgain) {
  lines({"", "SCAN.EXE"});
  console.add_key('k');
  EXPECT_EQ(install_scanner(run), Flow::go_on);
  EXPECT_EQ(config(), scanner_heading_bytes + "VirusCheck: SCAN.EXE\r\n");
  Writes expected = banner_writes();
  add(&expected, 9, scanner_notice);
  expected.push_back(echo(9, ""));
  add(&expected, 8, scanner_help);
  add(&expected, 9, scanner_notice);
  expected.push_back(echo(9, "SCAN.EXE"));
  add(&expected, 10, scanner_done);
  add(&expected, 10, editor_note);
  EXPECT_EQ(console.writes, expected);
}

// The queued y stays unread and the last write is the echo of the empty line, so neither the
// question nor a confirmation was shown.
TEST_F(DialogTest, EmptyCommentEndsWithoutWritingOrAsking) {
  lines({""});
  console.add_key('y');
  EXPECT_EQ(insert_comment(run), Flow::go_on);
  EXPECT_EQ(config(), "");
  EXPECT_EQ(console.input_left(), 1u);
  EXPECT_EQ(console.writes.back(), echo(9, ""));
}

// Of 78 typed characters all are kept, of 79 the last one goes, and 159 still give 78. The next
// read takes the queued y as the confirmation, so the dropped rest does not turn into further
// input.
TEST_F(DialogTest, CommentsKeepTheirFirstSeventyEightCharacters) {
  const std::string c78(78, 'c');
  struct Case {
    std::string typed;
    std::string kept;
  };
  for (const Case& c : {Case{c78, c78}, Case{c78 + "X", c78}, Case{c78 + "XYZ" + c78, c78},
                        Case{"short", "short"}}) {
    FakeConsole console;
    FakeDosFiles files;
    CfgRun run{console, files};
    console.add_line(c.typed);
    console.add_keys("yk");
    EXPECT_EQ(insert_comment(run), Flow::go_on);
    std::string content;
    ASSERT_TRUE(files.file_content("KELVO.CFG", &content));
    EXPECT_EQ(content, "; " + c.kept + "\r\n") << c.typed.size();
  }
}

// Answers of 86, 79 and 200 characters are each stored with 79. The middle one lies exactly on the
// limit and stays whole, and the cut part of the first does not spill into it.
TEST_F(DialogTest, AnswersLongerThanSeventyNineKeepTheirFirstSeventyNine) {
  const std::string a79(79, 'a');
  lines({a79 + "DROPPED", a79, std::string(200, 'p')});
  console.add_key('k');
  EXPECT_EQ(install_external(run), Flow::go_on);
  EXPECT_EQ(config(),
            ";\r\n;  Archive program installed by Kelvo Configuration program\r\n;\r\n"
            "ArcProgram: " +
                a79 + "\r\nUnpacking : " + a79 + "\r\nSearch Str: " + std::string(79, 'p') +
                "\r\n");
}

// In the first half a refusal leaves the question as the last write and the second key unread. The
// second half tries nine other keys, among them Enter, Escape and the values 0 and 255, and each
// of them stores the comment.
TEST_F(DialogTest, OnlyNAndLowerNRefuseTheComment) {
  for (int key : {'N', 'n'}) {
    FakeConsole console;
    FakeDosFiles files;
    CfgRun run{console, files};
    console.add_line("a comment");
    console.add_key(key);
    console.add_key('k');  // stays unread: nothing more is shown
    EXPECT_EQ(insert_comment(run), Flow::go_on);
    std::string content;
    ASSERT_TRUE(files.file_content("KELVO.CFG", &content));
    EXPECT_EQ(content, "");
    EXPECT_EQ(console.input_left(), 1u);
    EXPECT_EQ(console.writes.back(), (FakeConsole::Write{14, 0, comment_question}));
  }
  // The element type is spelled out because the list mixes char and int, from which none could be
  // deduced.
  for (int key : std::initializer_list<int>{'Y', 'y', '\r', esc, ' ', 'x', '0', 0, 255}) {
    FakeConsole console;
    FakeDosFiles files;
    CfgRun run{console, files};
    console.add_line("a comment");
    console.add_key(key);
    console.add_key('k');
    EXPECT_EQ(insert_comment(run), Flow::go_on) << key;
    std::string content;
    ASSERT_TRUE(files.file_content("KELVO.CFG", &content));
    EXPECT_EQ(content, "; a comment\r\n") << key;
    EXPECT_EQ(console.input_left(), 0u) << key;
  }
}

// The old file ends with the byte 0x1A, the DOS end-of-text mark. Appending goes by the real
// length of the file, so the mark stays where it was and the record stands after it.
TEST_F(DialogTest, NewLinesGoBehindAClosingCtrlZ) {
  files.add_file("KELVO.CFG", "; old\r\n\x1a");
  lines({"VCHECK.EXE"});
  console.add_key('k');
  EXPECT_EQ(install_scanner(run), Flow::go_on);
  EXPECT_EQ(config(), "; old\r\n\x1a" + scanner_heading_bytes + "VirusCheck: VCHECK.EXE\r\n");
}

// The dialog does not look for a record already present, so the same answers given twice stand in
// the file twice, heading included.
TEST_F(DialogTest, TwoRunsAppendTwoRecords) {
  for (int i = 0; i < 2; ++i) {
    lines({"UNBOX.EXE", "x -y", "*.BOX"});
    console.add_key('k');
    EXPECT_EQ(install_external(run), Flow::go_on);
  }
  EXPECT_EQ(config(), external_record + external_record);
}

// The cases stop the input at different reads: the first question, the repeat after help, a later
// question, the yes or no of the comment, and the final wait for a key. At that last read the
// record is already complete, yet the result is end_of_input all the same.
TEST_F(DialogTest, EndOfInputAtAnyReadEndsTheDialog) {
  struct Case {
    Dialog dialog;
    std::vector<std::string> answers;
    std::string keys;
  };
  const Case cases[] = {
      {install_external, {}, ""},
      {install_external, {""}, ""},
      {install_external, {"U.EXE"}, ""},
      {install_external, {"U.EXE", ""}, ""},
      {install_external, {"U.EXE", "x"}, ""},
      {install_external, {"U.EXE", "x", "*.U"}, ""},
      {install_scanner, {}, ""},
      {install_scanner, {"V.EXE"}, ""},
      {insert_comment, {}, ""},
      {insert_comment, {"text"}, ""},
      {insert_comment, {"text"}, "y"},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    FakeDosFiles files;
    CfgRun run{console, files};
    for (const std::string& answer : c.answers) console.add_line(answer);
    console.add_keys(c.keys);
    EXPECT_EQ(c.dialog(run), Flow::end_of_input) << c.answers.size() << c.keys;
    EXPECT_FALSE(console.input_mismatch());
  }
}

// Six runs: a directory of that name and a read-only file, each with the three dialogs. The only
// input is one key, so a dialog that went on to ask would not get its answer.
TEST_F(DialogTest, FileThatCannotBeOpenedIsReportedAndNothingIsClaimed) {
  for (bool read_only : {false, true}) {
    for (Dialog dialog : {install_external, install_scanner, insert_comment}) {
      FakeConsole console;
      FakeDosFiles files;
      CfgRun run{console, files};
      if (read_only) {
        files.add_file("KELVO.CFG", "; kept\r\n", true);
      } else {
        files.add_directory("KELVO.CFG");
      }
      console.add_key('k');
      EXPECT_EQ(dialog(run), Flow::go_on);
      EXPECT_EQ(console.input_left(), 0u);  // the key was awaited
      EXPECT_EQ(console.reads.size(), 1u);  // and nothing was asked
      EXPECT_EQ(console.clears, 1);
      const std::string error = read_only ? "Permission denied" : "Is a directory";
      ASSERT_FALSE(console.writes.empty());
      const FakeConsole::Write& message = console.writes.back();
      // In a recorded write, text is the colour number and data the characters.
      EXPECT_EQ(message.text, 12);
      // rfind limited to position 0 tests how the message begins. The dialogs word the rest
      // differently, so only "The " and " not " are looked for.
      EXPECT_EQ(message.data.rfind("\r\nCannot open KELVO.CFG: " + error + "\r\nThe ", 0), 0u)
          << message.data;
      EXPECT_NE(message.data.find(" not "), std::string::npos) << message.data;
      EXPECT_TRUE(message.data.ends_with("\r\nHit any key...")) << message.data;
      if (read_only) {
        std::string content;
        ASSERT_TRUE(files.file_content("KELVO.CFG", &content));
        EXPECT_EQ(content, "; kept\r\n");
      }
    }
  }
}

// The disk is full from the start, so the first write fails and the old content stays alone. One
// answer is enough for the install dialogs, which write right after it; the comment needs its y
// before anything is written.
TEST_F(DialogTest, FailedWriteIsReportedInPlaceOfTheConfirmation) {
  struct Case {
    Dialog dialog;
    std::vector<std::string> answers;
    std::string keys;
    std::string not_done;
  };
  const Case cases[] = {
      {install_external, {"U.EXE"}, "k", "The program is not installed as an external unpacker."},
      {install_scanner, {"V.EXE"}, "k", "The program is not installed as virus scanner."},
      {insert_comment, {"text"}, "yk", "The line is not entered into KELVO.CFG."},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    FakeDosFiles files;
    CfgRun run{console, files};
    files.add_file("KELVO.CFG", "; kept\r\n");
    files.set_disk_full(true);
    for (const std::string& answer : c.answers) console.add_line(answer);
    console.add_keys(c.keys);
    EXPECT_EQ(c.dialog(run), Flow::go_on) << c.not_done;
    EXPECT_EQ(console.input_left(), 0u) << c.not_done;
    files.set_disk_full(false);
    std::string content;
    ASSERT_TRUE(files.file_content("KELVO.CFG", &content));
    EXPECT_EQ(content, "; kept\r\n");
    EXPECT_EQ(
        console.writes.back(),
        (FakeConsole::Write{12, 0,
                            "\r\nCannot write KELVO.CFG: No space left on device\r\n" + c.not_done +
                                "\r\nCheck the end of KELVO.CFG with your text "
                                "editor.\r\nHit any key..."}));
  }
}

// Input for the whole session is queued in reading order: a digit picks a dialog, the dialog's
// last key ends its wait, and the menu reads the next digit. Escape at the menu ends the loop with
// 0.
TEST_F(DialogTest, MenuKeysStartTheirDialogsAndTheMenuComesBack) {
  console.add_key('1');
  lines({"UNBOX.EXE", "x -y", "*.BOX"});
  console.add_key('k');
  console.add_key('2');
  lines({"VCHECK.EXE /A"});
  console.add_key('k');
  console.add_key('3');
  lines({"unpackers for the mailbox directory"});
  console.add_keys("yk");
  console.add_key(esc);
  EXPECT_EQ(menu_loop(run), 0);
  EXPECT_EQ(config(), external_record + scanner_heading_bytes +
                          "VirusCheck: VCHECK.EXE /A\r\n; unpackers for the mailbox directory\r\n");
  EXPECT_EQ(console.clears, 7);  // four menus and three dialogs
  EXPECT_EQ(console.bells, 1);
  EXPECT_EQ(console.input_left(), 0u);
}

// The heading and the program name went out with the first write and remain. Two answers are
// enough because the third question is not reached, and the queued key is taken by the error
// report.
TEST_F(DialogTest, WriteFailingWithinTheRecordStopsTheDialog) {
  FailingFiles failing;
  failing.failing_write = 2;  // the "Unpacking :" line
  CfgRun failing_run{console, failing};
  lines({"UNBOX.EXE", "x -y"});
  console.add_key('k');
  EXPECT_EQ(install_external(failing_run), Flow::go_on);
  std::string content;
  ASSERT_TRUE(failing.file_content("KELVO.CFG", &content));
  EXPECT_EQ(content,
            ";\r\n;  Archive program installed by Kelvo Configuration program\r\n;\r\n"
            "ArcProgram: UNBOX.EXE\r\n");
  EXPECT_EQ(console.input_left(), 0u);
  EXPECT_FALSE(console.input_mismatch());
  for (const FakeConsole::Write& write : console.writes) {
    EXPECT_EQ(write.data.find("Searchstring"), std::string::npos);  // never asked for
  }
  EXPECT_EQ(console.writes.back(),
            (FakeConsole::Write{12, 0,
                                "\r\nCannot write KELVO.CFG: Input/output error\r\n"
                                "The program is not installed as an external unpacker.\r\n"
                                "Check the end of KELVO.CFG with your text editor.\r\n"
                                "Hit any key..."}));
}

// The write itself succeeds here, so a dialog that confirmed before closing would claim success
// and miss the error. That is why "Line entered" must not appear in any write.
TEST_F(DialogTest, FailedCloseIsReportedInPlaceOfTheConfirmation) {
  FailingFiles failing;
  failing.failing_close = true;
  CfgRun failing_run{console, failing};
  lines({"text"});
  console.add_keys("yk");
  EXPECT_EQ(insert_comment(failing_run), Flow::go_on);
  EXPECT_EQ(console.input_left(), 0u);
  EXPECT_EQ(console.writes.back(),
            (FakeConsole::Write{12, 0,
                                "\r\nCannot write KELVO.CFG: Input/output error\r\n"
                                "The line is not entered into KELVO.CFG.\r\n"
                                "Check the end of KELVO.CFG with your text editor.\r\n"
                                "Hit any key..."}));
  for (const FakeConsole::Write& write : console.writes) {
    EXPECT_EQ(write.data.find("Line entered"), std::string::npos);
  }
}
