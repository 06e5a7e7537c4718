// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers shared by the folder model's source files; not part of its interface.

#include <optional>
#include <filesystem>
#include <string>

namespace vt::folder_manager_detail {

// One line on standard output (the model's diagnostics that do not go to the log file).
void printLine(const std::string& text);
// "nil" for none, else the last path component.
std::string nameOrNil(const std::optional<std::filesystem::path>& url);
// Monotonic seconds on the process clock; only differences are meaningful.
double absoluteTime();
// Seconds as whole milliseconds, rounded to the nearest.
std::string millisecondsText(double seconds);
// Up to `count` functions that called the caller of this function, nearest first, joined
// by " ← ".
std::string callerNames(int count);

}  // namespace vt::folder_manager_detail
