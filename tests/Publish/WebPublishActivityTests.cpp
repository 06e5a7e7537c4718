// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/WebPublishActivity.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using PhaseKind = PublishPhase::Kind;

std::vector<PhaseKind> kinds(const WebPublishActivity& activity) {
    std::vector<PhaseKind> out;
    for (const auto& row : activity.rows.get()) out.push_back(row.phase.kind);
    return out;
}

TEST(WebPublishActivity, BatchesRowsAndPhases) {
    WebPublishActivity activity;
    activity.begin({"/p/a.jpg", "/p/b.jpg"});
    activity.update("/p/a.jpg", PublishPhase::done());
    activity.update("/p/zzz.jpg", PublishPhase::exporting());  // no row: nothing added
    EXPECT_EQ(activity.rows->size(), 2u);

    // A second batch while the first still uploads: rows appended, a done row stays done.
    activity.begin({"/p/a.jpg", "/p/c.jpg"});
    EXPECT_EQ(kinds(activity), (std::vector<PhaseKind>{PhaseKind::done, PhaseKind::waiting, PhaseKind::waiting}));
    EXPECT_EQ(activity.uploadingPaths.get(), (std::set<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}));

    activity.update("/p/b.jpg", PublishPhase::failed("quota"));
    activity.update("/p/c.jpg", PublishPhase::uploading(0.4));
    activity.end({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/never.jpg"});
    EXPECT_TRUE(activity.uploadingPaths->empty());
    EXPECT_EQ(kinds(activity), (std::vector<PhaseKind>{PhaseKind::done, PhaseKind::failed, PhaseKind::done}));
    EXPECT_EQ(activity.rows->at(1).phase, PublishPhase::failed("quota"));

    // Rows stay until the next batch that begins with nothing uploading.
    activity.end({});
    EXPECT_EQ(activity.rows->size(), 3u);
    activity.begin({"/p/d.jpg"});
    ASSERT_EQ(activity.rows->size(), 1u);
    EXPECT_EQ(activity.rows->at(0).path, "/p/d.jpg");
}

TEST(WebPublishActivity, TwoSpellingsOfOnePathShareARow) {
    WebPublishActivity activity;
    int rowChanges = 0;
    auto subscription = activity.rows.subscribe([&](const auto&) { ++rowChanges; });
    activity.begin({"/p/x/../a.jpg", "/p//a.jpg"});
    ASSERT_EQ(activity.rows->size(), 1u);
    EXPECT_EQ(activity.rows->at(0).path, "/p/a.jpg");
    EXPECT_EQ(activity.rows->at(0).url, std::filesystem::path("/p/x/../a.jpg"));
    EXPECT_EQ(activity.uploadingPaths->size(), 1u);
    EXPECT_GT(rowChanges, 0);
    activity.update("/p/./a.jpg", PublishPhase::exporting());
    EXPECT_EQ(activity.rows->at(0).phase, PublishPhase::exporting());
    activity.end({"/p//a.jpg"});
    EXPECT_TRUE(activity.uploadingPaths->empty());
    EXPECT_EQ(activity.rows->at(0).phase, PublishPhase::done());
}

// A publication that failed as a whole was rolled back: no photo of it is online, whatever
// its last progress said, and a photo that failed on its own keeps its own reason.
TEST(WebPublishActivity, AFailedPublicationLeavesNoRowDone) {
    WebPublishActivity activity;
    activity.begin({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d.jpg"});
    activity.update("/p/a.jpg", PublishPhase::done());
    activity.update("/p/b.jpg", PublishPhase::failed("too big"));
    activity.update("/p/c.jpg", PublishPhase::uploading(0.7));
    activity.endFailed({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d.jpg"}, "The cloud store is full.");
    EXPECT_TRUE(activity.uploadingPaths->empty());
    const PublishPhase expected[] = {PublishPhase::failed("The cloud store is full."), PublishPhase::failed("too big"),
                                     PublishPhase::failed("The cloud store is full."),
                                     PublishPhase::failed("The cloud store is full.")};
    ASSERT_EQ(activity.rows->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(activity.rows->at(i).phase, expected[i]) << i;
}

}  // namespace
}  // namespace vt
