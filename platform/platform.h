// The host services the programs use, handed to them as one bundle.
#pragma once

#include "platform/command_interpreter.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/output.h"

struct Platform {
  DosFiles& files;
  Environment& environment;
  CommandInterpreter& interpreter;
  Output& output;
};
