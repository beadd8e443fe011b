// The table of LZH methods: how each one's data is decoded. A method is named by the five
// characters of its header ("-lh5-").
#pragma once

#include <string>
#include <string_view>

#include "archivers/kit/method_table.h"
#include "archivers/lzh/lzh_header.h"

// Whether the method stores a directory, not data ("-lhd-").
bool lzh_directory_method(const std::string& method);

// Each stage produces the member's size in bytes from its packed data.
using LzhMethods = MethodTable<std::string_view, MakeStage<LzhHeader>>;
extern const LzhMethods lzh_methods;
