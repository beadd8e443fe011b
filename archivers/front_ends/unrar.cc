// How UNRAR's command line reads (its usage text is its row in applets.cc): x keeps the stored
// directories, e writes every file into the target itself; l or v lists, t tests.
#include <string_view>

#include "archivers/front_ends/front_ends.h"

namespace {

// Switches that the command lines written for RAR's own UNRAR carry, which change nothing
// here: nothing is ever asked, an existing file is never overwritten, comments are never
// written out.
bool is_ignored_switch(std::string_view word) {
  for (std::string_view known : {"-y", "-o-", "-o+", "-c-", "-inul", "-idq", "-idc", "-idd", "-idp",
                                 "-ierr", "-p-", "-av-"}) {
    if (word.size() == known.size()) {
      bool same = true;
      for (size_t i = 0; i < word.size(); ++i) {
        char c =
            word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
        if (c != known[i]) same = false;
      }
      if (same) return true;
    }
  }
  return false;
}

}  // namespace

bool read_unrar_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "UNRAR";
  if (args.empty()) {
    *err = "no command given";
    return false;
  }
  const std::string& command = args[0];
  if (command == "e" || command == "E") {
    job->action = JobAction::extract;
    job->keep_paths = false;
  } else if (!read_command_letter(command, job)) {
    *err = "unknown command " + command;
    return false;
  }
  size_t first = 1;
  while (first < args.size() && args[first].size() > 1 && args[first][0] == '-') {
    const std::string& word = args[first];
    if ((word[1] == 'p' || word[1] == 'P') && word != "-p-" && word != "-P-") {
      *err =
          "a password is never taken from the command line, where others can read it: set "
          "KELVO_PASSWORD";
      return false;
    }
    if (!is_ignored_switch(word)) {
      *err = "unknown switch " + word;
      return false;
    }
    ++first;
  }
  return read_archive_words(args, first, false, job, err);
}
