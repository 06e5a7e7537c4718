// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Remote/ServerConnection.h"
#include "GalleryServer/GalleryStore.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace vt::cloud::remote {
class ServerBackend;
}

namespace vt::gallery {

// The public database read through a store server, signed in as a device of the user the
// administrator made for the gallery server: the server's own calls (fetch by record, query by
// reference, asset download) answer what the pages ask, within the bounds the server keeps for
// any user, and nothing is written. An asset is downloaded when a visitor asks for it, never
// with the records of a page. The server gives no change signal of other users' public records,
// so no page is kept rendered: each is read afresh.
class ServerGalleryStore final : public GalleryStore {
public:
    // `connection`: the server, its authority and the device token (its environment is set per
    // namespace); downloads go into `downloadFolder` and are removed once served.
    ServerGalleryStore(cloud::remote::ServerConnection connection, std::filesystem::path downloadFolder);
    ~ServerGalleryStore() override;

    StoreResult<cloud::Record> fetch(cloud::Environment, const std::string& recordName) override;
    StoreResult<std::vector<cloud::Record>> referencing(cloud::Environment, const std::string& recordType,
                                                        const std::string& field, const std::string& target) override;
    StoreResult<std::unique_ptr<AssetReader>> openAsset(cloud::Environment, const std::string& contentHash) override;

private:
    // The namespace's back end, signed in on first use (and again after the server could not be
    // reached).
    StoreResult<std::shared_ptr<cloud::remote::ServerBackend>> backend(cloud::Environment environment);

    cloud::remote::ServerConnection connection_;
    std::filesystem::path downloads_;
    std::mutex mutex_;
    std::shared_ptr<cloud::remote::ServerBackend> development_;
    std::shared_ptr<cloud::remote::ServerBackend> production_;
};

}  // namespace vt::gallery
