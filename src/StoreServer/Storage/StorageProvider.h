// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Embedded/AssetStore.h"
#include "Cloud/Values/Environment.h"
#include "StoreServer/Accounts/AccountRegistry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vt::storeserver {

// What stands behind the server: the storage of each signed-in user. The server opens one
// back end per (user, environment) and keeps it while the user has calls or streams; the back
// end checks every right itself, as it does for a local client.
class StorageProvider {
public:
    virtual ~StorageProvider() = default;

    // The user's storage in one environment, known to the directory by what the administrator
    // gave (verified).
    virtual cloud::CloudResult<std::shared_ptr<cloud::CloudBackend>> open(const UserAccount& user,
                                                                        cloud::Environment environment) = 0;
    // Uploads checked as they arrived, taken into `backend` (one this provider opened) by a move
    // where the storage can: a file taken is gone from its place, and the user's records may
    // name its blob. What is left, a save copies as any file.
    virtual void adoptCheckedFiles(cloud::CloudBackend&, const std::vector<cloud::embedded::AssetStore::CheckedFile>&) {}
    // The bytes of the blobs the user's records hold in the environment, and of those he
    // uploaded that no record names (the storage quota's measure); nothing when the storage
    // cannot tell.
    virtual std::optional<std::uint64_t> blobBytesHeld(const std::string& userName, cloud::Environment environment) = 0;
    // A readable local copy of a stored blob, for a download the server already authorised
    // (its ticket names the device of `userName` and the blob); unknownItem when the storage has
    // no such blob. A storage with rules of its own checks them again for the user.
    virtual cloud::CloudResult<cloud::Asset> openBlob(const std::string& userName, cloud::Environment environment,
                                                      const std::string& contentHash, std::uint64_t size) = 0;
};

}  // namespace vt::storeserver
