#include "archivers/front_ends/applets.h"

#include "archivers/front_ends/front_ends.h"
#include "common/dos_path.h"

namespace {

const Applet applet_table[] = {
    {"PKUNZIP", pkunzip_main, "PKUNZIP [-d] archive [target\\] [filespec...]; -v lists, -t tests"},
    {"LHA", lha_main, "LHA E|X archive [target\\] [filespec...]; L lists, T tests"},
    {"ARJ", arj_main, "ARJ E|X archive [target\\] [filespec...]; L lists, T tests"},
    {"PKXARC", pkxarc_main, "PKXARC archive [target\\] [filespec...]; -v lists, -t tests"},
    {"PAK", pak_main, "PAK E|X archive [target\\][filespec] [filespec...]; V lists, T tests"},
    {"ZOO", zoo_main,
     "ZOO -extract|x|e archive [filespec...] (into the current directory); -list, -test"},
    {"UNRAR", unrar_main,
     "UNRAR x|e archive [target\\] [filespec...] (e drops the stored paths); l lists, t tests"},
    {"SCAN", scan_main, "SCAN path [/SUB] [/NOMEM] (runs ClamAV's clamscan)"},
};

const char* const kMultiCallName = "kelvo-archivers";

std::string_view base_name(std::string_view program) {
  size_t slash = program.find_last_of("/\\");
  if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
  return program;
}

void list_applets(std::ostream& stream) {
  stream << "kelvo-archivers: the archivers Kelvo starts, by the name they are started under,\n"
            "or as: kelvo-archivers NAME args...\n";
  for (const Applet& applet : applet_table) {
    stream << "  " << applet.description << "\n";
  }
}

}  // namespace

std::span<const Applet> applets() { return applet_table; }

const Applet* find_applet(std::string_view program) {
  std::string_view name = base_name(program);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  for (const Applet& applet : applet_table) {
    if (dos_names_equal(name, applet.name)) return &applet;
  }
  return nullptr;
}

int run_applet(std::string_view argv0, const Args& args, std::ostream& out, std::ostream& err) {
  if (const Applet* applet = find_applet(argv0)) return applet->main(args);
  if (base_name(argv0) == kMultiCallName && !args.empty()) {
    if (args[0] == "--help") {
      list_applets(out);
      return 0;
    }
    if (const Applet* applet = find_applet(args[0])) {
      return applet->main(Args(args.begin() + 1, args.end()));
    }
    err << "kelvo-archivers: no archiver is called " << args[0] << "\n";
  }
  list_applets(err);
  return 127;
}
