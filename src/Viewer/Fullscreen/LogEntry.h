// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <string>

namespace vt {

// Where a line of the full-screen viewer's log came from.
enum class LogType { ram, disk, error, info };

// One line of the viewer's log list, which the parent view owns and shows.
struct LogEntry {
    UUID id = UUID::random();
    std::string message;
    LogType type = LogType::info;
};

}  // namespace vt
