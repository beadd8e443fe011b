#include "unpacker/option_words.h"

#include "common/dos_path.h"
#include "unpacker/configuration.h"
#include "unpacker/console.h"
#include "unpacker/run.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool help_letter(char c) { return c == '?' || c == 'H' || c == 'h'; }

// Selects the kind of the row when its archiver, or the one it shares, was found.
void select_if_available(RunState& s, const KindRow& row) {
  if (kind_available(s.tool_presence, row)) set_kind_selected(s, row.kind, true);
}

// The kind an option letter selects; nullptr for any other letter.
const KindRow* kind_of_letter(char letter) {
  for (const KindRow& row : built_in_kinds) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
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
  for (size_t i = 1; i < word.size(); ++i) {
    char letter = upper(word[i]);
    if (const KindRow* row = kind_of_letter(letter)) {
      select_if_available(s, *row);
      continue;
    }
    switch (letter) {
      case 'X':
        for (const KindRow& row : built_in_kinds) select_if_available(s, row);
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
