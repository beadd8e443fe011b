#include "platform/dos_files.h"

#include <cstring>

std::string os_error_text(int errnum) { return std::strerror(errnum); }
