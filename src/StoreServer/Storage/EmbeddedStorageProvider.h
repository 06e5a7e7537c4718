// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoreServer/Storage/StorageProvider.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace vt::cloud::embedded {
class SQLiteConnection;
}

namespace vt::storeserver {

// The embedded storage in the server's data folder: one account folder per environment
// (Development/, Production/), shared by every user as the local store shares it between
// processes.
class EmbeddedStorageProvider final : public StorageProvider {
public:
    explicit EmbeddedStorageProvider(std::filesystem::path dataFolder);
    ~EmbeddedStorageProvider() override;

    cloud::CloudResult<std::shared_ptr<cloud::CloudBackend>> open(const UserAccount& user, cloud::Environment environment) override;
    void adoptCheckedFiles(cloud::CloudBackend& backend, const std::vector<cloud::embedded::AssetStore::CheckedFile>& files) override;
    std::optional<std::uint64_t> blobBytesHeld(const std::string& userName, cloud::Environment environment) override;
    cloud::CloudResult<cloud::Asset> openBlob(const std::string& userName, cloud::Environment environment,
                                              const std::string& contentHash, std::uint64_t size) override;

    std::filesystem::path accountFolder(cloud::Environment environment) const;

private:
    std::filesystem::path data_;
    std::mutex mutex_;
    std::map<cloud::Environment, std::unique_ptr<cloud::embedded::SQLiteConnection>> readers_;
};

}  // namespace vt::storeserver
