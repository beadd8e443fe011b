// How ZOO's command line reads (its usage text is its row in applets.cc): it extracts into the
// current directory; l and v list, as -list does.
#include "archivers/front_ends/front_ends.h"

namespace {

// A long command or a prefix of it down to its first letter: "-ext", "-l".
bool is_prefix_of(std::string_view word, std::string_view command) {
  return word.size() >= 2 && command.substr(0, word.size()) == word;
}

// "-extract" (or a prefix of it down to "-e"), "-x", or a one-letter command x or e followed
// by ZOO's modifier letters ("x//", "eO"); "-list", "l" or "v" (with modifiers) lists; "-test"
// tests.
bool read_zoo_command(std::string_view word, ExtractJob* job) {
  if (is_prefix_of(word, "-list")) {
    job->action = JobAction::list;
    return true;
  }
  if (is_prefix_of(word, "-test")) {
    job->action = JobAction::test;
    return true;
  }
  // ZOO's list commands take modifiers of their own ("vc", "l/").
  if (!word.empty() && (word[0] == 'l' || word[0] == 'v') &&
      word.find_first_not_of("lvacdfmqCO/", 1) == std::string_view::npos) {
    job->action = JobAction::list;
    return true;
  }
  job->action = JobAction::extract;
  if (is_prefix_of(word, "-extract") || word == "-x") return true;
  return !word.empty() && (word[0] == 'x' || word[0] == 'e') &&
         word.find_first_not_of("xeO/:.NS", 1) == std::string_view::npos;
}

}  // namespace

bool read_zoo_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "ZOO";
  if (args.empty() || !read_zoo_command(args[0], job)) {
    *err = args.empty() ? "no command given" : "unknown command " + args[0];
    return false;
  }
  if (args.size() < 2) {
    *err = "no archive named";
    return false;
  }
  if (!host_path_of(args[1], &job->archive, err)) return false;
  job->archive = resolve_ignoring_case(job->archive);
  job->target = ".";
  job->filespecs.assign(args.begin() + 2, args.end());
  return true;
}
