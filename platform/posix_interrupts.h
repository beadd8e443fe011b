// SIGINT and SIGTERM on the host: the run is told, every running program gets the signal too,
// and a named temporary file being written is removed.
#pragma once

#include <sys/types.h>

// Installed by the programs' main; until then nothing is recorded.
void install_interrupt_handlers();
// 0, or the signal that arrived first.
int received_interrupt();
// A program running now, to which a signal is passed on, and one that has ended; false when no
// room is left for another (kMaxInterruptedChildren at once).
inline constexpr int kMaxInterruptedChildren = 16;
bool add_interrupted_child(pid_t pid);
void remove_interrupted_child(pid_t pid);
// The named temporary file being written now (nullptr for none); the text must stay valid
// until it is replaced.
void set_interrupted_temp_file(const char* host_path);
// In a child that shares the program's memory until it starts another program: the handlers
// installed above go back to their defaults, so that none runs in the child. Only system calls.
void default_interrupt_handlers();
