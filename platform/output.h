// Standard output and the error stream.
#pragma once

#include <memory>
#include <string_view>

class HeldOutput;

class Output {
 public:
  virtual ~Output() = default;
  virtual void write(std::string_view text) = 0;        // standard output
  virtual void write_error(std::string_view text) = 0;  // error stream
  // Everything written so far reaches the terminal or file; called before every command and
  // before the program exits.
  virtual void flush() = 0;
  // NO_COLOR is set and not empty: the consoles write no colour sequence and no screen clear.
  virtual bool plain() const { return false; }
  // Standard output is a terminal.
  virtual bool terminal() const { return false; }
  // A screen held back: what is written to it, and what a program started with it writes, reaches
  // this output only when it is released, byte for byte as if written here then. nullptr when
  // none can be had.
  virtual std::unique_ptr<HeldOutput> hold() { return nullptr; }
};

class HeldOutput : public Output {
 public:
  // Writes everything held to the output it came from, in the order it was written, and empties
  // it.
  virtual void release() = 0;
};
