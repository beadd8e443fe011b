// Looking before unpacking: the list and test commands that every archiver front end shares.
// Both show one line per selected member in one layout (size, packed size, method, date and
// time, the stored CRC, the name) and a total line; test also decodes each member and checks it,
// writing nothing.
#pragma once

#include "archivers/extract.h"

// Lists the job's archive. 0, or 2 when it cannot be read or is damaged, or 1 when filespecs
// match no member.
int list_archive(const ExtractJob& job, TextOut& out, TextOut& err);

// Tests the job's archive: the same verdict, member by member and in the exit status, that
// extracting it into an empty directory would give. A member that decodes is shown with the
// size of its data.
int test_archive(const ExtractJob& job, TextOut& out, TextOut& err);

// Runs the job's action: extraction, listing or testing.
int run_job(const ExtractJob& job, TextOut& out, TextOut& err);
