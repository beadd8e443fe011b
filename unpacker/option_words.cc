#include "unpacker/option_words.h"

#include "common/dos_path.h"
#include "unpacker/configuration.h"
#include "unpacker/console.h"
#include "unpacker/run.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool help_letter(char c) { return c == '?' || c == 'H' || c == 'h'; }

void select_if(RunState& s, ArchiveKind kind, bool present) {
  if (present) set_kind_selected(s, kind, true);
}

// Takes the list after "E(" starting at word[i]; gives the index of the character at which
// copying stopped. Past 31 characters the rest of the list is skipped up to its ")", so that
// none of it is read as option letters.
size_t take_exclusive_list(RunState& s, std::string_view word, size_t i) {
  s.exclusive_list.clear();
  while (i < word.size() && word[i] != ')') {
    if (s.exclusive_list.size() < exclusive_list_capacity) {
      s.exclusive_list += word[i] == '^' ? ' ' : word[i];
    }
    ++i;
  }
  return i;
}

// The list ends every unpack command, where these signs would redirect or pipe it; no DOS
// wildcard holds them.
RunExit refuse_signs(Output& out, std::string_view list) {
  if (list.find_first_of("<>|") == std::string_view::npos) return std::nullopt;
  print_error_message(
      out, "Kelvo: ERROR Exclusive list " + dos_printable_name(list) + " may hold no <, > or |\n");
  return 255;
}

}  // namespace

RunExit parse_option_word(Platform& host, RunState& s, std::string_view word) {
  if (!s.arguments.empty() && !s.arguments[0].empty() && help_letter(s.arguments[0][0])) {
    return show_syntax(host.output);
  }
  const ToolPresence& t = s.tool_presence;
  for (size_t i = 1; i < word.size(); ++i) {
    switch (upper(word[i])) {
      case 'X':
        select_if(s, ArchiveKind::zip, t.pkunzip);
        select_if(s, ArchiveKind::lzh, t.lha);
        select_if(s, ArchiveKind::arc, t.pkxarc || t.pak);
        select_if(s, ArchiveKind::arj, t.arj);
        select_if(s, ArchiveKind::pak, t.pak);
        select_if(s, ArchiveKind::zoo, t.zoo);
        break;
      case 'Z':
        select_if(s, ArchiveKind::zip, t.pkunzip);
        break;
      case 'L':
        select_if(s, ArchiveKind::lzh, t.lha);
        break;
      case 'A':
        select_if(s, ArchiveKind::arc, t.pkxarc || t.pak);
        break;
      case 'J':
        select_if(s, ArchiveKind::arj, t.arj);
        break;
      case 'P':
        select_if(s, ArchiveKind::pak, t.pak);
        break;
      case 'O':
        select_if(s, ArchiveKind::zoo, t.zoo);
        break;
      case 'R':
        if (!s.move_archives) s.remove_mode = 1;
        break;
      case 'M':
        s.move_archives = true;
        s.nested_enabled = false;
        break;
      case 'I':
        s.nested_enabled = false;
        break;
      case 'V':
        s.scanner_enabled = false;
        break;
      case 'S':
        s.scanv_requested = true;
        break;
      case 'F':
        if (RunExit e = read_configuration(host, s)) return e;
        break;
      case 'E':
        if (i + 1 < word.size() && word[i + 1] == '(') {
          size_t start = i + 2;
          i = take_exclusive_list(s, word, start);
          if (RunExit e = refuse_signs(host.output, word.substr(start, i - start))) return e;
        }
        break;
      case '?':
      case 'H':
        return show_syntax(host.output);
      default:
        break;
    }
  }
  return std::nullopt;
}
