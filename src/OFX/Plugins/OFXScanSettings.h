// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vt {

// Where a scan looks for plug-in bundles and whose bundles it trusts. Tests build their own
// so that no scan of theirs reads the machine's or the user's real plug-in folders.
struct OFXScanSettings {
    // Searched in this order; the first plug-in met with an identifier wins.
    std::vector<std::filesystem::path> folders;
    // Bundles must belong to this user or to root.
    uid_t user = 0;

    // The folders of the OpenFX standard on Linux: each folder of OFX_PLUGIN_PATH
    // (':'-separated, first to last), then /usr/OFX/Plugins, then the user's own folder;
    // the effective user.
    static OFXScanSettings standard();

    static std::filesystem::path systemFolder();  // "/usr/OFX/Plugins"
    static std::filesystem::path userFolder();    // Application Support (XDG data home)/OFX/Plugins

    // The report's last line when no plug-in was met, naming the folders searched (the
    // home folder written as "~").
    std::string nothingFoundLine() const;
};

}  // namespace vt
