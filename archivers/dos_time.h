// DOS date and time words, local time, as the archive formats store them.
#pragma once

#include <cstdint>
#include <ctime>

// Local time of a Unix time as DOS date and time; false before 1980 or after 2107.
bool dos_time_from_unix(time_t unix_time, uint16_t* dos_date, uint16_t* dos_time);

// The Unix time of a DOS date and time taken as local time.
time_t unix_time_from_dos(uint16_t dos_date, uint16_t dos_time);
