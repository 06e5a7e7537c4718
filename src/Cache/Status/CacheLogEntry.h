// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/Resolution.h"

#include <string>

namespace vt {

// One line of the cache tab of the log window.
struct CacheLogEntry {
    enum class Kind { generating, completed, failed, info };

    Kind kind = Kind::info;
    std::string fileName;                  // generating, completed, failed
    Resolution level = Resolution::tiny;   // generating, completed, failed
    double duration = 0;                   // completed: seconds (0 for the levels of a batch)
    bool flag = false;                     // completed: the generation flag, passed on unchanged
    std::string text;                      // failed: the error's description; info: the line

    static CacheLogEntry generating(std::string fileName, Resolution level) {
        return {Kind::generating, std::move(fileName), level, 0, false, {}};
    }
    static CacheLogEntry completed(std::string fileName, Resolution level, double seconds, bool flag) {
        return {Kind::completed, std::move(fileName), level, seconds, flag, {}};
    }
    static CacheLogEntry failed(std::string fileName, Resolution level, std::string description) {
        return {Kind::failed, std::move(fileName), level, 0, false, std::move(description)};
    }
    static CacheLogEntry info(std::string text) { return {Kind::info, {}, Resolution::tiny, 0, false, std::move(text)}; }

    bool operator==(const CacheLogEntry&) const = default;
};

}  // namespace vt
