// ARJ E|X archive [target\] [filespec...]
#include "archivers/front_ends.h"

// E and X both keep the stored directories: flattening would let members of the same name
// in different directories collide.
bool read_arj_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "ARJ";
  if (args.empty() || !is_extract_command(args[0])) {
    *err = args.empty() ? "no command given" : "unknown command " + args[0];
    return false;
  }
  return read_archive_words(args, 1, false, job, err);
}

int arj_main(const Args& args) {
  return run_front_end(args, read_arj_line, "usage: ARJ E|X archive [target\\] [filespec...]");
}
