// An in-memory console for the programs' tests: an 80 by 25 screen of cells with their
// colours, the cursor, a count of bells, a log of every write, and a queue of keys and lines
// that ends the input when it runs dry.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

class FakeConsole : public Console {
 public:
  static constexpr int columns = 80;
  static constexpr int rows = 25;

  struct Cell {
    char ch = ' ';
    ColourNumber text = 7;
    ColourNumber background = 0;
  };
  using Screen = std::array<std::array<Cell, columns>, rows>;

  // One write, in the colours it was made in; echoes of typed lines are logged too.
  struct Write {
    ColourNumber text;
    ColourNumber background;
    std::string data;
    bool operator==(const Write&) const = default;
  };

  // The screen as it stood when the program asked for a key or a line.
  struct Snapshot {
    Screen screen;
    int row;
    int column;
    bool for_line;  // a line read, else a key read
  };

  // Input, in the order the program will ask for it.
  void add_key(int code) { input_.push_back({true, code, {}}); }
  void add_keys(std::string_view keys);  // one key per character
  void add_line(std::string_view line) { input_.push_back({false, 0, std::string(line)}); }
  // Whether a read met input of the other kind (a key queued where a line was asked, or the
  // other way round); such a read ends the input.
  bool input_mismatch() const { return mismatch_; }
  size_t input_left() const { return input_.size(); }

  // Row r of the screen as text, trailing blanks dropped.
  std::string row_text(int r) const;
  static std::string row_text(const Screen& screen, int r);
  // Every row that holds anything but blanks: the rows from the top to the last one used.
  static std::vector<std::string> screen_lines(const Screen& screen);
  std::vector<std::string> screen_lines() const { return screen_lines(screen); }

  Screen screen;
  int row = 0;
  int column = 0;
  ColourNumber text = 7;
  ColourNumber background = 0;
  int bells = 0;
  int clears = 0;
  std::vector<Write> writes;
  std::vector<Snapshot> reads;

  void clear_screen() override;
  void set_text_colour(ColourNumber colour) override { text = colour & 15; }
  void set_background_colour(ColourNumber colour) override { background = colour & 7; }
  void write(std::string_view data) override;
  std::optional<int> read_key() override;
  std::optional<std::string> read_line() override;

 private:
  struct Input {
    bool is_key;
    int key;
    std::string line;
  };
  void put(std::string_view data);
  void line_feed();
  std::deque<Input> input_;
  bool mismatch_ = false;
};
