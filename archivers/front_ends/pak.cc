// PAK E|X archive [target\][filespec] [filespec...]: the first filespec may be joined to the
// target, as in "PAK E C:\DL\B.PAK  C:\DL\B\*.DOC". PAK V|L lists, PAK T tests.
#include "archivers/front_ends/front_ends.h"

bool read_pak_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "PAK";
  if (args.empty() || !read_command_letter(args[0], job)) {
    *err = args.empty() ? "no command given" : "unknown command " + args[0];
    return false;
  }
  return read_archive_words(args, 1, true, job, err);
}

int pak_main(const Args& args) {
  return run_front_end(args, read_pak_line,
                       "usage: PAK E|X archive [target\\][filespec] [filespec...]\n       PAK V|T "
                       "archive [filespec...]");
}
