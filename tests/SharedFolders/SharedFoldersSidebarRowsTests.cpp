// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sidebar/SharedMirrorRows.h"
#include "SharedFoldersTestDevice.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

TEST(SharedFoldersSidebarRows, FavouritesInsideLocalCopiesCountTheirPhotos) {
    TempDir home;
    SharedFoldersTestDevice device(home.path());
    auto trip = makeEntry("Trip", "Trip");
    auto day = makeEntry("Trip/Day", "Day");
    auto announced = makeEntry("Soon", "Soon");
    // Announces 12 photos and lists none, so its label is the declared count. That is the one case
    // in which the declared number is shown.
    announced.declaredPhotoCount = 12;
    for (int i = 0; i < 20; ++i) addAsset(trip, i < 5);
    for (int i = 0; i < 6; ++i) addAsset(day, true);
    device.onWork([&](SharedFolderParticipantService& s) {
        s.loadCatalog();
        s.catalog().folders = {trip, day, announced};
        s.saveCatalog();
    });
    const fs::path shared = device.roots().shared();
    // Gives nullopt, and so no label, for the shared root itself and for paths outside the local
    // copies, even where the last component matches a catalogue entry.
    auto label = [&](const fs::path& url) { return SharedMirrorRows::mirrorCountLabel(*device.service, url); };
    EXPECT_EQ(label(shared / "Trip"), "5/20");
    EXPECT_EQ(label(shared / "Trip" / "Day"), "11/26");
    EXPECT_EQ(label(shared / "Soon"), "12");
    EXPECT_EQ(label(shared), std::nullopt);
    EXPECT_EQ(label(home.path() / "Trip"), std::nullopt);
    // No device folder is in the catalogue, so the reason follows from the root the path lies
    // under: the devices root names the other computer, the shared root the owner.
    EXPECT_EQ(SharedMirrorRows::folderShareDisabledReason(*device.service, device.roots().devices() / "Studio"),
              "Share it from the computer where the photos are");
    EXPECT_EQ(SharedMirrorRows::folderShareDisabledReason(*device.service, shared / "Trip"),
              "Shared with you — only the owner can share it");
}

}  // namespace
}  // namespace vt::test
