// SPDX-License-Identifier: GPL-3.0-or-later
// A save's files reach the store server on as few calls as its bounds allow, each checked whole,
// and the user's quota counts every blob of a stream; the storage takes a checked upload by a move.
#include "BackendServers.h"

#include "Platform/Foundation/SHA256.h"

#include <sys/stat.h>

namespace vt::cloud::test {
namespace {

namespace fs = std::filesystem;

struct SavedPhotos {
    std::vector<Record> records;
    std::vector<std::string> contents;
};

// `count` photo records, each naming a file of its own in `folder`.
SavedPhotos photosWithFiles(const fs::path& folder, int count, std::size_t bytes) {
    SavedPhotos made;
    for (int i = 0; i < count; ++i) {
        std::string content(bytes, char('a' + i % 26));
        content.replace(0, std::to_string(i).size(), std::to_string(i));
        const fs::path file = folder / ("preview-" + std::to_string(i) + ".jpg");
        vt::test::writeFile(file, content);
        Record record("VTAsset", RecordID("p" + std::to_string(i), ZoneID("VantrelLibrary")));
        record.set("preview", Asset(file));
        made.records.push_back(record);
        made.contents.push_back(content);
    }
    return made;
}

// Alice's client back end, her library's zone made.
std::shared_ptr<CloudBackend> aliceWithLibraryZone(StoreServerWithEmbedded& server) {
    auto backend = server.open("alice");
    if (!backend || !backend->saveZones(privateDB, {RecordZone(ZoneID("VantrelLibrary"))}).at(0).result) return nullptr;
    return backend;
}

TEST(StoreServerUploads, ASavesFilesGoUpOnFewerCallsThanFilesAndEachArrivesWhole) {
    storeserver::ServerLimits limits;
    // Fewer calls than the save has files, and none coming back during the test; a stream
    // takes five blobs, so the twelve go up on three.
    limits.call_burst_per_user = 10;
    limits.calls_per_second_per_user = 0.001;
    limits.blobs_per_upload = 5;
    StoreServerWithEmbedded server(limits);
    auto backend = aliceWithLibraryZone(server);
    ASSERT_TRUE(backend);

    vt::test::TempDir files;
    const SavedPhotos photos = photosWithFiles(files.path(), 12, 40'000);
    ModifyRequest request;
    request.recordsToSave = photos.records;
    ModifyResult saved = backend->modifyRecords(privateDB, request);
    ASSERT_FALSE(saved.error) << saved.error->text();
    ASSERT_EQ(saved.saveResults.size(), photos.records.size());
    for (std::size_t i = 0; i < photos.contents.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(saved.saveResults[i].result) << saved.saveResults[i].result.error().text();
        const std::string hash = platform::SHA256::hexHash(photos.contents[i]);
        auto blob = server.storage().storage->openBlob("alice", Environment::development, hash, photos.contents[i].size());
        ASSERT_TRUE(blob) << blob.error().text();
        EXPECT_EQ(vt::test::readFile(blob->fileURL()), photos.contents[i]);
    }
}

TEST(StoreServerUploads, TheBlobsOfOneStreamCountTogetherAgainstTheQuota) {
    storeserver::ServerLimits limits;
    limits.blob_bytes_per_user = 2500;
    StoreServerWithEmbedded server(limits);
    auto backend = aliceWithLibraryZone(server);
    ASSERT_TRUE(backend);

    vt::test::TempDir files;
    ModifyRequest request;
    request.recordsToSave = photosWithFiles(files.path(), 3, 1000).records;
    ModifyResult refused = backend->modifyRecords(privateDB, request);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, static_cast<int>(ErrorCode::quotaExceeded)) << refused.error->text();
}

TEST(StoreServerUploads, TheStorageTakesACheckedUploadByAMoveAndCountsItBeforeARecordNamesIt) {
    vt::test::TempDir dir;
    storeserver::EmbeddedStorageProvider storage(dir.path() / "data");
    auto alice = storage.open({"alice", "alice@example.com", "", ""}, Environment::development);
    auto bob = storage.open({"bob", "bob@example.com", "", ""}, Environment::development);
    ASSERT_TRUE(alice && bob);
    const std::string content(1000, 'x');
    const std::string hash = platform::SHA256::hexHash(content);
    const fs::path staged = dir.path() / "staged";
    vt::test::writeFile(staged, content);
    struct stat before {};
    ASSERT_EQ(::stat(staged.c_str(), &before), 0);

    storage.adoptCheckedFiles(**alice, {{staged, hash, content.size()}});
    EXPECT_FALSE(fs::exists(staged));
    auto blob = storage.openBlob("alice", Environment::development, hash, content.size());
    ASSERT_TRUE(blob) << blob.error().text();
    struct stat after {};
    ASSERT_EQ(::stat(blob->fileURL().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the uploaded file itself, not a copy";
    EXPECT_EQ(storage.blobBytesHeld("alice", Environment::development), content.size()) << "counted before any record names it";
    EXPECT_EQ(storage.blobBytesHeld("bob", Environment::development), 0u);

    // Alice's records may name it now; Bob's may not, though he knows its hash.
    for (const auto& [backend, allowed] : {std::pair{*alice, true}, std::pair{*bob, false}}) {
        ASSERT_TRUE(backend->saveZones(privateDB, {RecordZone(ZoneID("VantrelLibrary"))}).at(0).result);
        Record photo("VTAsset", RecordID("p1", ZoneID("VantrelLibrary")));
        photo.set("preview", Asset::stored(hash, content.size()));
        ModifyRequest request;
        request.recordsToSave = {photo};
        ModifyResult saved = backend->modifyRecords(privateDB, request);
        EXPECT_EQ(bool(saved.saveResults.at(0).result), allowed);
    }
    EXPECT_EQ(storage.blobBytesHeld("alice", Environment::development), content.size()) << "a named blob counts once";
}

}  // namespace
}  // namespace vt::cloud::test
