// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace vt::test {

// A new folder below the test home for plug-in folders. It is kept until the test process
// ends: the loader never lets go of a binary, and a file created later at a recycled inode
// would otherwise be taken for the binary already loaded.
std::filesystem::path freshPluginHome();

// Copies a bundle built with the tests (VTTestEffects, VTFailingEffects, VTNoSymbols) into
// `folder` as "<as>.ofx.bundle" with its binary named "<as>.ofx", folders 0755 and the
// binary 0755 whatever the umask; returns the bundle's path.
std::filesystem::path installBundle(const std::filesystem::path& folder, const std::string& built,
                                    const std::string& as);
inline std::filesystem::path installBundle(const std::filesystem::path& folder, const std::string& built) {
    return installBundle(folder, built, built);
}

// The binary inside an installed bundle.
std::filesystem::path binaryOf(const std::filesystem::path& bundle);

// The actions a loaded test binary received ("<identifier> <action>" lines), read from the
// copy at `binary`; empty when that copy was never loaded.
std::string journalOf(const std::filesystem::path& binary);
void clearJournalOf(const std::filesystem::path& binary);

// Makes the Everything effect of a loaded copy answer `action` with `status` (negative: its
// own answer again).
void forceStatusOf(const std::filesystem::path& binary, const char* action, int status);

}  // namespace vt::test
