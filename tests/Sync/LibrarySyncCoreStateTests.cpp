// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncCoreFixture.h"

#include "Sync/Core/HostDisplayName.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// The third enqueue repeats a after b. Expecting {a, b} therefore shows both that the repeat is
// dropped and that the first entry keeps its place instead of moving to the end.
TEST_F(LibrarySyncCoreTest, OutboxesHoldAnIDOnce) {
    const UUID a = uuid(1), b = uuid(2);
    onWork([&] {
        core->enqueue(a);
        core->enqueue(b);
        core->enqueue(a);
        core->noteHistoryChanged(b);
        core->noteHistoryChanged(b);
    });
    const auto s = core->snapshot();
    EXPECT_EQ(s.outbox, (std::vector<UUID>{a, b}));
    EXPECT_EQ(s.historyOutbox, std::vector<UUID>{b});
}

// The flag is cleared only after disable() has run, so pumpOutbox() meets a core that is already
// off: it has to leave the history entry queued, start nothing, and still report a count of 0.
TEST_F(LibrarySyncCoreTest, DisableEmptiesPhotoQueuesButKeepsHistoriesAndPumpOnlyReports) {
    onWork([&] {
        core->enqueue(uuid(1));
        core->noteHistoryChanged(uuid(2));
    });
    staging->setAsset(uuid(3), assetValue(uuid(3), uuid(9)));
    core->disable();
    enabled = false;
    onWork([&] { core->pumpOutbox(); });
    const auto s = core->snapshot();
    EXPECT_TRUE(s.outbox.empty());
    EXPECT_EQ(s.historyOutbox, std::vector<UUID>{uuid(2)});
    EXPECT_EQ(staging->count(), 0u);
    EXPECT_FALSE(s.startInFlight);
    EXPECT_EQ(reports().back().first, 0);
}

TEST_F(LibrarySyncCoreTest, QueueReportNeverGoesBelowStuckRows) {
    const auto folder = addFolder(base / "Trip");
    // Twelve rows owe a record and the next one owes only its XMP. The reported count is 12, so a
    // row with just Pending::xmp does not add to it.
    for (int i = 0; i < 12; ++i) addRow(folder, "p" + std::to_string(i) + ".jpg", Pending::record);
    addRow(folder, "only-xmp.jpg", Pending::xmp);
    onWork([&] {
        core->reportStuckPending();
        core->notifyQueueChanged();
        // One queued ID is not added on top of the stuck rows: the next report says 12 again, not
        // 13.
        core->enqueue(uuid(1));
        core->notifyQueueChanged("boom");
    });
    EXPECT_EQ(reports(), (std::vector<std::pair<std::int64_t, std::optional<std::string>>>{{12, std::nullopt},
                                                                                          {12, "boom"}}));
}

TEST_F(LibrarySyncCoreTest, RowForFileFindsOnlyBareNamesOfTheFilesOwnFolder) {
    const auto folder = addFolder(base / "Trip");
    const auto top = addRow(folder, "a.jpg", 0);
    addRow(folder, "Sub/b.jpg", 0);
    fs::create_directories(base / "Trip" / "Sub");
    // The link gives the same folder a second path. A lookup through it must end at the same row,
    // so comparing the path text alone would not do.
    fs::create_directory_symlink(base / "Trip", base / "Link");
    EXPECT_EQ(core->rowForFile(base / "Trip" / "a.jpg")->assetID, top.assetID);
    EXPECT_EQ(core->rowForFile(base / "Link" / "a.jpg")->assetID, top.assetID);
    // A row named "Sub/b.jpg" does exist, but it belongs to Trip. The file's own folder is
    // Trip/Sub, which has no folder row, so nothing may be found.
    EXPECT_FALSE(core->rowForFile(base / "Trip" / "Sub" / "b.jpg"));
    EXPECT_FALSE(core->rowForFile(base / "Elsewhere" / "a.jpg"));
}

TEST_F(LibrarySyncCoreTest, DeviceIDIsReadOnceAndCached) {
    std::optional<std::string> first, second;
    onWork([&] { first = core->deviceID(); });
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, UUID::parse(*first)->string());  // upper case
    const std::string other = UUID::random().string();
    // Another valid ID replaces the stored one behind the core's back. If the second call still
    // gives the first ID, it came from memory and not from the store.
    ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) {
        return lite.setMetaValue(Bytes(other.begin(), other.end()), VTSyncStoreLite::deviceUUIDKey);
    }));
    onWork([&] { second = core->deviceID(); });
    EXPECT_EQ(second, first);
}

TEST_F(LibrarySyncCoreTest, SyncSidecarIsTheXMPOneOnly) {
    const auto image = jpeg(base / "Trip", "a.jpg");
    // The image alone gives no sidecar, so a result also means that the .xmp file exists on disk.
    EXPECT_FALSE(core->syncSidecarURL(image));
    writeFile(base / "Trip" / "a.xmp", "<x/>");
    EXPECT_EQ(core->syncSidecarURL(image), base / "Trip" / "a.xmp");
}

TEST(HostDisplayName, PrettyNameWinsOverTheHostName) {
    TempDir dir;
    struct Case {
        std::string text;
        std::string expected;  // empty: the host name
    };
    // The cases cover double quotes with escaped quotes inside, single quotes, no quotes, an empty
    // value and a missing key. The last two fall back to the host name.
    const std::vector<Case> cases{{"PRETTY_HOSTNAME=\"Anna's \\\"Mac\\\"\"\nICON_NAME=x\n", "Anna's \"Mac\""},
                                  {"ICON_NAME=x\nPRETTY_HOSTNAME='Studio 2'\n", "Studio 2"},
                                  {"PRETTY_HOSTNAME=Plain\n", "Plain"},
                                  {"PRETTY_HOSTNAME=\n", ""},
                                  {"CHASSIS=laptop\n", ""}};
    // The buffer starts zeroed and gethostname gets one byte less than its size, so the text ends
    // in a zero even if a long name is cut.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    for (const auto& c : cases) {
        writeFile(dir / "machine-info", c.text);
        EXPECT_EQ(hostDisplayName(dir / "machine-info"), c.expected.empty() ? std::string(host) : c.expected) << c.text;
    }
    EXPECT_EQ(hostDisplayName(dir / "missing"), std::string(host));
}

}  // namespace
}  // namespace vt::test
