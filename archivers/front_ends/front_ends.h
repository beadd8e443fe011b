// The DOS archivers, one front end each: how its command line reads. All of them extract any
// archive of a kind we read.
#pragma once

#include <string>

#include "archivers/extract.h"
#include "archivers/front_ends/command_line.h"

// Each reader turns the words after the program name into a job; false with *err for a bad
// command line. The programs' usage texts are their rows in applets.cc.
bool read_pkunzip_line(const Args& args, ExtractJob* job, std::string* err);
bool read_lha_line(const Args& args, ExtractJob* job, std::string* err);
bool read_arj_line(const Args& args, ExtractJob* job, std::string* err);
bool read_pkxarc_line(const Args& args, ExtractJob* job, std::string* err);
bool read_pak_line(const Args& args, ExtractJob* job, std::string* err);
bool read_zoo_line(const Args& args, ExtractJob* job, std::string* err);
bool read_unrar_line(const Args& args, ExtractJob* job, std::string* err);

// SCAN's command line, carried out by ClamAV's clamscan.
int scan_main(const Args& args, const char* usage, TextOut& out, TextOut& err);
