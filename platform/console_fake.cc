#include "platform/console_fake.h"

void FakeConsole::add_keys(std::string_view keys) {
  for (char c : keys) add_key(static_cast<unsigned char>(c));
}

std::string FakeConsole::row_text(const Screen& screen, int r) {
  std::string line;
  for (const Cell& cell : screen[r]) line += cell.ch;
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string FakeConsole::row_text(int r) const { return row_text(screen, r); }

std::vector<std::string> FakeConsole::screen_lines(const Screen& screen) {
  std::vector<std::string> lines;
  for (int r = 0; r < rows; ++r) lines.push_back(row_text(screen, r));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void FakeConsole::clear_screen() {
  for (auto& line : screen) line.fill(Cell{' ', text, background});
  row = 0;
  column = 0;
  ++clears;
}

void FakeConsole::line_feed() {
  if (row + 1 < rows) {
    ++row;
    return;
  }
  for (int r = 0; r + 1 < rows; ++r) screen[r] = screen[r + 1];
  screen[rows - 1].fill(Cell{' ', text, background});
}

void FakeConsole::put(std::string_view data) {
  for (char c : data) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      line_feed();
    } else if (c == '\a') {
      ++bells;
    } else {
      screen[row][column] = Cell{c, text, background};
      if (++column == columns) {
        column = 0;
        line_feed();
      }
    }
  }
}

void FakeConsole::write(std::string_view data) {
  writes.push_back({text, background, std::string(data)});
  put(data);
}

std::optional<int> FakeConsole::read_key() {
  reads.push_back({screen, row, column, false});
  if (input_.empty() || mismatch_) return std::nullopt;
  if (!input_.front().is_key) {
    mismatch_ = true;
    return std::nullopt;
  }
  int key = input_.front().key;
  input_.pop_front();
  return key;
}

std::optional<std::string> FakeConsole::read_line() {
  reads.push_back({screen, row, column, true});
  if (input_.empty() || mismatch_) return std::nullopt;
  if (input_.front().is_key) {
    mismatch_ = true;
    return std::nullopt;
  }
  std::string line = std::move(input_.front().line);
  input_.pop_front();
  // The typed line shows where it was typed, and Enter ends it with a line end.
  write(line + "\r\n");
  return line;
}
