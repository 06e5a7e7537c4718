// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt {

// Prints one line on standard output only (never into the log file), in a single write so
// that lines from several threads stay whole.
void printDiagnosticLine(const std::string& line);

}  // namespace vt
