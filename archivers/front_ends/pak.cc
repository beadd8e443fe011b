// How PAK's command line reads (its usage text is its row in applets.cc): the first filespec
// may be joined to the target, as in "PAK E C:\DL\B.PAK  C:\DL\B\*.DOC"; L lists, as V does.
#include "archivers/front_ends/front_ends.h"

bool read_pak_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "PAK";
  if (args.empty() || !read_command_letter(args[0], job)) {
    *err = args.empty() ? "no command given" : "unknown command " + args[0];
    return false;
  }
  return read_archive_words(args, 1, true, job, err);
}
