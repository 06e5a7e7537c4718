// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// RAW files whose proxy render ended the process are kept from rendering again until the
// application's build changes. The list lives in the user defaults under
// "VTProxyQuarantinedPaths", valid for the build stored under "VTProxyQuarantineBuild".

// The quarantine of the running build. A list stored under another build (or under none) is
// dropped on this read and the running build stored in its place.
std::vector<std::string> quarantinedProxyPaths();

// Adds a standardised path to the quarantine; a path already in it changes nothing.
void quarantineProxyPath(const std::string& path);

// "CFBundleVersion" of the program's information dictionary; "?" when missing or not text.
std::string bundleBuildVersion();

// The crash fence: Application Support/Plumbrook/"proxy-crash-fence.txt". It holds the
// standardised path of the RAW file whose proxy is being rendered, and outlives a render
// only when the process ended during it.
std::filesystem::path proxyCrashFencePath();

// Deletes the fence; a missing file or any error is ignored.
void removeProxyCrashFence();

}  // namespace vt
