// Handing one command line to the command interpreter.
#pragma once

#include <string_view>

#include "platform/platform.h"

// Flushes standard output first, so that every colour and message is out before the command
// prints anything; gives the command's result.
int run_command(Platform& host, std::string_view command_line);
