// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/ConnectionPool.h"
#include "GalleryServer/GalleryStore.h"
#include "GalleryServer/SignalFolderChanges.h"

#include <filesystem>

namespace vt::gallery {

using cloud::ConnectionPool;

class ReadOnlyStoreFile;

// The public zone of the embedded back end's account folders (one per namespace), opened
// read-only: the server never writes to the store, and works while the program writes.
class EmbeddedGalleryStore final : public GalleryStore {
public:
    EmbeddedGalleryStore(std::filesystem::path developmentFolder, std::filesystem::path productionFolder);
    ~EmbeddedGalleryStore() override;

    StoreResult<cloud::Record> fetch(cloud::Environment, const std::string& recordName) override;
    StoreResult<std::vector<cloud::Record>> referencing(cloud::Environment, const std::string& recordType,
                                                        const std::string& field, const std::string& target) override;
    StoreResult<std::unique_ptr<AssetReader>> openAsset(cloud::Environment, const std::string& contentHash) override;
    PublisherChanges* changes(cloud::Environment environment) override { return side(environment).changes.get(); }

private:
    struct Side {
        std::filesystem::path folder;
        ConnectionPool<ReadOnlyStoreFile> pool;
        std::unique_ptr<SignalFolderChanges> changes;
    };
    Side& side(cloud::Environment environment) { return environment == cloud::Environment::development ? development_ : production_; }
    // An error when the store cannot be read; unknownItem when it was never made.
    StoreResult<typename ConnectionPool<ReadOnlyStoreFile>::Lease> borrow(Side& side);

    Side development_;
    Side production_;
};

}  // namespace vt::gallery
