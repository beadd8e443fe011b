// The archivers' output: standard output or the error stream through the C library's buffers
// (as a terminal or a file wants them), or a text kept for the caller. Not a C++ stream: the
// first stream made sets up every locale facet, for char and wchar_t alike, and that alone cost
// each start of an archiver about a tenth of a whole no-op program's run.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>

// Bytes and truth values are not numbers to be shown here: they are refused, not guessed at.
template <typename T>
concept DecimalNumber = std::integral<T> && !std::same_as<T, bool> && sizeof(T) > 1;

class TextOut {
 public:
  // The text is kept: str().
  TextOut() = default;
  // Written to file (stdout, stderr) as it comes, buffered as the C library buffers it.
  explicit TextOut(std::FILE* file) : file_(file) {}
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  TextOut& operator<<(std::string_view text);
  TextOut& operator<<(const char* text) { return *this << std::string_view(text); }
  TextOut& operator<<(const std::string& text) { return *this << std::string_view(text); }
  TextOut& operator<<(char c) { return *this << std::string_view(&c, 1); }
  // Numbers in decimal.
  template <DecimalNumber T>
  TextOut& operator<<(T value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    return *this << std::string_view(digits, static_cast<size_t>(result.ptr - digits));
  }

  void flush();
  // What was written to a TextOut that keeps its text.
  const std::string& str() const { return text_; }

 private:
  std::FILE* file_ = nullptr;
  std::string text_;
};
