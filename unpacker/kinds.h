// The kinds of archive the unpacker knows, in one table: the letter that selects a kind, the
// pattern it sweeps, the archiver that unpacks it, how that archiver is looked for and named in
// the detection lines, and the command that starts it. Everything else about a kind (the
// letters X and Z to O, the sweep, the takeover by an external entry, the detection lines, the
// syntax screen, the commands) is read from here; a new kind is one row in kinds.cc and its code
// below.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

// The code selects the command template.
enum class ArchiveKind { zip = 1, lzh = 2, arc = 3, arj = 4, pak = 5, zoo = 6, external = 9 };
inline constexpr int archive_kind_codes = 10;  // every code is below this

// Whether each built-in kind's own archiver can be started, by the kind's code: PKUNZIP for
// Zip, LHA for Lzh, PKXARC for Arc, ARJ for Arj, PAK for Pak, ZOO for Zoo.
struct ToolPresence {
  std::array<bool, archive_kind_codes> found{};
  bool operator[](ArchiveKind kind) const { return found[static_cast<int>(kind)]; }
  bool& operator[](ArchiveKind kind) { return found[static_cast<int>(kind)]; }
};

// How the archiver is given its archive.
enum class CommandForm {
  // One command: the template's five %s are the path, the file name, the path,
  // archive_directory and exclusive_list.
  into_target,
  // The archiver unpacks into its current directory: a copy of the packed file goes into the
  // archive directory, the command runs there with the file name and exclusive_list, and the
  // copy is deleted.
  in_archive_directory,
};

struct KindRow {
  ArchiveKind kind;
  char letter;          // the option letter that selects it (upper case)
  const char* pattern;  // swept; an external entry with this pattern takes the kind over
  // The archiver's program files, the second looked for only when the first is not found.
  const char* programs[2];
  const char* ready_token;    // on the ready line when the archiver is found
  const char* missing_token;  // on the cannot-find line when it is not
  int detection_place;        // 1 to 6: its place in the detection lines
  CommandForm form;
  const char* command;  // the template, as the form reads it
  // Another kind whose archiver unpacks this kind too, and does so whenever it is found, with
  // this template in place of the own one (ARC archives go to PAK); none when nullptr.
  ArchiveKind shared_with;
  const char* shared_command;
  int syntax_place;         // 1 to 6: its line's place on the syntax screen
  const char* description;  // on the syntax screen, after the letter
};

// The built-in kinds, in the order of the sweep.
inline constexpr size_t kBuiltInKinds = 6;
extern const std::array<KindRow, kBuiltInKinds> built_in_kinds;
using KindOrder = std::array<const KindRow*, kBuiltInKinds>;

// The built-in kinds in the order of one of their places: &KindRow::detection_place or
// &KindRow::syntax_place.
KindOrder kinds_by(int KindRow::*place);

// The template of an external entry's command: its program name and arguments, then the five
// of CommandForm::into_target.
inline constexpr const char* external_command = "%s %s %s\\%s  %s\\%s\\ %s";

// The row of a built-in kind.
const KindRow& kind_row(ArchiveKind kind);

// Whether the kind can be unpacked: its own archiver was found, or the one it shares.
bool kind_available(const ToolPresence& presence, const KindRow& row);

// The template the kind's archive is unpacked with.
const char* command_template(const ToolPresence& presence, const KindRow& row);

// The template with each "%s" replaced by the next of values, in order.
std::string fill_template(std::string_view text, std::initializer_list<std::string_view> values);

// The lines of the syntax screen that name the kinds, after its "-X" line, in their order.
std::string kind_syntax_lines();
