#include "unpacker/limits.h"

#include <algorithm>
#include <charconv>

#include "unpacker/console.h"

namespace {

bool parse_number(std::string_view text, bool with_unit, unsigned long long* value) {
  unsigned long long unit = 1;
  if (with_unit && !text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = 1ULL << 10;
        break;
      case 'M':
      case 'm':
        unit = 1ULL << 20;
        break;
      case 'G':
      case 'g':
        unit = 1ULL << 30;
        break;
      default:
        break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  unsigned long long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  if (n > ~0ULL / unit) return false;
  *value = n * unit;
  return true;
}

}  // namespace

bool parse_limits(std::string_view text, NestingLimits* limits, std::string* err) {
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    unsigned long long value = 0;
    if (item.starts_with("bytes=") && parse_number(item.substr(6), true, &value)) {
      limits->bytes = value;
    } else if (item.starts_with("archives=") && parse_number(item.substr(9), false, &value) &&
               value <= 2000000000ULL) {
      limits->archives = static_cast<int>(value);
    } else {
      *err = "Kelvo: ERROR Cannot read KELVO_LIMITS, write it as bytes=SIZE,archives=N\n";
      return false;
    }
  }
  return true;
}

unsigned long long nested_byte_limit(const RunState& s) {
  unsigned long long swept = s.swept_archive_bytes;
  if (s.limits.bytes) return *s.limits.bytes;
  return std::max(default_byte_floor,
                  swept > ~0ULL / default_byte_factor ? ~0ULL : swept * default_byte_factor);
}

bool nested_archive_allowed(Output& out, RunState& s) {
  if (!s.write_limit_reached && s.bytes_written < nested_byte_limit(s) &&
      s.nested_archives < s.limits.archives) {
    ++s.nested_archives;
    return true;
  }
  if (s.nested_kept++ == 0) {
    print_error_message(out,
                        "Kelvo: ERROR Nested archives past the limit are kept packed; "
                        "KELVO_LIMITS raises it\n");
  }
  return false;
}

void set_write_limit(Platform& host, const RunState& s) {
  std::optional<std::string> remaining;
  if (s.nested_depth > 0) {
    unsigned long long limit = nested_byte_limit(s);
    remaining = std::to_string(limit > s.bytes_written ? limit - s.bytes_written : 0);
  }
  host.interpreter.set_variable(write_limit_variable, remaining);
}

void count_written(Platform& host, RunState& s, std::string_view directory) {
  if (s.nested_depth == 0) return;
  unsigned long long bytes = 0;
  std::string err;
  if (host.files.tree_size(directory, &bytes, &err)) s.bytes_written += bytes;
}
