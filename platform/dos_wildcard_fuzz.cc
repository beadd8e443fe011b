// Fuzzes the wildcard matcher and the path rules: the input is a pattern, a NUL, and a name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/dos_path.h"

namespace {

std::string flip_case(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  std::string pattern = input.substr(0, cut);
  std::string name = cut == std::string::npos ? input : input.substr(cut + 1);

  bool match = dos_wildcard_match(pattern, name);
  if (match != dos_wildcard_match(flip_case(pattern), name)) std::abort();
  if (pattern.find_first_of("*?") == std::string::npos && !dos_wildcard_match(pattern, pattern)) {
    std::abort();
  }
  if (!dos_wildcard_match("*.*", name) && name.find('.') != std::string::npos) std::abort();

  std::string host, err;
  if (dos_to_host_path(input, "/home/ann", &host, &err)) {
    if (host.empty() || host[0] != '/' || host.find("//") != std::string::npos ||
        host.find("/../") != std::string::npos || host.find("/./") != std::string::npos) {
      std::abort();
    }
    std::string back;
    if (!dos_to_host_path(host_to_dos_path(host), "/", &back, &err) || back != host) std::abort();
  }
  // What a message shows of a name is valid UTF-8 without a control character.
  std::string shown = dos_printable_name(name);
  for (size_t at = 0; at < shown.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(shown[at]);
    size_t length = dos_utf8_length(shown, at);
    if (length == 0 || c < 0x20 || c == 0x7f) std::abort();
    if (c == 0xc2 && static_cast<unsigned char>(shown[at + 1]) < 0xa0) std::abort();
    at += length - 1;
  }
  if (dos_name_can_be_carried(name) && shown != name) std::abort();
  return 0;
}
