// Helpers of the archivers' tests, on top of the shared ones: where the built programs are.
#pragma once

#include <string>

#include "tests/support.h"

// The built kelvo-archivers program.
std::string archivers_program();

// The prefix into which `cmake --install` put the built programs, once per test program; the
// calling test fails and the text is empty when the install failed.
const std::string& installed_prefix();
