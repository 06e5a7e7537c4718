// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two log calls. Both take a std::string (build it with +).
//   VT_LOG   writes at once, with the caller's file and line.
//   VT_BLOG  only queues; the line reaches the file within a second, with the flush's
//            location and time.
#include "Utils/Logging/BufferedLogger.h"
#include "Utils/Logging/FileLogger.h"

#define VT_LOG(message) ::vt::FileLogger::log((message), __FILE__, __LINE__)
#define VT_BLOG(message) ::vt::BufferedLogger::shared().log((message))
