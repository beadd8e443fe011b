/*
 * Builds lines with plain line feeds and converts them to CR LF in a separate step.
 */
#include "common/config_file.h"

std::string config_record_line(std::string_view key, std::string_view value) {
  std::string line(key);
  line += ' ';
  line += value;
  line += '\n';
  return line;
}

std::string config_comment_line(std::string_view text) {
  std::string line = "; ";
  line += text;
  line += '\n';
  return line;
}

std::string dos_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Pass plain line ends only: "\r\n" would come out as "\r\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
