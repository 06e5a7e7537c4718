// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vt {

// A source file as its decoding failures are remembered: a new date or size is a new file.
struct FailureIdentity {
    std::string path;
    double mtime = 0;  // seconds since 2001-01-01 00:00:00 UTC
    std::int64_t size = 0;

    bool operator==(const FailureIdentity&) const = default;
};

}  // namespace vt

template <>
struct std::hash<vt::FailureIdentity> {
    std::size_t operator()(const vt::FailureIdentity& identity) const noexcept {
        // +0 and -0 compare equal, so they must hash alike.
        const double mtime = identity.mtime == 0 ? 0.0 : identity.mtime;
        std::size_t seed = std::hash<std::string>()(identity.path);
        seed ^= std::hash<double>()(mtime) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= std::hash<std::int64_t>()(identity.size) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
