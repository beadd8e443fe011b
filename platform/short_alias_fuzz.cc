// Fuzzes the short aliases: the input is host names apart at "/" (the one byte no host name
// holds). The first half is read as a directory, the rest is created by the run, every third
// name removed again. After each step every name the view cannot carry, and every name equal
// but for case to one that is carried, has a valid 8.3 alias, no two entries share a DOS name,
// and each alias finds its own entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/dos_path.h"
#include "platform/short_alias.h"

namespace {

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

void check(const DirectoryNames& index) {
  std::set<std::string> aliases;
  std::set<std::string> carried;
  std::vector<std::string> names;
  index.for_each([&](std::string_view name, int) { names.emplace_back(name); });
  for (const std::string& name : names) {
    std::string dos_name = index.dos_name(name);
    if (dos_name == name && dos_name_can_be_carried(name)) {
      // Names equal but for case are different names: only one of them is carried.
      if (!carried.insert(upper(name)).second) std::abort();
      continue;
    }
    if (!is_short_name(dos_name) || dos_name.find('~') == std::string::npos) std::abort();
    if (!aliases.insert(dos_name).second) std::abort();
    std::string host;
    bool through_alias = false;
    if (!index.find(dos_name, &host, &through_alias) || host != name || !through_alias) {
      std::abort();
    }
  }
  for (const std::string& alias : aliases) {
    if (carried.count(alias)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('/', start);
    if (end == std::string::npos) end = input.size();
    std::string name = input.substr(start, end - start);
    if (!name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos) {
      names.push_back(name);
    }
    start = end + 1;
  }
  size_t half = names.size() / 2;
  std::vector<DirectoryNames::Entry> first;
  for (size_t i = 0; i < half; ++i) first.emplace_back(names[i], 0);
  DirectoryNames index;
  index.assign(first);
  check(index);
  for (size_t i = half; i < names.size(); ++i) {
    index.add(names[i], 0, i % 2 ? "" : "A~1");
    if (i % 3 == 0) index.remove(names[i - half]);
    check(index);
  }
  index.assign(first);
  check(index);
  return 0;
}
