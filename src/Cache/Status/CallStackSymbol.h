// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt {

// The calling thread's stack, one line per frame, starting with the function that calls
// this one: "<frame> <module> 0x<address> <symbol> + <offset>". Frames without an exported
// symbol show the module and offset in its place.
std::vector<std::string> callStackSymbols();

// The caller's symbol in one line of a call stack: the piece after the first piece that
// begins with "0x" (pieces split at blanks), cut to 80 characters; when there is none, the
// line's first 40 characters.
std::string symbolNameFromCallStackLine(std::string_view line);

}  // namespace vt
