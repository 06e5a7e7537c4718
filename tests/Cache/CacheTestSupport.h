// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/XMPTransformState.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/JSON.h"
#include "support/TestEnvironment.h"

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

}  // namespace test
}  // namespace vt
