// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {

// An installed application, described by its freedesktop.org desktop entry: a "<id>.desktop"
// file in the "applications" folder of $XDG_DATA_HOME or one of $XDG_DATA_DIRS. Desktop files
// are commonly named after the reverse-DNS application identifier, so an application named by
// its identifier is found under that name.
struct DesktopApplication {
    std::string id;                // "org.example.App"
    std::filesystem::path file;    // the .desktop file
    std::string name;              // Name=
    std::string exec;              // Exec=, general escapes already decoded
    std::string icon;              // Icon=

    // The first usable entry for the id, searching $XDG_DATA_HOME (default ~/.local/share),
    // then $XDG_DATA_DIRS (default /usr/local/share:/usr/share), in order. An entry that is
    // not an application, is hidden, has no Exec line or whose TryExec program is missing
    // counts as not installed. Looked up anew on every call.
    static std::optional<DesktopApplication> find(std::string_view identifier);
    // Reads one desktop file; nothing when it is not a usable application entry.
    static std::optional<DesktopApplication> read(const std::filesystem::path& file, std::string identifier);

    // The program and its arguments for opening the files: the Exec line split by its quoting
    // rules, with %f/%F replaced by the paths and %u/%U by their file URLs (%f and %u take the
    // first file only), %i, %c, %k expanded, %% giving "%" and deprecated codes dropped. An
    // Exec line whose quoting is broken is refused (EINVAL).
    Result<std::vector<std::string>> commandLine(const std::vector<std::filesystem::path>& files) const;
};

}  // namespace vt::platform
