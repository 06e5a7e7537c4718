// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Utils/Logging/BufferedLogger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vt::test {

// Every line the buffered log wrote while the action ran; lines written before it stay out.
// The file logger echoes each line to standard output and, once created, sends standard
// error into the log file, so standard error is kept aside meanwhile.
inline std::vector<std::string> bufferedLogLines(const std::function<void()>& action) {
    BufferedLogger::shared().flushNow();
    const int savedError = ::dup(STDERR_FILENO);
    testing::internal::CaptureStdout();
    action();
    BufferedLogger::shared().flushNow();
    const std::string out = testing::internal::GetCapturedStdout();
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Whether any captured line contains, or ends with, the text.
inline bool anyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}
inline bool anyLineEndsWith(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.ends_with(text)) return true;
    return false;
}

}  // namespace vt::test
