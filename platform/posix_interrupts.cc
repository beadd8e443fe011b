#include "platform/posix_interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// What a signal handler can reach: nothing else may be touched from one.
volatile sig_atomic_t received = 0;
volatile sig_atomic_t installed = 0;
volatile pid_t children[kMaxInterruptedChildren] = {};
const char* volatile temp_file = nullptr;

void on_interrupt(int signal) {
  int saved_errno = errno;
  if (received == 0) received = signal;
  for (volatile pid_t& child : children) {
    if (pid_t pid = child; pid > 0) kill(pid, signal);
  }
  if (const char* path = temp_file) unlink(path);
  temp_file = nullptr;
  errno = saved_errno;
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
  installed = 1;
}

int received_interrupt() { return received; }

bool add_interrupted_child(pid_t pid) {
  for (volatile pid_t& child : children) {
    if (child == 0) {
      child = pid;
      return true;
    }
  }
  return false;
}

void remove_interrupted_child(pid_t pid) {
  for (volatile pid_t& child : children) {
    if (child == pid) child = 0;
  }
}

void set_interrupted_temp_file(const char* host_path) { temp_file = host_path; }

void default_interrupt_handlers() {
  if (!installed) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}
