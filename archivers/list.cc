#include "archivers/list.h"

#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "archivers/name_tree.h"
#include "archivers/safe_writer.h"
#include "common/dos_path.h"

namespace {

std::string date_and_time(const MemberInfo& info) {
  int year, month, day, hour, minute;
  if (info.has_unix_time) {
    time_t when = static_cast<time_t>(info.unix_time);
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) return "----------  -----";
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
  } else if (info.has_time) {
    year = 1980 + (info.dos_date >> 9);
    month = (info.dos_date >> 5) & 15;
    day = info.dos_date & 31;
    hour = info.dos_time >> 11;
    minute = (info.dos_time >> 5) & 63;
  } else {
    return "----------  -----";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d  %02d:%02d", year, month, day, hour, minute);
  return text;
}

// ZIP, ARJ and RAR store a CRC-32, the others a CRC-16.
std::string crc_text(const ArchiveFormat& format, const MemberInfo& info) {
  if (!info.stored_crc) return "-";
  std::string name = format.name;
  bool wide = name == "ZIP" || name == "ARJ" || name == "RAR";
  char text[16];
  std::snprintf(text, sizeof text, wide ? "%08X" : "%04X", static_cast<unsigned>(*info.stored_crc));
  return text;
}

std::string number(uint64_t n) { return std::to_string(n); }

// One line of the shared layout; check is the test's verdict, empty for a listing.
std::string member_line(const std::string& size, const std::string& packed,
                        const std::string& method, const std::string& when, const std::string& crc,
                        const std::string& check, const std::string& name) {
  char text[256];
  std::snprintf(text, sizeof text, "%10s  %10s  %-9s  %-17s  %-8s  ", size.c_str(), packed.c_str(),
                method.c_str(), when.c_str(), crc.c_str());
  std::string line = text;
  if (!check.empty()) {
    std::snprintf(text, sizeof text, "%-7s  ", check.c_str());
    line += text;
  }
  return line + name + "\n";
}

std::string line_for(const ArchiveFormat& format, const MemberInfo& info,
                     const std::string& check) {
  std::string packed = info.packed_size ? number(*info.packed_size) : "-";
  return member_line(number(info.size), packed, info.method, date_and_time(info),
                     crc_text(format, info), check, shown_member_path(info));
}

std::string heading(bool test) {
  return member_line("Size", "Packed", "Method", "Date        Time", "CRC", test ? "Check" : "",
                     "Name");
}

struct Totals {
  int members = 0;
  uint64_t size = 0;
  uint64_t packed = 0;
  bool packed_known = true;

  void add(const MemberInfo& info) {
    ++members;
    size += info.size;
    if (info.packed_size) {
      packed += *info.packed_size;
    } else {
      packed_known = false;
    }
  }
  std::string total_line(bool test, const std::string& summary) const {
    std::string rule =
        member_line("----------", "----------", "", "", "", test ? "       " : "", "----------");
    std::string counts = std::to_string(members) + (members == 1 ? " member" : " members");
    return rule + member_line(number(size), packed_known ? number(packed) : "-", "", "", "",
                              test ? "       " : "", counts + summary);
  }
};

// What a member already tested would have left at its path: a directory, or a file with its
// data's length and CRC-32 (to compare a later member of the same path with, as extraction
// compares it with the file the first one wrote), or nothing yet.
struct Written {
  enum class Kind { nothing, directory, file } kind = Kind::nothing;
  uint64_t size = 0;
  uint32_t crc = 0;
};
using WrittenTree = NameTree<Written>;

enum class Verdict { ok, skipped, failed };

// Extraction's outcome for a member, found without writing: a name or kind the writer refuses
// is skipped, and so is a member whose path an earlier member holds as the other kind; a file
// is decoded and checked; a second file of the same path counts when its bytes equal the
// first's and is skipped otherwise. *decoded is the length of the data, once it decoded and
// checked.
Verdict test_member(const MemberInfo& info, ArchiveReader& reader, WrittenTree* written,
                    std::vector<uint8_t>* buffer, std::optional<uint64_t>* decoded,
                    std::string* why) {
  std::vector<std::string> components;
  if (!admit_member(info, &components, why)) return Verdict::skipped;
  WrittenTree::Node node = WrittenTree::kRoot;
  size_t directories = info.is_directory ? components.size() : components.size() - 1;
  for (size_t i = 0; i < directories; ++i) {
    node = written->child(node, components[i]);
    Written& at = (*written)[node];
    if (at.kind == Written::Kind::file) {
      *why = components[i] + " is a file";
      return Verdict::skipped;
    }
    at.kind = Written::Kind::directory;
  }
  if (info.is_directory) return Verdict::ok;
  node = written->child(node, components.back());
  if ((*written)[node].kind == Written::Kind::directory) {
    *why = components.back() + " is a directory";
    return Verdict::skipped;
  }
  Written data;
  data.kind = Written::Kind::file;
  data.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  for (;;) {
    size_t got;
    if (!reader.read_data(buffer->data(), buffer->size(), &got, why)) return Verdict::failed;
    if (got == 0) break;
    data.size += got;
    data.crc = static_cast<uint32_t>(crc32(data.crc, buffer->data(), static_cast<uInt>(got)));
  }
  if (!reader.verify(why)) return Verdict::failed;
  *decoded = data.size;
  Written& earlier = (*written)[node];
  if (earlier.kind == Written::Kind::nothing) {
    earlier = data;
  } else if (earlier.size != data.size || earlier.crc != data.crc) {
    *why = "a different file is already there; not overwritten";
    return Verdict::skipped;
  }
  return Verdict::ok;
}

}  // namespace

// A comment of the archive or of a member, each line made printable and indented.
void show_comment(const std::string& comment, TextOut& out, const char* indent = "  ") {
  if (comment.empty()) return;
  out << (indent[2] == '\0' ? "" : indent + 2) << "Comment:\n";
  size_t start = 0;
  while (start < comment.size()) {
    size_t end = comment.find('\n', start);
    if (end == std::string::npos) end = comment.size();
    std::string line = comment.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out << indent << dos_printable_name(line) << "\n";
    start = end + 1;
  }
}

int list_archive(const ExtractJob& job, TextOut& out, TextOut& err) {
  OpenArchive archive;
  if (!open_archive(job, &archive, err)) return kExitUnreadable;
  out << dos_printable_name(job.archive) << " (" << archive.format->name << ")\n";
  show_comment(archive.reader->comment(), out);
  out << heading(false);
  Totals totals;
  MemberInfo info;
  std::string damage;
  while (archive.reader->next_member(&info, &damage)) {
    if (!member_selected(job.filespecs, info.path)) continue;
    totals.add(info);
    out << line_for(*archive.format, info, "");
    show_comment(info.comment, out, "      ");
  }
  out << totals.total_line(false, damage.empty() ? "" : "; the archive is damaged");
  out.flush();
  if (!damage.empty()) {
    report_damage(job, *archive.format, damage, err);
    return kExitUnreadable;
  }
  if (!job.filespecs.empty() && totals.members == 0) {
    report_no_match(job, err);
    return kExitIncomplete;
  }
  return kExitOk;
}

int test_archive(const ExtractJob& job, TextOut& out, TextOut& err) {
  OpenArchive archive;
  if (!open_archive(job, &archive, err)) return kExitUnreadable;
  out << dos_printable_name(job.archive) << " (" << archive.format->name << ")\n" << heading(true);
  Totals totals;
  int ok = 0, skipped = 0, failed = 0;
  WrittenTree written;
  std::vector<uint8_t> buffer(64 * 1024);
  MemberInfo info;
  std::string damage;
  while (archive.reader->next_member(&info, &damage)) {
    if (!member_selected(job.filespecs, info.path)) continue;
    if (!job.keep_paths && !drop_member_path(&info)) continue;
    std::string why;
    std::optional<uint64_t> decoded;
    Verdict verdict = test_member(info, *archive.reader, &written, &buffer, &decoded, &why);
    // What decoded is what extraction writes, where it differs from what the header says
    // (MacLHA's MacBinary header taken off, a size stored wrong).
    if (decoded) info.size = *decoded;
    totals.add(info);
    const char* word = verdict == Verdict::ok        ? "OK"
                       : verdict == Verdict::skipped ? "skipped"
                                                     : "failed";
    out << line_for(*archive.format, info, word);
    std::string path = shown_member_path(info);
    report_note(job, path, info, err);
    why = dos_printable_name(why);
    if (verdict == Verdict::skipped) {
      ++skipped;
      err << job.program << ": " << path << ": " << why << "\n";
    } else if (verdict == Verdict::failed) {
      ++failed;
      err << job.program << ": " << path << " (" << info.method << "): " << why << "\n";
    } else {
      ++ok;
    }
  }
  std::string summary = ": " + std::to_string(ok) + " OK, " + std::to_string(skipped) +
                        " skipped, " + std::to_string(failed) + " failed";
  if (!damage.empty()) summary += "; the archive is damaged";
  out << totals.total_line(true, summary);
  out.flush();
  if (!damage.empty()) {
    report_damage(job, *archive.format, damage, err);
    return kExitUnreadable;
  }
  if (!job.filespecs.empty() && totals.members == 0) {
    report_no_match(job, err);
    return kExitIncomplete;
  }
  return skipped + failed > 0 ? kExitIncomplete : kExitOk;
}

int run_job(const ExtractJob& job, TextOut& out, TextOut& err) {
  switch (job.action) {
    case JobAction::list:
      return list_archive(job, out, err);
    case JobAction::test:
      return test_archive(job, out, err);
    case JobAction::extract:
      break;
  }
  return extract_archive(job, out, err);
}
