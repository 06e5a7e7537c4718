// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace vt::window_trace {

// The browser window's diagnostic lines: standard output, one line each, never the log
// file. Tests replace the sink to read them; an empty function restores standard output.
void line(const std::string& text);
void setSinkForTesting(std::function<void(const std::string&)> sink);

}  // namespace vt::window_trace
