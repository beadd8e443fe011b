// What a run of the configuration program works with: the console and the DOS file services.
#pragma once

#include "platform/console.h"
#include "platform/dos_files.h"

struct CfgRun {
  Console& console;
  DosFiles& files;
};

// Whether the program goes on after an action, or ends because its input has ended.
enum class Flow { go_on, end_of_input };
