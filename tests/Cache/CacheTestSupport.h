// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/XMPTransformState.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/JSON.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <ostream>

namespace vt {

// Readable test failures: the state as its JSON.
inline void PrintTo(const XMPTransformState& state, std::ostream* os) {
    const auto object = state.jsonObject();
    *os << (object ? platform::toJSON(Value(*object), {.pretty = false}) : std::string("<not encodable>"));
}

namespace test {

// A date given as seconds since 2001-01-01, the form the metadata files store.
inline Date referenceDate(double seconds) { return platform::dateFromReferenceSeconds(seconds); }

// Sets a file's modification time to the nanosecond.
inline void setModificationDate(const std::filesystem::path& file, Date date) {
    const auto since = date.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    const timespec time{static_cast<time_t>(whole.count()),
                        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole).count())};
    const timespec times[2] = {time, time};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

}  // namespace test
}  // namespace vt
