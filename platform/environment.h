// The program's environment and its own path, in DOS form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable of exactly that name; an empty value counts as present.
  virtual std::optional<std::string> get(std::string_view name) = 0;
  // The running program's path in DOS form, "C:\opt\kelvo\bin\kelvo".
  virtual std::string own_path() = 0;
  // The processors the host has online; at least 1.
  virtual int online_processors() = 0;
};

// The configuration file next to a program: without an extension ".CFG" is added
// ("C:\bin\kelvo" -> "C:\bin\kelvo.CFG"); with one, its last three characters become "CFG"
// ("C:\TOOLS\UNP.EXE" -> "C:\TOOLS\UNP.CFG").
std::string config_path_for(std::string_view own_path);
