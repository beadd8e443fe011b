#include "archivers/front_ends/applets.h"

#include "archivers/front_ends/front_ends.h"
#include "common/dos_path.h"

namespace {

const Applet applet_table[] = {
    {"PKUNZIP", read_pkunzip_line, nullptr,
     "PKUNZIP [-d] archive [target\\] [filespec...]; -v lists, -t tests",
     "usage: PKUNZIP [-d] archive [target\\] [filespec...]\n"
     "       PKUNZIP -v|-t archive [filespec...]"},
    {"LHA", read_lha_line, nullptr, "LHA E|X archive [target\\] [filespec...]; L lists, T tests",
     "usage: LHA E|X archive [target\\] [filespec...]\n"
     "       LHA L|T archive [filespec...]"},
    {"ARJ", read_arj_line, nullptr, "ARJ E|X archive [target\\] [filespec...]; L lists, T tests",
     "usage: ARJ E|X archive [target\\] [filespec...]\n"
     "       ARJ L|T archive [filespec...]"},
    {"PKXARC", read_pkxarc_line, nullptr,
     "PKXARC archive [target\\] [filespec...]; -v lists, -t tests",
     "usage: PKXARC archive [target\\] [filespec...]\n"
     "       PKXARC -v|-t archive [filespec...]"},
    {"PAK", read_pak_line, nullptr,
     "PAK E|X archive [target\\][filespec] [filespec...]; V lists, T tests",
     "usage: PAK E|X archive [target\\][filespec] [filespec...]\n"
     "       PAK V|T archive [filespec...]"},
    {"ZOO", read_zoo_line, nullptr,
     "ZOO -extract|x|e archive [filespec...] (into the current directory); -list, -test",
     "usage: ZOO -extract|x|e archive [filespec...]\n"
     "       ZOO -list|-test archive [filespec...]"},
    {"UNRAR", read_unrar_line, nullptr,
     "UNRAR x|e archive [target\\] [filespec...] (e drops the stored paths); l lists, t tests",
     "usage: UNRAR x|e archive [target\\] [filespec...]\n"
     "       UNRAR l|t archive [filespec...]\n"
     "x keeps the stored directories, e drops them; a password is read from KELVO_PASSWORD"},
    {"SCAN", nullptr, scan_main, "SCAN path [/SUB] [/NOMEM] (runs ClamAV's clamscan)",
     "usage: SCAN path [/SUB] [/NOMEM]"},
};

const char* const kMultiCallName = "kelvo-archivers";

std::string_view base_name(std::string_view program) {
  size_t slash = program.find_last_of("/\\");
  if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
  return program;
}

void list_applets(TextOut& stream) {
  stream << "kelvo-archivers: the archivers Kelvo starts, by the name they are started under,\n"
            "or as: kelvo-archivers NAME args...\n";
  for (const Applet& applet : applet_table) {
    stream << "  " << applet.description << "\n";
  }
}

int run(const Applet& applet, const Args& args, TextOut& out, TextOut& err) {
  if (applet.read_line != nullptr) {
    return run_front_end(args, applet.read_line, applet.usage, out, err);
  }
  return applet.main(args, applet.usage, out, err);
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

int run_applet(std::string_view argv0, const Args& args, TextOut& out, TextOut& err) {
  if (const Applet* applet = find_applet(argv0)) return run(*applet, args, out, err);
  if (base_name(argv0) == kMultiCallName && !args.empty()) {
    if (args[0] == "--help") {
      list_applets(out);
      return 0;
    }
    if (const Applet* applet = find_applet(args[0])) {
      return run(*applet, Args(args.begin() + 1, args.end()), out, err);
    }
    err << "kelvo-archivers: no archiver is called " << args[0] << "\n";
  }
  list_applets(err);
  return 127;
}
