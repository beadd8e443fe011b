// ZOO -extract|x|e archive [filespec...]: extracts into the current directory.
#include "archivers/front_ends.h"

namespace {

// "-extract" (or a prefix of it down to "-e"), "-x", or a one-letter command x or e followed
// by ZOO's modifier letters ("x//", "eO").
bool is_zoo_extract(std::string_view word) {
  std::string_view extract = "-extract";
  if (word.size() >= 2 && extract.substr(0, word.size()) == word) return true;
  if (word == "-x") return true;
  return !word.empty() && (word[0] == 'x' || word[0] == 'e') &&
         word.find_first_not_of("xeO/:.NS", 1) == std::string_view::npos;
}

}  // namespace

bool read_zoo_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "ZOO";
  if (args.empty() || !is_zoo_extract(args[0])) {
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

int zoo_main(const Args& args) {
  return run_front_end(args, read_zoo_line, "usage: ZOO -extract|x|e archive [filespec...]");
}
