// PKXARC archive [target\] [filespec...]
#include "archivers/front_ends.h"

bool read_pkxarc_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "PKXARC";
  return read_archive_words(args, 0, false, job, err);
}

int pkxarc_main(const Args& args) {
  ExtractJob job;
  std::string err;
  bool ok = read_pkxarc_line(args, &job, &err);
  return run_front_end(ok, err, "usage: PKXARC archive [target\\] [filespec...]", job);
}
