// PKXARC archive [target\] [filespec...]; PKXARC -v lists, PKXARC -t tests.
#include "archivers/front_ends/front_ends.h"

bool read_pkxarc_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "PKXARC";
  size_t first = 0;
  if (!args.empty() && (args[0] == "-v" || args[0] == "-V")) {
    job->action = JobAction::list;
    first = 1;
  } else if (!args.empty() && (args[0] == "-t" || args[0] == "-T")) {
    job->action = JobAction::test;
    first = 1;
  }
  return read_archive_words(args, first, false, job, err);
}

int pkxarc_main(const Args& args) {
  return run_front_end(args, read_pkxarc_line,
                       "usage: PKXARC archive [target\\] [filespec...]\n"
                       "       PKXARC -v|-t archive [filespec...]");
}
