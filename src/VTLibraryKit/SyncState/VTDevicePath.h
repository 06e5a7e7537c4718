// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <optional>
#include <string>
#include <string_view>

// A place inside a folder tree of another of the user's devices:
// "mistgarden://<root UUID>[/<sub-path>]".
namespace vt::VTDevicePath {

inline constexpr std::string_view scheme = "mistgarden://";

struct Parsed {
    UUID rootID;
    std::string subpath;  // no leading or trailing "/"; empty for the root itself
    bool isRoot() const { return subpath.empty(); }
    bool operator==(const Parsed&) const = default;
};

bool isDevicePath(std::string_view path);
std::string make(const UUID& rootID, std::string_view subpath);
std::optional<Parsed> parse(std::string_view path);
std::optional<UUID> rootID(std::string_view path);

}  // namespace vt::VTDevicePath
