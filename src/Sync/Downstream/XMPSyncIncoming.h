// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>

namespace vt {

// One sidecar document received with a "VTAsset" record, and where its sender kept the photo.
struct XMPSyncIncoming {
    UUID assetID;
    std::string macRootPath;
    std::string relativePath;
    std::string fingerprint;
    std::optional<std::string> changeTag;
    std::optional<std::string> writerDevice;
    std::string zoneName;
    std::optional<std::string> modifiedBy;  // record name of the last modifying user
    std::string xml;                        // empty when the record carries no document
    // When the record was last saved, by the server's clock.
    std::optional<Date> serverModifiedAt;
    // The server's copy of our own refused save: the photo goes back to the upload queue
    // once its document is decided, whatever the decision.
    bool requeueAfterDecision = false;

    bool operator==(const XMPSyncIncoming&) const = default;
};

}  // namespace vt
