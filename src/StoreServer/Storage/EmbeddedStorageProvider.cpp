// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Storage/EmbeddedStorageProvider.h"

#include "Cloud/Embedded/AssetStore.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Embedded/SQLiteConnection.h"

#include <cstdio>

namespace vt::storeserver {

using namespace cloud;

// Serves users' storage from SQLite files and asset folders under one data folder, with a
// subfolder for each environment. open() makes a back end for one user over the shared account
// folder, while openBlob() goes to the asset files directly. blobBytesHeld() uses its own database
// connection, opened on first need and kept in readers_ for later calls.
EmbeddedStorageProvider::EmbeddedStorageProvider(std::filesystem::path dataFolder) : data_(std::move(dataFolder)) {}
EmbeddedStorageProvider::~EmbeddedStorageProvider() = default;

std::filesystem::path EmbeddedStorageProvider::accountFolder(Environment environment) const {
    return data_ / folderName(environment);
}

CloudResult<std::shared_ptr<CloudBackend>> EmbeddedStorageProvider::open(const UserAccount& user, Environment environment) {
    embedded::EmbeddedBackend::Options options{accountFolder(environment), user.name, nullptr,
                                               [](const std::string& text) { std::fprintf(stderr, "vantrel-store: %s\n", text.c_str()); }};
    // The directory shows the account name when the user has no display name.
    auto backend = embedded::EmbeddedBackend::open(
        std::move(options), DirectoryEntry(user.emailAddress, user.displayName.empty() ? user.name : user.displayName, user.phoneNumber));
    if (!backend) return backend.error();
    return std::shared_ptr<CloudBackend>(std::move(*backend));
}

void EmbeddedStorageProvider::adoptCheckedFiles(CloudBackend& backend, const std::vector<embedded::AssetStore::CheckedFile>& files) {
    // Every back end this provider opens is one of its embedded stores.
    if (auto* store = dynamic_cast<embedded::EmbeddedBackend*>(&backend)) store->adoptCheckedFiles(files);
}

std::optional<std::uint64_t> EmbeddedStorageProvider::blobBytesHeld(const std::string& userName, Environment environment) {
    // Held to the end of the call, so the map and the kept connection are used by one thread at a
    // time; quota questions for both environments therefore queue here.
    std::lock_guard lock(mutex_);
    auto& reader = readers_[environment];
    if (!reader) {
        const auto file = accountFolder(environment) / "cloud.sqlite";
        // No database yet means nothing is stored, which is a real zero and not a failure. The
        // reader stays null, so the next call looks for the file again.
        if (!std::filesystem::exists(file)) return 0;
        auto db = embedded::SQLiteConnection::open(file);
        // Nothing is kept after a failed open either, so a later call tries anew.
        if (!db) return std::nullopt;
        reader = std::move(*db);
    }
    // Each blob once, whatever number of the user's records list it: what his zones keep, and
    // what he uploaded that no record lists (until the sweep takes it).
    auto st = reader->prepare(
        "SELECT COALESCE(SUM(size), 0) FROM assets WHERE hash IN "
        "(SELECT ra.hash FROM record_assets ra JOIN zones z ON z.id = ra.zone WHERE z.owner = ?1) "
        "OR (unused_since IS NOT NULL AND hash IN (SELECT hash FROM asset_uploaders WHERE uploader = ?1))");
    // Both uses of ?1 take this one value. A 5 MB blob listed by three of the user's records adds
    // 5 MB, as the outer query reads its assets row once; with no rows COALESCE turns the NULL sum
    // into 0.
    st.bind(1, embedded::EmbeddedBackend::userRecordName(userName));
    if (!st.step()) return std::nullopt;
    return static_cast<std::uint64_t>(st.integer(0));
}

CloudResult<Asset> EmbeddedStorageProvider::openBlob(const std::string&, Environment environment, const std::string& contentHash,
                                                     std::uint64_t size) {
    // The folder has no rules of its own: the server's ticket is the check.
    if (!embedded::AssetStore::isValidHash(contentHash)) return CloudError(ErrorCode::invalidArguments, "not a content hash");
    // Made for this call alone and built on the path only, so no lock is needed here.
    embedded::AssetStore store(accountFolder(environment) / "assets");
    auto blob = store.fetch(contentHash, size);
    if (!blob) return CloudError(ErrorCode::unknownItem, "no such asset");
    return *blob;
}

}  // namespace vt::storeserver
