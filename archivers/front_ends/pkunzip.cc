// PKUNZIP [-d] archive [target\] [filespec...]; PKUNZIP -v lists, PKUNZIP -t tests.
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

int pkunzip_main(const Args& args) {
  return run_front_end(args, read_pkunzip_line,
                       "usage: PKUNZIP [-d] archive [target\\] [filespec...]\n"
                       "       PKUNZIP -v|-t archive [filespec...]");
}
