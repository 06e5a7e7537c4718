// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace vt {

// One photo of a mirrored folder, stored in "index.json" under these names.
struct SharedFolderAssetEntry {
    std::string fileName;   // the photo's name at the owner
    std::string localName;  // its preview's name inside the local copy
    std::string xmpDigest;  // digest of the sidecar text last exchanged; empty until then
    std::optional<std::string> changeTag;
    bool hasProxy = false;
    bool proxyDownloaded = false;
    std::optional<std::string> localSource;  // "proxy" or "thumb"

    bool operator==(const SharedFolderAssetEntry&) const = default;
};

}  // namespace vt
