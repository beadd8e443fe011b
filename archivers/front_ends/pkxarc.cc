// How PKXARC's command line reads (its usage text is its row in applets.cc).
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
