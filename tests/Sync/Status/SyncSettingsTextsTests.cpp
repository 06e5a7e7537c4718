// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SyncSettingsTexts.h"
#include "Sync/Status/StorageEstimateLines.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace sync_texts;

TEST(SyncSettingsTexts, ScopeSentenceForEachKindOfOpenFolder) {
    EXPECT_EQ(scopeSentence(std::nullopt),
              "Every folder you browse from now on joins your cloud library, starting with the next one you open.");
    // Being on the excluded list takes precedence: the photo count, sidecar count and size are all
    // given but do not appear in the sentence.
    EXPECT_EQ(scopeSentence(OpenFolderScope{"Rome", true, 120, 80, 1'200'000}),
              "Every folder you browse from now on joins your cloud library. \u201cRome\u201d is on the excluded "
              "list, so it starts with the next folder you open.");
    // A single photo takes the singular, and with no sidecars the clause about them is left out
    // altogether.
    EXPECT_EQ(scopeSentence(OpenFolderScope{"One", false, 1, 0, std::nullopt}),
              "Every folder you browse from now on joins your cloud library, starting right away with "
              "\u201cOne\u201d: 1 photo.");
    // The shared beginning stops before the full stop because the two endings differ: one closes
    // at once, the other first adds the size in brackets.
    const std::string rome = "Every folder you browse from now on joins your cloud library, starting right away "
                             "with \u201cRome\u201d: 120 photos, 80 with an XMP sidecar";
    EXPECT_EQ(scopeSentence(OpenFolderScope{"Rome", false, 120, 80, std::nullopt}), rome + ".");
    // Sizes are decimal: 1,200,000 bytes divided by 1,000,000 gives 1.2 MB.
    EXPECT_EQ(scopeSentence(OpenFolderScope{"Rome", false, 120, 80, 1'200'000}),
              rome + " (1.2 MB of sidecar text).");
}

TEST(SyncSettingsTexts, EarlierDatabaseRowOnlyWhenItHoldsSomething) {
    // With both counts at zero there is no row at all. One non-zero count is enough to get it, and
    // the other is then written out as 0.
    EXPECT_FALSE(earlierDatabaseRow(0, 0));
    EXPECT_EQ(earlierDatabaseRow(0, 3), "A library database from an earlier session is already on this computer (0 "
                                        "folders, 3 photos): anything it still had to send resumes now.");
}

TEST(SyncSettingsTexts, SayWhatReallyGoesUp) {
    // These checks search for phrases instead of comparing whole texts, so the captions can be
    // reworded as long as the thumbnail size stays and no promise that something never leaves the
    // computer comes in.
    EXPECT_NE(paneCaption(true).find("thumbnails up to 2048 pixels"), std::string::npos);
    EXPECT_EQ(paneCaption(true).find("never leave"), std::string::npos);
    EXPECT_EQ(whatGoesUpRow().find("never leave"), std::string::npos);
    EXPECT_EQ(largeSidecarRow(), "Sidecars over 512 KB travel as a file attached to the photo's record.");
    EXPECT_EQ(accountStorageRow("Checking\u2026"),
              "This uses the cloud store set in cloud.json: checking\u2026.");
    // Only the first letter is lowered: the rest may be a path.
    EXPECT_EQ(accountStorageRow("Local store in ~/Photos/Cloud"),
              "This uses the cloud store set in cloud.json: local store in ~/Photos/Cloud.");
    // Folder and photo each follow their own count, so singular and plural can meet in one line.
    EXPECT_EQ(enrolledLine(1, 2), "1 folder, 2 photos enrolled");
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

TEST(StorageEstimateLines, LinesInSingularPluralAndBothUsageForms) {
    StorageEstimate one{.folders = 1, .assets = 1};
    const auto lines = storageEstimateLines(one);
    // The lines are read by index below, so a shorter list has to end the test here.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "1 folder, 1 photo enrolled");
    // Nothing has been uploaded in this estimate, so the usage line is the fixed metadata-only
    // text instead of a row of zeros.
    EXPECT_EQ(lines[2], sync_texts::metadataOnlyUsageLine());
    EXPECT_EQ(lines[3], "Local database: Zero KB");
    StorageEstimate many{.folders = 2, .assets = 0};
    // The previews and cloud bytes switch the usage line to its detailed form. With no photos, the
    // levels per photo read 0.0, and the decimal sizes come out as 1.2 MB for 1,200,000 bytes and
    // 512 KB for 512,000.
    many.uploadedProxies = 3;
    many.estimatedCloudBytes = 1'200'000;
    many.predictedCloudBytes = 512'000;
    EXPECT_EQ(storageEstimateLines(many)[0], "2 folders, 0 photos enrolled");
    EXPECT_EQ(storageUsageLine(many), "In the cloud store: \u2248 1.2 MB \u2014 0 photos, 0 thumbnail levels (0.0 of 4 per photo), 3 "
                                "previews (estimate; metadata records not counted). When the queue is done: \u2248 "
                                "512 KB.");
}

}  // namespace
}  // namespace vt
