// How ARJ's command line reads (its usage text is its row in applets.cc): V lists, as L does.
#include "archivers/front_ends/front_ends.h"

// E and X both keep the stored directories: flattening would let members of the same name
// in different directories collide.
bool read_arj_line(const Args& args, ExtractJob* job, std::string* err) {
  job->program = "ARJ";
  if (args.empty() || !read_command_letter(args[0], job)) {
    *err = args.empty() ? "no command given" : "unknown command " + args[0];
    return false;
  }
  return read_archive_words(args, 1, false, job, err);
}
