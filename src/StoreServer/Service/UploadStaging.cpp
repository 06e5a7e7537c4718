// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/UploadStaging.h"

#include "Cloud/Embedded/AssetStore.h"
#include "Platform/Files/PrivateFiles.h"
#include "Platform/Foundation/SHA256.h"

#include <system_error>

namespace vt::storeserver {

namespace fs = std::filesystem;

// Keeps each user's uploaded blobs on disk, in one folder per user and environment, until they are
// released or swept. Uploads under way are a set of paths in memory behind one mutex, while
// finished ones are known only by their files, found by name and size. A claim hands out the two
// paths an upload works with. Its hold points back at this object, which must therefore outlive
// it.
fs::path UploadStaging::folderOf(const std::string& user, cloud::Environment environment) const {
    // The user's name is data: the folder is named by its hash.
    return root_ / cloud::folderName(environment) / platform::SHA256::hexHash("vantrel-store-user:" + user).substr(0, 32);
}

std::optional<std::pair<UploadStaging::Files, BoundHold>> UploadStaging::claim(const std::string& user, cloud::Environment environment,
                                                                               const std::string& contentHash) {
    if (!cloud::embedded::AssetStore::isValidHash(contentHash)) return std::nullopt;
    const fs::path folder = folderOf(user, environment);
    if (!platform::PrivateFiles::makeFolder(folder)) return std::nullopt;
    const std::string key = folder.string() + "/" + contentHash;
    {
        std::lock_guard lock(mutex_);
        // The insert both tests and claims under one lock, so of two uploads arriving together
        // exactly one goes on and the other gets nothing at once.
        if (!claimed_.insert(key).second) return std::nullopt;
    }
    Files files{folder / (contentHash + ".part"), folder / contentHash};
    return std::make_pair(files, BoundHold([this, key] {
                              std::lock_guard lock(mutex_);
                              claimed_.erase(key);
                          }));
}

std::optional<fs::path> UploadStaging::staged(const std::string& user, cloud::Environment environment, const std::string& contentHash,
                                              std::uint64_t size) const {
    if (!cloud::embedded::AssetStore::isValidHash(contentHash)) return std::nullopt;
    fs::path file = folderOf(user, environment) / contentHash;
    std::error_code ec;
    // On failure file_size gives the largest value of its type, which the size asked for could
    // equal, hence the test of ec too.
    if (fs::file_size(file, ec) != size || ec) return std::nullopt;
    return file;
}

std::uint64_t UploadStaging::bytesStaged(const std::string& user, cloud::Environment environment) const {
    std::uint64_t total = 0;
    std::error_code ec;
    // A user without a folder sets ec at once, which skips the loop and gives 0.
    for (fs::directory_iterator it(folderOf(user, environment), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        auto size = it->file_size(sizeError);
        if (!sizeError) total += size;
    }
    return total;
}

void UploadStaging::release(const std::string& user, cloud::Environment environment, const std::string& contentHash) {
    if (!cloud::embedded::AssetStore::isValidHash(contentHash)) return;
    std::error_code ec;
    fs::remove(folderOf(user, environment) / contentHash, ec);
}

void UploadStaging::sweep(std::chrono::seconds unusedFor) {
    const auto limit = fs::file_time_type::clock::now() - unusedFor;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || fileError) continue;
        // The time is read before fileError is tested: a failed read gives the earliest time,
        // which would otherwise pass for old. With unusedFor at 3600, a file written 3601 seconds
        // ago goes and one written 3599 seconds ago stays.
        if (it->last_write_time(fileError) < limit && !fileError) fs::remove(it->path(), fileError);
    }
}

}  // namespace vt::storeserver
