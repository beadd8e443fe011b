#include "platform/command_interpreter.h"

#include <cctype>
#include <cerrno>
#include <memory>
#include <utility>

#include "common/dos_path.h"
#include "platform/program_search.h"

namespace {

constexpr int kMaxBatchDepth = 32;
// A batch file that calls itself with its arguments doubled would grow without end.
constexpr size_t kMaxBatchLine = 8192;
constexpr char kLineEnd[] = "\r\n";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A line end inside a line separates words like a blank: it never starts a second command.
bool is_separator(char c) { return is_blank(c) || c == '\r' || c == '\n'; }

bool is_word_end(char c) { return is_separator(c) || c == '<' || c == '>' || c == '|'; }

bool is_nul(std::string_view name) { return dos_names_equal(name, "NUL"); }

bool is_drive_word(std::string_view word) {
  return word.size() >= 2 && std::isalpha(static_cast<unsigned char>(word[0])) && word[1] == ':';
}

bool has_wildcard(std::string_view path) {
  return path.find_first_of("*?", dos_name_start(path)) != std::string_view::npos;
}

// The directory part of a DOS path with its closing backslash ("C:\DL\" of "C:\DL\*.ZIP").
std::string directory_part(std::string_view path) {
  return std::string(path.substr(0, dos_name_start(path)));
}

const char* internal_command(std::string_view word) {
  static const char* const kNames[] = {"CD", "CHDIR", "COPY", "RD",    "RMDIR",
                                       "MD", "MKDIR", "DEL",  "ERASE", "ECHO"};
  for (const char* name : kNames) {
    if (dos_names_equal(word, name)) return name;
  }
  return nullptr;
}

// %0 to %9 replaced by the batch file's words, "%%" by "%"; false when the line grows past
// kMaxBatchLine.
bool substitute(std::string_view line, const std::vector<std::string>& words, std::string* result) {
  std::string& out = *result;
  out.clear();
  for (size_t i = 0; i < line.size(); ++i) {
    if (out.size() > kMaxBatchLine) return false;
    if (line[i] == '%' && i + 1 < line.size()) {
      char next = line[i + 1];
      if (next >= '0' && next <= '9') {
        size_t n = static_cast<size_t>(next - '0');
        if (n < words.size()) out += words[n];
        ++i;
        continue;
      }
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += line[i];
  }
  return out.size() <= kMaxBatchLine;
}

// The command line without what only keeps it from being shown.
std::string_view without_prefix(std::string_view command_line) {
  size_t start = 0;
  while (start < command_line.size() &&
         (is_separator(command_line[start]) || command_line[start] == '@')) {
    ++start;
  }
  return command_line.substr(start);
}

// The internal command the command's first word names, or nullptr; *args (where given) gets its
// words. The word ends at ".", "\" as well, so "CD.." and "CD\" are CD with an argument.
const char* internal_words(const SplitCommand& command, std::vector<std::string>* args) {
  const std::string& first = command.words[0];
  size_t word_end = first.find_first_of(".\\");
  const char* name = internal_command(std::string_view(first).substr(0, word_end));
  if (name != nullptr && args != nullptr) {
    if (word_end != std::string::npos) args->push_back(first.substr(word_end));
    args->insert(args->end(), command.words.begin() + 1, command.words.end());
  }
  return name;
}

}  // namespace

bool split_command(std::string_view line, SplitCommand* command, std::string* err) {
  *command = SplitCommand{};
  size_t at = 0;
  auto read_word = [&]() {
    size_t start = at;
    while (at < line.size() && !is_word_end(line[at])) ++at;
    return std::string(line.substr(start, at - start));
  };
  while (at < line.size()) {
    char c = line[at];
    if (is_separator(c)) {
      if (!command->words.empty()) command->rest += is_blank(c) ? c : ' ';
      ++at;
      continue;
    }
    if (c == '|') {
      *err = "A pipe (|) cannot be used in a command";
      return false;
    }
    if (c == '<' || c == '>') {
      bool append = false;
      ++at;
      if (c == '>' && at < line.size() && line[at] == '>') {
        append = true;
        ++at;
      }
      while (at < line.size() && is_blank(line[at])) ++at;
      std::string file = read_word();
      if (file.empty()) {
        *err = std::string("Missing file name after ") + (append ? ">>" : std::string(1, c));
        return false;
      }
      if (c == '<') {
        command->input = file;
      } else {
        command->output = file;
        command->append_output = append;
      }
      continue;
    }
    std::string word = read_word();
    if (!command->words.empty()) command->rest += word;
    command->words.push_back(std::move(word));
  }
  return true;
}

DosCommandInterpreter::DosCommandInterpreter(DosFiles& files, Environment& env,
                                             ProgramRunner& runner, Output& output)
    : files_(files), env_(env), runner_(runner), output_(output) {
  std::string err;
  if (!files_.current_directory(&start_directory_, &err)) start_directory_.clear();
}

int DosCommandInterpreter::run(std::string_view command_line) {
  // "@" keeps a line from being shown; what runs is the rest.
  command_line = without_prefix(command_line);
  if (batch_depth_ == 0) echo_on_ = true;
  SplitCommand command;
  std::string err;
  if (!split_command(command_line, &command, &err)) {
    output_.write_error(err + kLineEnd);
    return 1;
  }
  if (command.words.empty()) return 0;
  // A file the command makes or removes could be a program of that name.
  if (!command.output.empty()) commands_.forget(command.output);
  const std::string& first = command.words[0];
  std::vector<std::string> args;
  if (const char* name = internal_words(command, &args)) {
    return run_internal(name, args, command, Place{nullptr, &output_});
  }
  // The current directory is looked in by the path just read: its name, not the host's idea of
  // ".", which would be read again for every directory searched.
  std::string program, here;
  if (!files_.current_directory(&here, &err)) here.clear();
  bool in_start_directory = !start_directory_.empty() && !here.empty() && here == start_directory_;
  if (!commands_.find(files_, env_, first, in_start_directory, &program, here)) {
    output_.write_error(std::string("Bad command or file name") + kLineEnd);
    return 127;
  }
  if (is_batch_file_name(program)) {
    int status = run_batch(program, command.words);
    // As on DOS, a batch file named in a batch file takes over: the calling one ends with it.
    batch_chained_ = batch_depth_ > 0;
    return status;
  }
  return run_program(command_line, program, command);
}

std::string DosCommandInterpreter::Place::path(const std::string& dos_path) const {
  bool absolute = is_drive_word(dos_path) || dos_path.starts_with("\\");
  if (!directory || absolute) return dos_path;
  return directory->ends_with("\\") ? *directory + dos_path : *directory + "\\" + dos_path;
}

int DosCommandInterpreter::run_copy_for_reader(std::string_view copy_command,
                                               std::string_view reader_command,
                                               std::string_view reader_directory, Output* output) {
  share_copies_ = starts_own_archiver(reader_command, reader_directory);
  // Its paths are whole: where the current directory is does not matter.
  std::string anywhere = reader_directory.empty() ? "" : std::string(reader_directory);
  int status = output ? run_in(copy_command, &anywhere, *output) : run(copy_command);
  share_copies_ = false;
  return status;
}

bool DosCommandInterpreter::starts_own_archiver(std::string_view command_line,
                                                std::string_view directory) {
  // Found as it will be there: the current directory takes part only in the start directory,
  // where the answer is left to the run itself.
  FileIdentity here, start;
  if (start_directory_.empty() ||
      (files_.directory_identity(directory, &here) &&
       files_.directory_identity(start_directory_, &start) && here == start)) {
    return false;
  }
  SplitCommand command;
  std::string program;
  return archiver_program(command_line, directory, false, &command, &program);
}

int DosCommandInterpreter::run_internal(const std::string& name,
                                        const std::vector<std::string>& given,
                                        const SplitCommand& command, const Place& place) {
  Output& output_ = *place.output;
  // Paths name what they would name in the place's directory.
  std::vector<std::string> args;
  for (const std::string& arg : given) args.push_back(place.path(arg));
  std::string err;
  // The output file is opened before the command runs, as DOS does.
  std::unique_ptr<DosFile> out_file;
  bool discard = is_nul(command.output);
  if (!command.output.empty() && !discard) {
    if (!command.append_output && files_.open_file(command.output, DosOpenMode::read, &err) &&
        !files_.delete_file(command.output, &err)) {
      output_.write_error("Cannot write " + command.output + ": " + err + kLineEnd);
      return 1;
    }
    out_file = files_.open_file(command.output, DosOpenMode::append, &err);
    if (!out_file) {
      output_.write_error("Cannot write " + command.output + ": " + err + kLineEnd);
      return 1;
    }
  }

  std::string text;
  auto fail = [&](const std::string& message) {
    output_.write_error(message + kLineEnd);
    return 1;
  };
  int status = 0;
  const std::string cmd = name;
  if (cmd == "CD" || cmd == "CHDIR") {
    if (given.size() > 1) {
      status = fail("Too many parameters - " + given[1]);
    } else if (given.empty() || (given[0].size() == 2 && is_drive_word(given[0]))) {
      std::string cwd;
      if (given.empty() || dos_names_equal(given[0], "C:")) {
        if (place.directory) {
          text = *place.directory + kLineEnd;
        } else if (files_.current_directory(&cwd, &err)) {
          text = cwd + kLineEnd;
        } else {
          status = fail("Cannot read the current directory: " + err);
        }
      } else {
        status = fail("Invalid drive " + given[0] + ": No such device");
      }
    } else if (place.directory) {
      // A directory of the place's own, never a link, as change_directory has it.
      FileIdentity id;
      if (files_.is_directory(args[0])) {
        *place.directory = args[0];
      } else {
        bool there =
            files_.file_identity(args[0], &id, &err) || files_.directory_identity(args[0], &id);
        status =
            fail("Invalid directory " + given[0] + ": " + os_error_text(there ? ENOTDIR : ENOENT));
      }
    } else if (!files_.change_directory(args[0], &err)) {
      status = fail("Invalid directory " + given[0] + ": " + err);
    }
  } else if (cmd == "ECHO") {
    text = echo(command);
  } else if (args.empty()) {
    status = fail("Required parameter missing");
  } else if (cmd == "MD" || cmd == "MKDIR" || cmd == "RD" || cmd == "RMDIR") {
    bool make = cmd == "MD" || cmd == "MKDIR";
    commands_.forget(args[0]);
    if (args.size() > 1) {
      status = fail("Too many parameters - " + args[1]);
    } else if (make && !files_.make_directory(args[0], &err)) {
      status = fail("Unable to create directory " + args[0] + ": " + err);
    } else if (!make && !files_.remove_directory(args[0], &err)) {
      // The unpacker's RD means "remove it if it is empty": a directory that holds what was
      // unpacked is the normal case, not an error to report.
      status = err == os_error_text(ENOTEMPTY)
                   ? 1
                   : fail("Unable to remove directory " + args[0] + ": " + err);
    }
  } else if (cmd == "DEL" || cmd == "ERASE") {
    for (const std::string& arg : args) {
      commands_.forget(arg);
      if (!has_wildcard(arg)) {
        if (!files_.delete_file(arg, &err)) status = fail("Unable to delete " + arg + ": " + err);
        continue;
      }
      DosListing listing;
      if (!files_.find_files(arg, &listing, &err)) {
        status = fail("Unable to delete " + arg + ": " + err);
        continue;
      }
      if (listing.names.empty()) status = fail("File not found " + arg);
      std::string dir = directory_part(arg);
      for (std::string_view name : listing.names) {
        std::string file(name);
        if (!files_.delete_file(dir + file, &err)) {
          status = fail("Unable to delete " + dir + file + ": " + err);
        }
      }
    }
  } else if (cmd == "COPY") {
    if (args.size() != 2) {
      status = fail(args.size() < 2 ? "Required parameter missing"
                                    : "Too many parameters - " + given[2]);
    } else {
      commands_.forget(args[0]);  // a directory target receives the source's name
      commands_.forget(args[1]);
      bool copied = share_copies_ ? files_.share_file(args[0], args[1], &err)
                                  : files_.copy_file(args[0], args[1], &err);
      if (!copied) {
        status = fail("Unable to copy " + given[0] + " to " + given[1] + ": " + err);
      } else {
        text = std::string("        1 file(s) copied") + kLineEnd;
      }
    }
  }

  if (out_file) {
    if (!out_file->write(text, &err) || !out_file->close(&err)) {
      output_.write_error("Cannot write " + command.output + ": " + err + kLineEnd);
      return 1;
    }
  } else if (!discard) {
    output_.write(text);
  }
  return status;
}

bool DosCommandInterpreter::program_run(std::string_view command_line, const std::string& program,
                                        const SplitCommand& command, Output& out, ProgramRun* run) {
  run->program = program;
  run->command_line = std::string(command_line);
  for (size_t i = 1; i < command.words.size(); ++i) {
    const std::string& word = command.words[i];
    std::string host, err;
    // A word that names a file only by its short alias (ZOO's "SOMEGA~1.ZOO") is handed over as
    // its host path too; any other word without a drive goes as written.
    if (!is_drive_word(word)) {
      bool alias = word.find('~') != std::string::npos && files_.alias_host_path(word, &host);
      run->args.push_back(alias ? host : word);
      continue;
    }
    if (!files_.host_path(word, &host, &err)) {
      out.write_error(word + ": " + err + kLineEnd);
      return false;
    }
    // A closing separator marks a target directory to the archivers; keep it.
    char last = word.back();
    if ((last == '\\' || last == '/') && host.back() != '/') host += '/';
    run->args.push_back(host);
  }
  run->input = is_nul(command.input) ? "NUL" : command.input;
  run->output = is_nul(command.output) ? "NUL" : command.output;
  run->append_output = command.append_output;
  run->variables = variables_;
  return true;
}

int DosCommandInterpreter::run_program(std::string_view command_line, const std::string& program,
                                       const SplitCommand& command) {
  ProgramRun run;
  if (!program_run(command_line, program, command, output_, &run)) return 1;
  std::string err;
  int status = runner_.run(run, &err);
  if (!err.empty()) output_.write_error(err + kLineEnd);
  return status;
}

bool DosCommandInterpreter::archiver_program(std::string_view command_line,
                                             std::string_view directory, bool search_here,
                                             SplitCommand* command, std::string* program) {
  std::string err;
  if (!split_command(without_prefix(command_line), command, &err) || command->words.empty() ||
      !command->input.empty() || !command->output.empty()) {
    return false;
  }
  const std::string& first = command->words[0];
  if (internal_words(*command, nullptr) != nullptr) return false;
  return commands_.find(files_, env_, first, search_here, program,
                        search_here ? directory : std::string_view()) &&
         !is_batch_file_name(*program) && is_own_archiver(files_, env_, *program);
}

bool DosCommandInterpreter::startable(std::string_view command_line, const std::string& directory,
                                      SplitCommand* command, std::string* program) {
  // The current directory's programs are looked for only where they would be.
  if (!archiver_program(command_line, directory,
                        !directory.empty() && directory == start_directory_, command, program)) {
    return false;
  }
  // A command word with a path, or a relative word that could name a file by its short alias,
  // is read in the current directory, which is not the command's.
  if (command->words[0].find_first_of("\\/:") != std::string::npos) return false;
  for (size_t i = 1; i < command->words.size(); ++i) {
    const std::string& word = command->words[i];
    if (!is_drive_word(word) && word.find('~') != std::string::npos) return false;
  }
  return true;
}

bool DosCommandInterpreter::can_start(std::string_view command_line, const std::string& directory) {
  SplitCommand command;
  std::string program;
  return startable(command_line, directory, &command, &program);
}

int DosCommandInterpreter::start(std::string_view command_line, const std::string& directory,
                                 HeldOutput* held, const ProgramVariables& variables, int* status) {
  SplitCommand command;
  std::string program;
  *status = -1;
  if (!startable(command_line, directory, &command, &program)) return -1;
  Output& out = held ? *held : output_;
  ProgramRun run;
  if (!program_run(without_prefix(command_line), program, command, out, &run)) {
    *status = 1;
    return -1;
  }
  for (const auto& [name, value] : variables) run.variables[name] = value;
  run.directory = directory;
  run.held = held;
  std::string err;
  int job = runner_.start(run, status, &err);
  if (job < 0 && !err.empty()) out.write_error(err + kLineEnd);
  return job;
}

int DosCommandInterpreter::run_in(std::string_view command_line, std::string* directory,
                                  Output& output) {
  SplitCommand command;
  std::string err;
  if (!split_command(without_prefix(command_line), &command, &err)) {
    output.write_error(err + kLineEnd);
    return 1;
  }
  if (command.words.empty()) return 0;
  std::vector<std::string> args;
  const char* name = internal_words(command, &args);
  if (!name || (std::string_view(name) != "CD" && std::string_view(name) != "CHDIR" &&
                std::string_view(name) != "COPY")) {
    return -1;
  }
  if (!command.input.empty() || (!command.output.empty() && !is_nul(command.output))) return -1;
  // Into one plain name of the directory: no other path is read as the current one would.
  bool cd = std::string_view(name) != "COPY";
  if (cd && args.size() == 1 && !(args[0].size() == 2 && is_drive_word(args[0])) &&
      (args[0].find_first_of("\\/:") != std::string::npos || args[0] == "." || args[0] == "..")) {
    return -1;
  }
  return run_internal(name, args, command, Place{directory, &output});
}

int DosCommandInterpreter::run_batch(const std::string& batch_path,
                                     const std::vector<std::string>& words) {
  if (batch_depth_ >= kMaxBatchDepth) {
    output_.write_error(std::string("Batch files nested too deeply: ") + batch_path + kLineEnd);
    return 1;
  }
  std::string err;
  std::unique_ptr<DosFile> file = files_.open_file(batch_path, DosOpenMode::read, &err);
  if (!file) {
    output_.write_error("Cannot read " + batch_path + ": " + err + kLineEnd);
    return 1;
  }
  std::string content;
  char buf[4096];
  size_t got = 0;
  while (file->read(buf, sizeof buf, &got, &err) && got > 0) content.append(buf, got);
  if (!err.empty()) {
    output_.write_error("Cannot read " + batch_path + ": " + err + kLineEnd);
    return 1;
  }
  file->close(&err);
  size_t eof = content.find('\x1a');
  if (eof != std::string::npos) content.resize(eof);

  ++batch_depth_;
  int status = 0;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    bool shown = first != std::string::npos && line[first] != '@';
    first = line.find_first_not_of(" \t@", first);
    if (first == std::string::npos || line[first] == ':') continue;
    line = line.substr(first);
    std::string command_line;
    if (!substitute(line, words, &command_line)) {
      output_.write_error("Batch line longer than 8 KB, batch file ended: " + batch_path +
                          kLineEnd);
      status = 1;
      break;
    }
    // As DOS shows a batch line while ECHO is on: after an empty line, the prompt and the line.
    if (shown && echo_on_) {
      std::string cwd;
      if (!files_.current_directory(&cwd, &err)) cwd.clear();
      output_.write(kLineEnd + cwd + ">" + command_line + kLineEnd);
    }
    std::string_view head = std::string_view(line).substr(0, line.find_first_of(" \t"));
    if (dos_names_equal(head, "REM")) continue;
    output_.flush();  // what the batch file's commands printed stays in order with the next one
    status = run(command_line);
    if (batch_chained_) {
      batch_chained_ = false;
      break;
    }
  }
  --batch_depth_;
  return status;
}

// ECHO as DOS has it: "ECHO OFF" and "ECHO ON" set whether batch lines are shown and "ECHO"
// alone says which; "ECHO." and "ECHO.TEXT" show the text after the dot, an empty line too;
// "ECHO TEXT" shows the text after the one separator, its blanks kept.
std::string DosCommandInterpreter::echo(const SplitCommand& command) {
  std::string_view joined = std::string_view(command.words[0]).substr(4);  // "" or ".TEXT"
  bool dot = !joined.empty();
  std::string text = dot ? std::string(joined.substr(1)) + command.rest : command.rest;
  if (!dot && !text.empty()) text.erase(0, 1);
  while (!text.empty() && is_blank(text.back())) text.pop_back();
  if (!dot) {
    size_t begin = text.find_first_not_of(" \t");
    std::string_view word = begin == std::string::npos ? "" : std::string_view(text).substr(begin);
    if (dos_names_equal(word, "OFF") || dos_names_equal(word, "ON")) {
      echo_on_ = dos_names_equal(word, "ON");
      return "";
    }
    if (word.empty()) return std::string(echo_on_ ? "ECHO is on" : "ECHO is off") + kLineEnd;
  }
  return text + kLineEnd;
}
