// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Downstream/XMPSyncApplierHooks.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// What the applier tells the shared-folder activity list, and keeps in the edit history,
// when a document from another person meets the local one in a shared folder.
class SharedFolderEditReport {
public:
    SharedFolderEditReport() = delete;

    // The received document replaced the local one: the local develop settings go into the
    // history (with the photo's smallest cached thumbnail) unless they are the same.
    static void applied(const std::optional<std::string>& localXML, const std::string& receivedXML,
                        const std::filesystem::path& image, const std::string& person, const std::string& folderName,
                        const XMPSyncApplierHooks& hooks);
    // The local document stayed: the received settings go into the history under the
    // person's name, and the list shows the conflict copy (or the photo without one).
    static void setAside(const std::string& receivedXML, const std::filesystem::path& image, const std::string& person,
                         const std::string& folderName, const std::optional<std::filesystem::path>& conflictCopy,
                         const XMPSyncApplierHooks& hooks);

private:
    static void send(XMPSyncApplierHooks::ActivityReport report, const XMPSyncApplierHooks& hooks);
};

}  // namespace vt
