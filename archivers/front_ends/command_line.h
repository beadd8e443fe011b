// Reading the archivers' DOS command lines. The command interpreter hands drive-qualified
// words over as host paths; run by hand they may still be DOS paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/extract.h"

using Args = std::vector<std::string>;

// A word as a host path: a drive-qualified word through the DOS path rules, every '\' a
// directory separator.
bool host_path_of(std::string_view word, std::string* host, std::string* err);

// The path itself when it exists; otherwise its components taken, where one does not exist as
// spelled, as the one entry of its directory equal to it with case ignored, as DOS does.
std::string resolve_ignoring_case(const std::string& host_path);

// A target names a directory: the word ends with '/' or '\' (or, after the archive, is an
// absolute path of an existing directory).
bool is_target_word(std::string_view word);

// "archive [target] [filespec...]" from args[first] on. With joined_target (PAK) the first
// filespec may carry the target's path in front of it: "/DL/B/*.DOC".
bool read_archive_words(const Args& args, size_t first, bool joined_target, ExtractJob* job,
                        std::string* err);

// The action of LHA's, ARJ's and PAK's one-letter command words: E or X extracts, L or V lists,
// T tests (case ignored). false for any other word.
bool read_command_letter(std::string_view word, ExtractJob* job);

// The bytes an extraction may still write, as the unpacker passes them in KELVO_WRITE_LIMIT: a
// decimal byte count, or no bound when the variable is not set (value nullptr). false, with
// *err, for anything else.
bool read_write_limit(const char* value, std::optional<uint64_t>* limit, std::string* err);

// The threads an extraction decodes members on, as KELVO_THREADS gives them: a number from 1
// on, more than kMaxThreads counting as that, for every archive. When it is not set (value
// nullptr): the processors this program may run on, at most kDefaultThreads, for large
// archives only (job->threaded_size is left as it is). false, with *err, for anything else.
constexpr unsigned kMaxThreads = 8;
constexpr unsigned kDefaultThreads = 4;
bool read_threads(const char* value, ExtractJob* job, std::string* err);

// Reads the command line with read_line and the environment, and runs its job, or reports the
// line's error and the usage text and gives the bad-command-line status.
using LineReader = bool (*)(const Args& args, ExtractJob* job, std::string* err);
int run_front_end(const Args& args, LineReader read_line, const char* usage, TextOut& out,
                  TextOut& err);
