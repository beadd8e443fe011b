// PKXARC archive [target\] [filespec...]
#include "archivers/front_ends.h"

bool read_pkxarc_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "PKXARC";
  return read_archive_words(args, 0, false, job, err);
}

int pkxarc_main(const Args& args) {
  return run_front_end(args, read_pkxarc_line, "usage: PKXARC archive [target\\] [filespec...]");
}
