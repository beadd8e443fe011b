#include "archivers/extract.h"

#include "archivers/formats.h"
#include "archivers/member_pipeline.h"
#include "archivers/safe_writer.h"
#include "common/dos_path.h"

std::string shown_member_path(const MemberInfo& info, std::string* renamed_line) {
  if (renamed_line != nullptr) renamed_line->clear();
  std::vector<std::string> components;
  std::string why;
  bool renamed;
  if (!member_components(info.path, &components, &why, &renamed)) {
    return dos_printable_name(info.path);
  }
  std::string path;
  for (const std::string& component : components) {
    if (!path.empty()) path += '/';
    path += component;
  }
  if (info.is_directory) path += '/';
  path = dos_printable_name(path);
  if (renamed && renamed_line != nullptr) {
    *renamed_line = dos_printable_name(info.path) + " written as " + path;
  }
  return path;
}

namespace {

const char* outcome_word(MemberOutcome outcome) {
  switch (outcome) {
    case MemberOutcome::extracted:
      return "extracted";
    case MemberOutcome::unchanged:
      return "unchanged";
    case MemberOutcome::skipped:
      return "skipped  ";
    case MemberOutcome::failed:
      return "failed   ";
  }
  return "";
}

}  // namespace

bool member_selected(const std::vector<std::string>& filespecs, std::string_view stored_path) {
  if (filespecs.empty()) return true;
  std::string path(stored_path);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  while (!path.empty() && path.back() == '\\') path.pop_back();
  size_t slash = path.rfind('\\');
  std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                     : std::string_view(path).substr(slash + 1);
  for (const std::string& filespec : filespecs) {
    if (dos_wildcard_match(filespec, name) || dos_wildcard_match(filespec, path)) return true;
  }
  return false;
}

bool open_archive(const ExtractJob& job, OpenArchive* archive, TextOut& err) {
  const std::string prefix = job.program + ": ";
  // The archive's host name may hold control bytes; the terminal gets them as "?".
  const std::string name = dos_printable_name(job.archive);
  std::string why;
  archive->source = FileSource::open(job.archive, &why);
  if (archive->source == nullptr) {
    err << prefix << "cannot open the archive " << dos_printable_name(why) << "\n";
    return false;
  }
  archive->format = find_format(*archive->source, &why);
  if (archive->format == nullptr) {
    if (!why.empty()) {
      err << prefix << name << ": " << why << "\n";
    } else {
      err << prefix << name << ": not an archive of a kind we read (" << format_names() << ")\n";
    }
    return false;
  }
  archive->reader = archive->format->open(*archive->source, &why);
  if (archive->reader == nullptr) {
    err << prefix << name << ": cannot read this " << archive->format->name << " archive: " << why
        << "\n";
    return false;
  }
  const std::string notice = archive->reader->notice();
  if (!notice.empty()) err << prefix << name << ": " << notice << "\n";
  return true;
}

void report_note(const ExtractJob& job, const std::string& path, const MemberInfo& info,
                 TextOut& err) {
  if (!info.note.empty()) err << job.program << ": " << path << ": " << info.note << "\n";
}

void report_damage(const ExtractJob& job, const ArchiveFormat& format, const std::string& damage,
                   TextOut& err) {
  err << job.program << ": " << dos_printable_name(job.archive) << ": damaged " << format.name
      << " archive: " << damage << "\n";
}

void report_no_match(const ExtractJob& job, TextOut& err) {
  err << job.program << ": " << dos_printable_name(job.archive) << ": no member matches";
  for (const std::string& filespec : job.filespecs) err << " " << filespec;
  err << "\n";
}

bool drop_member_path(MemberInfo* info) {
  if (info->is_directory) return false;
  size_t slash = info->path.find_last_of("/\\");
  if (slash != std::string::npos) info->path.erase(0, slash + 1);
  return true;
}

namespace {

struct Tally {
  int extracted = 0, unchanged = 0, skipped = 0, failed = 0;
};

// The member's line on out, and its note and reason on err.
void report_member(const ExtractJob& job, const MemberInfo& info, MemberOutcome outcome,
                   const std::string& reason, Tally* tally, TextOut& out, TextOut& err) {
  std::string renamed_line;
  std::string path = shown_member_path(info, &renamed_line);
  // Reasons may quote the stored name; they reach the terminal as the name's line does.
  const std::string why = dos_printable_name(reason);
  out << "  " << outcome_word(outcome) << "  " << (renamed_line.empty() ? path : renamed_line)
      << "\n";
  report_note(job, path, info, err);
  switch (outcome) {
    case MemberOutcome::extracted:
      ++tally->extracted;
      break;
    case MemberOutcome::unchanged:
      ++tally->unchanged;
      break;
    case MemberOutcome::skipped:
      ++tally->skipped;
      err << job.program << ": " << path << ": " << why << "\n";
      break;
    case MemberOutcome::failed:
      ++tally->failed;
      err << job.program << ": " << path << " (" << info.method << "): " << why << "\n";
      break;
  }
}

}  // namespace

int extract_archive(const ExtractJob& job, TextOut& out, TextOut& err) {
  const std::string prefix = job.program + ": ";
  const std::string archive = dos_printable_name(job.archive);
  OpenArchive opened;
  if (!open_archive(job, &opened, err)) return kExitUnreadable;
  ArchiveReader* reader = opened.reader.get();
  std::string why;
  std::unique_ptr<SafeWriter> writer = SafeWriter::open(job.target, &why);
  if (writer == nullptr) {
    err << prefix << "cannot use the target directory " << why << "\n";
    return kExitUnreadable;
  }
  if (job.write_limit) writer->set_write_limit(*job.write_limit);

  int selected = 0;
  Tally tally;
  MemberInfo info;
  std::string damage;
  {
    MemberPipeline pipeline(
        *opened.source, *writer, job.threads, job.threaded_size,
        [&](const MemberInfo& member, MemberOutcome outcome, const std::string& reason) {
          report_member(job, member, outcome, reason, &tally, out, err);
        });
    while (reader->next_member(&info, &damage)) {
      if (!member_selected(job.filespecs, info.path)) continue;
      if (!job.keep_paths && !drop_member_path(&info)) continue;
      ++selected;
      pipeline.add(info, *reader);
      // The bound is the whole nested unpacking's: once it is reached, nothing more of the
      // archive is decoded, so a bomb costs no more than the bytes it was allowed.
      if (writer->write_limit_reached()) break;
    }
    pipeline.finish();
  }
  // The reader goes ahead of the members written: past the one that reached the write limit,
  // what it found is not this extraction's.
  if (writer->write_limit_reached()) damage.clear();
  writer->restore_directory_times();
  if (!damage.empty()) report_damage(job, *opened.format, damage, err);
  out << archive << ": " << tally.extracted + tally.unchanged << " extracted";
  if (tally.unchanged > 0) out << " (" << tally.unchanged << " already there)";
  out << ", " << tally.skipped << " skipped, " << tally.failed << " failed";
  if (!damage.empty()) out << "; the archive is damaged";
  if (writer->write_limit_reached()) out << "; stopped at the write limit";
  out << "\n";
  out.flush();
  if (writer->write_limit_reached()) return kExitWriteLimit;
  if (!damage.empty()) return kExitUnreadable;
  // Filespecs that match nothing leave the archive unpacked: success would let the unpacker
  // delete a packed file none of whose members were written.
  if (!job.filespecs.empty() && selected == 0) {
    report_no_match(job, err);
    return kExitIncomplete;
  }
  return tally.skipped + tally.failed > 0 ? kExitIncomplete : kExitOk;
}
