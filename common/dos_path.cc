#include "common/dos_path.h"

#include <vector>

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// One part (base or extension) of a name against the same part of a pattern.
bool match_part(std::string_view pattern, std::string_view name) {
  size_t at = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (at < name.size()) ++at;  // "?" also matches the end of the part
      continue;
    }
    if (at >= name.size() || upper(name[at]) != upper(p)) return false;
    ++at;
  }
  return at == name.size();
}

void split_at_last_dot(std::string_view s, std::string_view* base, std::string_view* ext) {
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    *base = s;
    *ext = {};
  } else {
    *base = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

// Appends the components of path to parts, resolving "." and ".." by their text.
void add_components(std::string_view path, char separator_a, char separator_b,
                    std::vector<std::string>* parts) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && path[end] != separator_a && path[end] != separator_b) ++end;
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();
    } else if (!part.empty() && part != ".") {
      parts->emplace_back(part);
    }
    start = end + 1;
  }
}

}  // namespace

bool dos_to_host_path(std::string_view dos_path, std::string_view host_cwd, std::string* host_path,
                      std::string* err) {
  std::string_view rest = dos_path;
  if (rest.size() >= 2 && rest[1] == ':') {
    char drive = upper(rest[0]);
    if (drive != 'C') {
      *err = "No such device";
      return false;
    }
    rest.remove_prefix(2);
  }
  if (dos_path.empty()) {
    *err = "No such file or directory";
    return false;
  }
  std::vector<std::string> parts;
  if (rest.empty() || !is_separator(rest[0])) add_components(host_cwd, '/', '/', &parts);
  add_components(rest, '\\', '/', &parts);
  std::string out;
  for (const std::string& part : parts) {
    out += '/';
    out += part;
  }
  *host_path = out.empty() ? "/" : out;
  return true;
}

std::string host_to_dos_path(std::string_view host_path) {
  std::string out = "C:";
  std::vector<std::string> parts;
  add_components(host_path, '/', '/', &parts);
  for (const std::string& part : parts) {
    out += '\\';
    out += part;
  }
  if (parts.empty()) out += '\\';
  return out;
}

size_t dos_name_start(std::string_view path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  std::string_view pattern_base, pattern_ext, name_base, name_ext;
  split_at_last_dot(pattern, &pattern_base, &pattern_ext);
  split_at_last_dot(name, &name_base, &name_ext);
  return match_part(pattern_base, name_base) && match_part(pattern_ext, name_ext);
}

size_t dos_utf8_length(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  }
  return length;
}

bool dos_name_can_be_carried(std::string_view name) {
  if (name.empty()) return false;
  for (size_t at = 0; at < name.size(); ++at) {
    unsigned char u = static_cast<unsigned char>(name[at]);
    if (u >= 0x80) {
      size_t length = dos_utf8_length(name, at);
      if (length == 0 || (u == 0xc2 && static_cast<unsigned char>(name[at + 1]) < 0xa0)) {
        return false;  // not UTF-8, or a C1 control
      }
      at += length - 1;
      continue;
    }
    char c = name[at];
    if (u < 0x20 || u == 0x7f) return false;
    switch (c) {
      case ' ':
      case '"':
      case '*':
      case '+':
      case ',':
      case '/':
      case ':':
      case ';':
      case '<':
      case '=':
      case '>':
      case '?':
      case '[':
      case '\\':
      case ']':
      case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string dos_printable_name(std::string_view name) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    unsigned char u = static_cast<unsigned char>(name[at]);
    size_t length = dos_utf8_length(name, at);
    bool c1 = u == 0xc2 && length == 2 && static_cast<unsigned char>(name[at + 1]) < 0xa0;
    if (u < 0x20 || u == 0x7f || length == 0 || c1) {
      out += '?';
      at += length == 0 ? 1 : length;
    } else {
      out += name.substr(at, length);
      at += length;
    }
  }
  return out;
}

bool dos_names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}
