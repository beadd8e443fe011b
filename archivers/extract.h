// The extraction that every archiver front end shares: the archive identified by its content,
// its members selected by filespecs and written through the safe writer, one line per member.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/backend.h"
#include "archivers/kit/byte_source.h"
#include "archivers/text_out.h"

// Exit statuses of every archiver.
enum ExitStatus : int {
  kExitOk = 0,          // every selected member extracted and verified
  kExitIncomplete = 1,  // a member was skipped or failed
  kExitUnreadable = 2,  // the archive cannot be read or is of no kind we read
  kExitUsage = 3,       // bad command line
  // The nested unpacking's write limit stopped it: the unpacker stops its nested pass there.
  kExitWriteLimit = 4,
};

// What a command asks of the archive: its members written, listed, or decoded and checked
// without writing anything.
enum class JobAction { extract, list, test };

struct ExtractJob {
  JobAction action = JobAction::extract;
  std::string program;                 // the front end's name, for messages: "PKUNZIP"
  std::string archive;                 // host path
  std::string target = ".";            // host path of the directory written into
  std::vector<std::string> filespecs;  // DOS wildcards; none selects every member
  // false: every file is written into the target itself, its stored directories dropped, and
  // directory members make nothing.
  bool keep_paths = true;
  // The bytes extraction may still write (the nested unpacking's bound, from the unpacker); none
  // for no bound. The member that would pass it fails, and nothing more is extracted.
  std::optional<uint64_t> write_limit;
  // The threads that decode members at once, for archives of threaded_size bytes or more whose
  // members can be decoded apart from the reader; 1 decodes each in turn. What is written and
  // said is the same whatever the number.
  unsigned threads = 1;
  uint64_t threaded_size = kThreadedArchiveSize;
  // Smaller archives are written on one thread: starting threads costs more than they save.
  static constexpr uint64_t kThreadedArchiveSize = 4 << 20;
};

// The member as a job that drops stored paths sees it: its file name alone. false for a
// directory member, which such a job passes over.
bool drop_member_path(MemberInfo* info);

// No filespecs, or one of them matches the member's name or its stored path (in DOS form),
// case ignored.
bool member_selected(const std::vector<std::string>& filespecs, std::string_view stored_path);

// The member's path as its line shows it: the components the writer uses, or the stored text,
// made printable. *renamed_line, when given, is set for a member written under another name
// than stored (a root, a drive letter or ".." dropped) and says both.
std::string shown_member_path(const MemberInfo& info, std::string* renamed_line = nullptr);

// The job's archive, its format found and its reader at the first member.
struct OpenArchive {
  std::unique_ptr<FileSource> source;
  const ArchiveFormat* format = nullptr;
  std::unique_ptr<ArchiveReader> reader;
};

// Opens the job's archive for every action. false, with the message on err, when it cannot be
// opened, is of no kind we read, or its format cannot read it. Damage the reader reads around
// is said on err, once.
bool open_archive(const ExtractJob& job, OpenArchive* archive, TextOut& err);

// A member's note (what the reader made of it otherwise than as stored), on err.
void report_note(const ExtractJob& job, const std::string& path, const MemberInfo& info,
                 TextOut& err);

// The messages every action ends with: the archive is damaged; the filespecs matched nothing.
void report_damage(const ExtractJob& job, const ArchiveFormat& format, const std::string& damage,
                   TextOut& err);
void report_no_match(const ExtractJob& job, TextOut& err);

// Extracts the job's archive; member lines and the closing line go to out, warnings and
// errors to err. Returns the exit status.
int extract_archive(const ExtractJob& job, TextOut& out, TextOut& err);
