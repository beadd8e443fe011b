#include "unpacker/kinds.h"

// The rows stand in the order of the sweep, which users see in the order of the unpacking and
// of the found list: Zip, Arc, Arj, Pak, Zoo, Lzh. It is not the order of the codes, nor that of
// the detection lines (PKUNZIP, LHA, ARJ, PKXARC, PAK, ZOO) or of the syntax screen (Z, A, L, P,
// J, O); those two are given as each row's place in them.
//
// ARC comes before PAK everywhere because PAK also reads ARC archives: when PAK is found it
// unpacks them ("PAK E", with the blank before the exclusive list that every template but PAK's
// own has), and when PKXARC is missing the ready line names .ARC at PAK's place. Its PKXARC may
// be an .EXE or a .COM: the .COM is looked for only when the .EXE is not found.
//
// ZOO alone cannot be told where to unpack: it runs inside the archive directory, on a copy.
const std::array<KindRow, kBuiltInKinds> built_in_kinds = {{
    {ArchiveKind::zip,
     'Z',
     "*.ZIP",
     {"PKUNZIP.EXE", nullptr},
     ".ZIP ",
     "PKUNZIP.EXE ",
     1,
     CommandForm::into_target,
     "PKUNZIP %s\\%s  %s\\%s\\ %s",
     ArchiveKind::zip,
     nullptr,
     1,
     "PKZip (.ZIP) files"},
    {ArchiveKind::arc,
     'A',
     "*.ARC",
     {"PKXARC.EXE", "PKXARC.COM"},
     ".ARC ",
     "PKXARC.??? ",
     4,
     CommandForm::into_target,
     "PKXARC %s\\%s  %s\\%s\\ %s",
     ArchiveKind::pak,
     "PAK E %s\\%s  %s\\%s\\ %s",
     2,
     "PKArc (.ARC) files"},
    {ArchiveKind::arj,
     'J',
     "*.ARJ",
     {"ARJ.EXE", nullptr},
     ".ARJ ",
     "ARJ.EXE ",
     3,
     CommandForm::into_target,
     "ARJ E %s\\%s  %s\\%s\\ %s",
     ArchiveKind::arj,
     nullptr,
     5,
     "ARJ   (.ARJ) files"},
    // PAK's exclusive list is joined to the target directory: its first filespec may be.
    {ArchiveKind::pak,
     'P',
     "*.PAK",
     {"PAK.EXE", nullptr},
     ".PAK ",
     "PAK.EXE ",
     5,
     CommandForm::into_target,
     "PAK E %s\\%s  %s\\%s\\%s",
     ArchiveKind::pak,
     nullptr,
     4,
     "PAK   (.PAK) files"},
    {ArchiveKind::zoo,
     'O',
     "*.ZOO",
     {"ZOO.EXE", nullptr},
     ".ZOO ",
     "ZOO.EXE ",
     6,
     CommandForm::in_archive_directory,
     "ZOO -extract %s %s",
     ArchiveKind::zoo,
     nullptr,
     6,
     "ZOO   (.ZOO) files"},
    {ArchiveKind::lzh,
     'L',
     "*.LZH",
     {"LHA.EXE", nullptr},
     ".LZH ",
     "LHA.EXE ",
     2,
     CommandForm::into_target,
     "LHA E %s\\%s  %s\\%s\\ %s",
     ArchiveKind::lzh,
     nullptr,
     3,
     "LHArc (.LZH) files"},
}};

KindOrder kinds_by(int KindRow::*place) {
  KindOrder order{};
  for (const KindRow& row : built_in_kinds) order[row.*place - 1] = &row;
  return order;
}

const KindRow& kind_row(ArchiveKind kind) {
  for (const KindRow& row : built_in_kinds) {
    if (row.kind == kind) return row;
  }
  return built_in_kinds[0];  // never reached: every caller holds a built-in kind
}

bool kind_available(const ToolPresence& presence, const KindRow& row) {
  return presence[row.kind] || (row.shared_command != nullptr && presence[row.shared_with]);
}

const char* command_template(const ToolPresence& presence, const KindRow& row) {
  return row.shared_command != nullptr && presence[row.shared_with] ? row.shared_command
                                                                    : row.command;
}

std::string fill_template(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  const std::string_view* value = values.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string kind_syntax_lines() {
  std::string lines;
  for (const KindRow* row : kinds_by(&KindRow::syntax_place)) {
    lines += std::string("           -") + row->letter + "     " + row->description + "\n";
  }
  return lines;
}
