// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The OpenFX bundle layout on Linux: NAME.ofx.bundle/Contents/<architecture>/NAME.ofx.
struct OFXBundleLayout {
    // The architecture folder of this build: "Linux-x86-64", "Linux-x86", else
    // "Linux-" followed by the machine name the kernel reports (e.g. "Linux-aarch64").
    static const std::string& architectureFolderName();

    // Whether a folder entry is a bundle: its extension is exactly "bundle".
    static bool isBundleName(const std::filesystem::path& entry);

    // The binary to load: the entry of the architecture folder named after the bundle
    // (its name without ".bundle"), else the folder's first entry in name order; nothing
    // when the folder is missing or empty.
    static std::optional<std::filesystem::path> binaryPath(const std::filesystem::path& bundle);

    // A folder's entries in byte order of their names, hidden ones included; empty when the
    // folder is missing or unreadable.
    static std::vector<std::filesystem::path> sortedEntries(const std::filesystem::path& folder);
};

}  // namespace vt
