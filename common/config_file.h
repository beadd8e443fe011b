// The configuration file KELVO.CFG: its name, key words and the record forms that the
// configuration program appends and the unpacker reads.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view config_file_name = "KELVO.CFG";

// Every key word is 11 characters; its value stands at position 12 of the line.
inline constexpr std::string_view key_arc_program = "ArcProgram:";
inline constexpr std::string_view key_unpacking = "Unpacking :";
inline constexpr std::string_view key_search_str = "Search Str:";
inline constexpr std::string_view key_virus_check = "VirusCheck:";
inline constexpr size_t config_value_position = 12;

// The record forms, with "\n" line ends; dos_text() turns them into the file's CR LF form.
inline constexpr std::string_view external_heading =
    ";\n;  Archive program installed by Kelvo Configuration program\n;\n";
inline constexpr std::string_view scanner_heading =
    ";\n;  Virus Scanner installed by Kelvo Configuration program\n;\n";

// "KEY VALUE\n": the key word, one blank, the value exactly as given.
std::string config_record_line(std::string_view key, std::string_view value);
// "; TEXT\n"
std::string config_comment_line(std::string_view text);
// Every "\n" stored as "\r\n".
std::string dos_text(std::string_view text);
