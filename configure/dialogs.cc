#include "configure/dialogs.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/config_file.h"
#include "configure/screen.h"

namespace {

constexpr ColourNumber colour_prompt = 9;
constexpr ColourNumber colour_help = 8;
constexpr ColourNumber colour_done = 10;
constexpr ColourNumber colour_question = 14;
constexpr ColourNumber colour_error = 12;

constexpr std::string_view external_notice[] = {
    "\r\nPlease note: This option is for installing EXTERNAL unpackers.\r\n",
    "Kelvo has built-in support for all common unpackers, check the DOC file\r\n",
    "(or enter 'Kelvo -?' for a help screen) to see the supported unpackers\r\n\n",
    "Enter Name of unpack program, <CR> for help, '!' to abort\r\nFile Name: ",
};
constexpr std::string_view external_name_help[] = {
    "\r\nEnter name of the unpacking program to use when unpacking\r\n",
    "files, you must enter both name and extension, example: 'PKUNZIP.EXE'.",
};
constexpr std::string_view arguments_prompt =
    "\r\nEnter Commandline arguments to unpack or <CR> for help: ";
constexpr std::string_view arguments_help[] = {
    "\r\nEnter the commandline arguments to send to the unpacking program\r\n",
    "for example, with PKUNZIP this would <SPACE> for no arguments, with\r\n",
    "LHARC this entry would read 'E'.",
};
constexpr std::string_view search_prompt =
    "\r\nEnter Searchstring for files to unpack with the installed\r\nprogram or <CR> for help: ";
constexpr std::string_view search_help[] = {
    "\r\nThis entry will propably be '*.EXT' in most cases, EXT representing the\r\n",
    "extension of the files to unpack, for example; With LHARC this entry would\r\n",
    "read '*.LZH', with PKUNZIP it would read '*.ZIP'.  It's possible to enter\r\n",
    "a longer searchstring, such as 'ABC*.ZIP'. DOS wildcards ( * and ?) are\r\n",
    "valid. Read the manual for details on searchstrings.",
};
constexpr std::string_view external_done[] = {
    "\r\nThe program is installed as an external unpacker.\r\n",
    "If you wish to enter comments into the configuration file (KELVO.CFG)\r\n",
    "you may do this with your text editor, just make sure to start\r\n",
    "each line containing a comment with ';'\r\nHit any key...",
};

constexpr std::string_view scanner_notice[] = {
    "\r\nPlease note: Kelvo has a built-in support for McAfee's excellent\r\n",
    "virus-scanner ScanV (SCAN.EXE). If you wish to use SCAN you do not have to\r\n",
    "install an external scanner, simply enter parameter 'S' on the commandline.\r\n",
    "Please read the DOC file for details!\r\n\n",
    "Enter Name of virus scanner program, <CR> for help, '!' to abort.\r\nFile Name: ",
};
constexpr std::string_view scanner_help[] = {
    "\r\nEnter name of the virus scanner you wish to use and commandline\n\r",
    "swtches. Note that Kelvo will add a path to the directory to scan\n\r",
    "and a '*.*' after the string you enter... \r\n",
};
constexpr std::string_view scanner_done[] = {
    "\r\nThe program is installed as virus scanner.\r\n",
    "The scanner will be used automaticly when you run Kelvo with the '-F'\r\n",
    "switch. Use of the scanner can be suppressed by entering '-V' after\r\n",
    "the  '-F' switch.\r\n",
    external_done[1],
    external_done[2],
    external_done[3],
};

constexpr std::string_view comment_prompt =
    "\r\nEnter text to insert as a comment in KELVO.CFG or <CR> to abort:\n\r";
constexpr std::string_view comment_question = "\r\nEnter this line as a comment  (Y/n) ? ";
constexpr std::string_view comment_done =
    "\r\nLine entered into KELVO.CFG as a comment\r\nHit any key...";

constexpr std::string_view cannot_open = "Cannot open";
constexpr std::string_view cannot_write = "Cannot write";

// What a failed dialog says was not done, after the file's error.
constexpr std::string_view external_not_done =
    "The program is not installed as an external unpacker.";
constexpr std::string_view scanner_not_done = "The program is not installed as virus scanner.";
constexpr std::string_view comment_not_done = "The line is not entered into KELVO.CFG.";

void write_text(Console& console, ColourNumber colour, std::string_view text) {
  console.set_text_colour(colour);
  console.write(text);
}

// One answer line, its first `limit` characters kept and the rest of the line dropped.
std::optional<std::string> read_answer(Console& console, size_t limit = answer_limit) {
  std::optional<std::string> line = console.read_line();
  if (line && line->size() > limit) line->resize(limit);
  return line;
}

// Says what went wrong with the file and what was therefore not done, then waits for a key.
// After a failed write, part of the record may stand in the file all the same.
Flow report_file_error(Console& console, std::string_view what, const std::string& err,
                       std::string_view not_done) {
  std::string message = "\r\n";
  message += what;
  message += ' ';
  message += config_file_name;
  message += ": ";
  message += err;
  message += "\r\n";
  message += not_done;
  message += "\r\n";
  if (what == cannot_write) {
    message += "Check the end of ";
    message += config_file_name;
    message += " with your text editor.\r\n";
  }
  message += "Hit any key...";
  write_text(console, colour_error, message);
  return wait_for_key(console);
}

// Opens KELVO.CFG for appending; the caller shows its screen before it reports a failure.
std::unique_ptr<DosFile> open_config(CfgRun& run, std::string* err) {
  return run.files.open_file(config_file_name, DosOpenMode::append, err);
}

// Leaves a dialog before its record is complete (an abort, a refusal, the end of the input): the
// file is closed, and there is nothing to report about a record that was not finished.
Flow leave(DosFile& file, Flow flow) {
  std::string ignored;
  file.close(&ignored);
  return flow;
}

// Appends text and, when that fails, closes the file and reports it.
bool append(DosFile& file, std::string_view text, Console& console, std::string_view not_done,
            Flow* flow) {
  std::string err;
  if (file.write(text, &err)) return true;
  std::string ignored;
  file.close(&ignored);
  *flow = report_file_error(console, cannot_write, err, not_done);
  return false;
}

// Closes the file once the record is complete, before success is shown, so that a failed
// close is reported in its place.
bool finish(DosFile& file, Console& console, std::string_view not_done, Flow* flow) {
  std::string err;
  if (file.close(&err)) return true;
  *flow = report_file_error(console, cannot_write, err, not_done);
  return false;
}

// The first answer of an install dialog: the notice and prompt, help and again on an empty
// answer. Nothing when the user aborts with "!" or the input ends (*flow tells which).
std::optional<std::string> ask_first(Console& console, std::span<const std::string_view> notice,
                                     std::span<const std::string_view> help, Flow* flow) {
  for (;;) {
    write_texts(console, colour_prompt, notice);
    std::optional<std::string> answer = read_answer(console);
    if (!answer) {
      *flow = Flow::end_of_input;
      return std::nullopt;
    }
    if (!answer->empty() && answer->front() == '!') {
      *flow = Flow::go_on;
      return std::nullopt;
    }
    if (!answer->empty()) return answer;
    write_texts(console, colour_help, help);
  }
}

// A later answer of install_external: only the prompt is written again after the help.
std::optional<std::string> ask_again(Console& console, std::string_view prompt,
                                     std::span<const std::string_view> help) {
  for (;;) {
    write_text(console, colour_prompt, prompt);
    std::optional<std::string> answer = read_answer(console);
    if (!answer || !answer->empty()) return answer;
    write_texts(console, colour_help, help);
  }
}

}  // namespace

Flow install_external(CfgRun& run) {
  Console& console = run.console;
  std::string err;
  std::unique_ptr<DosFile> file = open_config(run, &err);
  clear_with_banner(run);
  if (!file) return report_file_error(console, cannot_open, err, external_not_done);

  Flow flow = Flow::go_on;
  std::optional<std::string> name = ask_first(console, external_notice, external_name_help, &flow);
  if (!name) return leave(*file, flow);
  std::string lines(external_heading);
  lines += config_record_line(key_arc_program, *name);
  if (!append(*file, dos_text(lines), console, external_not_done, &flow)) return flow;

  std::optional<std::string> arguments = ask_again(console, arguments_prompt, arguments_help);
  if (!arguments) return leave(*file, Flow::end_of_input);
  if (!append(*file, dos_text(config_record_line(key_unpacking, *arguments)), console,
              external_not_done, &flow)) {
    return flow;
  }

  std::optional<std::string> pattern = ask_again(console, search_prompt, search_help);
  if (!pattern) return leave(*file, Flow::end_of_input);
  if (!append(*file, dos_text(config_record_line(key_search_str, *pattern)), console,
              external_not_done, &flow)) {
    return flow;
  }
  if (!finish(*file, console, external_not_done, &flow)) return flow;

  write_texts(console, colour_done, external_done);
  return wait_for_key(console);
}

Flow install_scanner(CfgRun& run) {
  Console& console = run.console;
  std::string err;
  std::unique_ptr<DosFile> file = open_config(run, &err);
  clear_with_banner(run);
  if (!file) return report_file_error(console, cannot_open, err, scanner_not_done);

  Flow flow = Flow::go_on;
  std::optional<std::string> command = ask_first(console, scanner_notice, scanner_help, &flow);
  if (!command) return leave(*file, flow);
  std::string lines(scanner_heading);
  lines += config_record_line(key_virus_check, *command);
  if (!append(*file, dos_text(lines), console, scanner_not_done, &flow)) return flow;
  if (!finish(*file, console, scanner_not_done, &flow)) return flow;

  write_texts(console, colour_done, scanner_done);
  return wait_for_key(console);
}

Flow insert_comment(CfgRun& run) {
  Console& console = run.console;
  std::string err;
  std::unique_ptr<DosFile> file = open_config(run, &err);
  clear_with_banner(run);
  if (!file) return report_file_error(console, cannot_open, err, comment_not_done);

  write_text(console, colour_prompt, comment_prompt);
  std::optional<std::string> text = read_answer(console, comment_limit);
  if (!text) return leave(*file, Flow::end_of_input);
  if (text->empty()) return leave(*file, Flow::go_on);

  write_text(console, colour_question, comment_question);
  std::optional<int> key = console.read_key();
  if (!key) return leave(*file, Flow::end_of_input);
  if (*key == 'N' || *key == 'n') return leave(*file, Flow::go_on);

  Flow flow = Flow::go_on;
  if (!append(*file, dos_text(config_comment_line(*text)), console, comment_not_done, &flow)) {
    return flow;
  }
  if (!finish(*file, console, comment_not_done, &flow)) return flow;

  write_text(console, colour_done, comment_done);
  return wait_for_key(console);
}
