// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt::platform {

// The user's standard folders, read from the environment on every call so that tests can
// point them at a temporary folder.
struct Paths {
    static std::filesystem::path home();                // $HOME, else the password database
    static std::filesystem::path applicationSupport();  // $XDG_DATA_HOME, else ~/.local/share
    static std::filesystem::path caches();              // $XDG_CACHE_HOME, else ~/.cache
    static std::filesystem::path config();              // $XDG_CONFIG_HOME, else ~/.config
    static std::filesystem::path pictures();            // XDG_PICTURES_DIR of user-dirs.dirs, else ~/Pictures
    static std::filesystem::path desktop();             // XDG_DESKTOP_DIR, else ~/Desktop
    static std::filesystem::path temporary();           // $TMPDIR, else /tmp
    // An entry of user-dirs.dirs (e.g. "XDG_MUSIC_DIR"), else ~/fallbackBelowHome.
    static std::filesystem::path userDirectory(const char* variable, const char* fallbackBelowHome);

    // The program's own folders ("Plumbrook" inside the standard ones); not created here.
    static std::filesystem::path appSupportFolder();  // Application Support/Plumbrook
    static std::filesystem::path cachesFolder();      // Caches/Plumbrook
    static std::filesystem::path configFolder();      // config/Plumbrook (user defaults)
};

}  // namespace vt::platform
