// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/OpenEditors/CacheInvalidationHook.h"
#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "EditHistoryTestSupport.h"

namespace vt::test {
namespace {

// Checks the bookkeeping that holds back grid refreshes while an image is open in the raw editor.
// holdBackGridRefresh notes a refresh owed, and closing the image posts it to the main queue, from
// where it reaches the invalidation hook. The fixture's hook appends the file name to refreshed,
// so tests drain the main queue before looking there. Registry and hook are global state, which is
// why both are reset around a test.
class RawEditorRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left queued by an earlier test runs here, before the hook is installed, so it
        // cannot end up in refreshed.
        platform::MainQueue::drain();
        resetRawEditorRegistryForTesting();
        CacheInvalidationHook::install([this](const fs::path& image, bool developChange, bool fromMonitor) {
            EXPECT_TRUE(developChange);
            EXPECT_FALSE(fromMonitor);
            refreshed.push_back(image.filename().string());
        });
    }
    void TearDown() override {
        // The hook captures this, so it has to go before the fixture is destroyed.
        CacheInvalidationHook::install(nullptr);
        resetRawEditorRegistryForTesting();
    }
    fs::path file(const std::string& name) {
        writeFile(dir / name, "x");
        return dir / name;
    }
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        // Steps on by one character after a hit, so overlapping matches count as well: "aa" is
        // found twice in "aaa".
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    TempDir dir;
    std::vector<std::string> refreshed;
};

TEST_F(RawEditorRegistryTest, ThreeHeldChangesAreRedeemedOnceOnClose) {
    ManualClockScope clock;
    const fs::path image = file("Held.CR2");
    const std::string logBefore = logText();
    // Opened through a detour and looked up by the plain path below: both spellings must lead to
    // the same entry.
    noteRawEditorOpened(dir / "sub" / ".." / "Held.CR2");
    EXPECT_TRUE(isImageOpenInRawEditor(image));
    for (int i = 0; i < 3; ++i) holdBackGridRefresh(image);
    platform::MainQueue::drain();
    EXPECT_TRUE(refreshed.empty());

    noteRawEditorClosed(image);
    EXPECT_TRUE(refreshed.empty());  // performed on the main queue, later
    platform::MainQueue::drain();
    EXPECT_EQ(refreshed, (std::vector<std::string>{"Held.CR2"}));
    EXPECT_FALSE(isImageOpenInRawEditor(image));
    // Searches just the text logged since logBefore, so lines from earlier tests cannot raise the
    // count.
    EXPECT_EQ(count(logText().substr(logBefore.size()), "🧾 grid refresh redeemed for Held.CR2 (editor closed)"), 1u);

    noteRawEditorClosed(image);  // nothing left to perform
    platform::MainQueue::drain();
    EXPECT_EQ(refreshed.size(), 1u);
}

TEST_F(RawEditorRegistryTest, PhotosOfOneStemEachMatchTheirOwnSidecar) {
    const fs::path raw = file("IMG.CR2"), rawTwin = file("IMG.JPG");  // IMG.xmp and IMG.JPG.xmp
    const fs::path jpeg = file("Pic.jpg"), png = file("Pic.png");      // Pic.jpg.xmp and Pic.png.xmp
    noteRawEditorOpened(raw);
    noteRawEditorOpened(jpeg);
    EXPECT_TRUE(isOpenInRawEditor(raw));
    EXPECT_TRUE(isOpenInRawEditor(jpeg));
    EXPECT_FALSE(isOpenInRawEditor(rawTwin));
    EXPECT_FALSE(isOpenInRawEditor(png));

    // Refreshes are held for three photos but only Pic.jpg is closed, so only its refresh may come
    // out. Matching by stem would deliver the one for Pic.png too.
    holdBackGridRefresh(png);
    holdBackGridRefresh(jpeg);
    holdBackGridRefresh(rawTwin);
    noteRawEditorClosed(jpeg);
    platform::MainQueue::drain();
    EXPECT_EQ(refreshed, (std::vector<std::string>{"Pic.jpg"}));
}

TEST_F(RawEditorRegistryTest, OpeningForgetsARefreshOwed) {
    const fs::path image = file("A.CR2");
    // Held before the editor opens: opening must discard it, so the first close has nothing to
    // deliver.
    holdBackGridRefresh(image);
    noteRawEditorOpened(image);
    noteRawEditorClosed(image);
    // Held again after that close, then dropped by hand, so the second close finds nothing owed
    // either.
    holdBackGridRefresh(image);
    dropHeldBackGridRefresh(image);
    noteRawEditorClosed(image);
    platform::MainQueue::drain();
    EXPECT_TRUE(refreshed.empty());
}

}  // namespace
}  // namespace vt::test
