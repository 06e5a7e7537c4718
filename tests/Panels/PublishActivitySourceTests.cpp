// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/PublishActivitySource.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Publish/Store/PublishedGalleryStore.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Checks that the web source follows the shared gallery store, in its list as well as in its
// notices. The store outlives the test, so the entry is removed again and the last check allows
// for other galleries in it.
TEST(PublishActivitySourceTests, TheSharedSourceListsTheGalleriesOfTheStore) {
    auto& store = PublishedGalleryStore::shared();
    WebPublishActivitySource source;
    int changes = 0;
    auto subscription = source.observe([&] { ++changes; });

    PublishedGalleryEntry entry;
    entry.id = "tab-G1";
    entry.title = "Tab";
    entry.link = "https://galleries.test/gallery/?g=tab-G1";
    store.upsert(entry);
    ASSERT_FALSE(source.galleries().empty());
    EXPECT_EQ(source.galleries().front(), entry);
    // Checked before any drain, so the notice must have come during upsert.
    EXPECT_EQ(changes, 1);

    store.remove("tab-G1", PublishedGalleryStore::RemovalReason::forgottenLocally);
    platform::MainQueue::drain();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(source.galleries().empty() || source.galleries().front().id != "tab-G1");
}

}  // namespace
}  // namespace vt
