// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Scan/FolderIdentity.h"

#include "Platform/Foundation/SHA256.h"

#include <algorithm>
#include <string>

namespace vt {

// Derives the ID from its two inputs alone, so an equal device and path text give the same ID
// without a lookup.
UUID folderIDForMacPath(const UUID& deviceUUID, std::string_view path) {
    std::string text = "vt.folder:";
    text += deviceUUID.string();
    text += ':';
    text += path;
    const platform::Digest256 digest = platform::SHA256::hash(text);
    UUID id;
    std::copy_n(digest.begin(), id.bytes.size(), id.bytes.begin());
    // Keeps the low four bits: 0xAB becomes 0x5B.
    id.bytes[6] = static_cast<std::uint8_t>(0x50 | (id.bytes[6] & 0x0F));
    id.bytes[8] = static_cast<std::uint8_t>(0x80 | (id.bytes[8] & 0x3F));
    return id;
}

}  // namespace vt
