// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/ServerGalleryStore.h"

#include "Cloud/Embedded/AssetStore.h"
#include "Cloud/Remote/ServerBackend.h"
#include "GalleryServer/FileAssetReader.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vt::gallery {

using cloud::CloudError;
using cloud::DatabaseScope;
using cloud::ErrorCode;
using cloud::Record;
using cloud::remote::ServerBackend;

namespace {

// A visitor is told the page cannot be shown; why goes to the server's log.
CloudError unreadable(const CloudError& why) {
    // An unknown item passes through unchanged and unlogged, so a caller can tell a missing record
    // from a server that could not answer.
    if (why.is(ErrorCode::unknownItem)) return why;
    std::fprintf(stderr, "vantrel-gallery-server: the store server cannot be read: %s\n", why.shownText().c_str());
    return CloudError(ErrorCode::serviceUnavailable, "the store server cannot be read");
}

}  // namespace

ServerGalleryStore::ServerGalleryStore(cloud::remote::ServerConnection connection, std::filesystem::path downloadFolder)
    : connection_(std::move(connection)), downloads_(std::move(downloadFolder)) {}

ServerGalleryStore::~ServerGalleryStore() = default;

// The lock is held through the sign-in, so simultaneous first requests open one back end between
// them; a request for the other environment waits as well. A failed sign-in leaves the slot empty,
// and the next call tries again.
StoreResult<std::shared_ptr<ServerBackend>> ServerGalleryStore::backend(cloud::Environment environment) {
    std::lock_guard lock(mutex_);
    // A reference to the member itself, so the assignment below fills the slot that later calls
    // look in.
    auto& opened = environment == cloud::Environment::development ? development_ : production_;
    if (opened) return opened;
    // A copy, so that setting the environment leaves the shared connection as it was given.
    cloud::remote::ServerConnection connection = connection_;
    connection.environment = environment;
    auto signedIn = ServerBackend::open(connection, downloads_, ServerBackend::AssetDownloads::onRequest);
    if (!signedIn) return unreadable(signedIn.error());
    opened = *signedIn;
    return opened;
}

StoreResult<Record> ServerGalleryStore::fetch(cloud::Environment environment, const std::string& recordName) {
    auto server = backend(environment);
    if (!server) return server.error();
    auto fetched = (*server)->fetchRecords(DatabaseScope::publicScope, {cloud::RecordID(recordName)}, std::nullopt);
    // One record was asked for and front() is read next, so an answer of another length, an empty
    // one included, becomes an error first.
    if (fetched.size() != 1) return unreadable(CloudError(ErrorCode::internalError, "the server answered another request"));
    if (!fetched.front().result) return unreadable(fetched.front().result.error());
    return std::move(*fetched.front().result);
}

// Gathers the pages of the answer into one list. An error on a later page drops what was gathered,
// so the caller gets the complete list or an error, not a part that looks complete.
StoreResult<std::vector<Record>> ServerGalleryStore::referencing(cloud::Environment environment, const std::string& recordType,
                                                                 const std::string& field, const std::string& target) {
    auto server = backend(environment);
    if (!server) return server.error();
    // The public database answers a query by reference with the target's creator's records alone.
    cloud::Query query;
    query.recordType = recordType;
    query.equals = std::make_pair(field, cloud::FieldValue(cloud::Reference{cloud::RecordID(target)}));
    query.resultsLimit = cloud::CloudBackend::maximumQueryPage;
    std::vector<Record> out;
    std::optional<cloud::QueryCursor> cursor;
    // The first round has no cursor. Each page hands over the cursor for the next one, and a page
    // without a cursor ends the loop.
    do {
        auto page = (*server)->query(DatabaseScope::publicScope, query, cursor);
        if (!page) return unreadable(page.error());
        for (auto& record : page->records) out.push_back(std::move(record));
        cursor = std::move(page->cursor);
    } while (cursor);
    return out;
}

StoreResult<std::unique_ptr<AssetReader>> ServerGalleryStore::openAsset(cloud::Environment environment, const std::string& hash) {
    // Checked before a back end is asked for, so a malformed name costs no sign-in and is answered
    // as an item that does not exist.
    if (!cloud::embedded::AssetStore::isValidHash(hash)) return CloudError(ErrorCode::unknownItem, "not a blob name");
    auto server = backend(environment);
    if (!server) return server.error();
    // Only a blob that a public record fetched just before names is given: the server's ticket.
    auto asset = (*server)->download(hash);
    // `asset` lives until the function returns, so its file is still there when it is opened by
    // path below.
    if (!asset) return unreadable(asset.error());
    // The file goes with the last copy of the asset; the reader keeps what it opened.
    const int fd = ::open(asset->fileURL().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return CloudError(ErrorCode::serviceUnavailable, "the downloaded asset cannot be read");
    return std::unique_ptr<AssetReader>(std::make_unique<FileAssetReader>(fd));
}

}  // namespace vt::gallery
