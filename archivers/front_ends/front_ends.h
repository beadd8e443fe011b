// The DOS archivers, one front end each: how its command line reads. All of them extract any
// archive of a kind we read.
#pragma once

#include <string>

#include "archivers/extract.h"
#include "archivers/front_ends/command_line.h"

// Each reader turns the words after the program name into a job; false with *err for a bad
// command line.
bool read_pkunzip_line(const Args& args, ExtractJob* job, std::string* err);
bool read_lha_line(const Args& args, ExtractJob* job, std::string* err);
bool read_arj_line(const Args& args, ExtractJob* job, std::string* err);
bool read_pkxarc_line(const Args& args, ExtractJob* job, std::string* err);
bool read_pak_line(const Args& args, ExtractJob* job, std::string* err);
bool read_zoo_line(const Args& args, ExtractJob* job, std::string* err);
bool read_unrar_line(const Args& args, ExtractJob* job, std::string* err);

int pkunzip_main(const Args& args);
int lha_main(const Args& args);
int arj_main(const Args& args);
int pkxarc_main(const Args& args);
int pak_main(const Args& args);
int zoo_main(const Args& args);
int unrar_main(const Args& args);
int scan_main(const Args& args);
