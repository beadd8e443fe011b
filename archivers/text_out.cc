#include "archivers/text_out.h"

TextOut& TextOut::operator<<(std::string_view text) {
  if (file_ == nullptr) {
    text_ += text;
  } else if (!text.empty()) {
    std::fwrite(text.data(), 1, text.size(), file_);
  }
  return *this;
}

void TextOut::flush() {
  if (file_ != nullptr) std::fflush(file_);
}
