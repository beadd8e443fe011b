// How PKUNZIP's command line reads (its usage text is its row in applets.cc).
#include "archivers/front_ends/front_ends.h"

bool read_pkunzip_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "PKUNZIP";
  size_t first = 0;
  // Directories are always recreated, so -d changes nothing.
  while (first < args.size() && !args[first].empty() && args[first][0] == '-') {
    const std::string& option = args[first];
    if (option == "-v" || option == "-V") {
      job->action = JobAction::list;
    } else if (option == "-t" || option == "-T") {
      job->action = JobAction::test;
    } else if (option != "-d" && option != "-D") {
      *err = "unknown option " + option;
      return false;
    }
    ++first;
  }
  return read_archive_words(args, first, false, job, err);
}
