// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Values/Asset.h"

#include <system_error>

namespace vt::cloud {

namespace fs = std::filesystem;

// Builds assets for the back end and ties a downloaded file's life to a shared Download, whose
// destructor deletes it, ignoring errors, when the last asset copy goes.
struct Asset::Download {
    fs::path path;
    ~Download() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

Asset Asset::fetched(fs::path downloaded, std::string hash, std::uint64_t size) {
    // Copies the path, because it is moved into the Download below.
    Asset asset(downloaded);
    asset.hash_ = std::move(hash);
    asset.size_ = size;
    asset.download_ = std::make_shared<Download>();
    asset.download_->path = std::move(downloaded);
    return asset;
}

// Sets no download_, so the caller's file is never deleted from here.
Asset Asset::uploaded(fs::path file, std::string hash, std::uint64_t size) {
    Asset asset(std::move(file));
    asset.hash_ = std::move(hash);
    asset.size_ = size;
    return asset;
}

Asset Asset::stored(std::string hash, std::uint64_t size) {
    Asset asset;
    asset.hash_ = std::move(hash);
    asset.size_ = size;
    return asset;
}

}  // namespace vt::cloud
