// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditHistoryTestSupport.h"

#include <atomic>
#include <latch>
#include <mutex>

namespace vt::test {
namespace {

using namespace RawEditHistory;

// Checks that refreshing an image's history renders small pictures for the versions recorded
// without one. The fixture swaps in a hover renderer that notes the payload and size and hands
// back a fixed picture, so tests count renders instead of inspecting pixels. A test records
// versions, calls refreshThumbnails, then waits for the history queues before reading the notes.
// The mutex guards those notes because rendering need not happen on the test's thread.
class RawEditHistoryThumbnailTest : public EditHistoryTest {
protected:
    void SetUp() override {
        EditHistoryTest::SetUp();
        RawEditHistoryServices services;
        services.renderHoverPreview = [this](const fs::path&, const RawDevelopClipboard::Payload& payload,
                                             int maxPixelSize) -> std::optional<platform::Picture> {
            std::lock_guard lock(mutex_);
            rendered_.push_back(sortedJSON(payload));
            sizes_.push_back(maxPixelSize);
            return smallPicture();
        };
        setServices(services);
    }

    std::vector<std::string> rendered() {
        std::lock_guard lock(mutex_);
        return rendered_;
    }

    std::mutex mutex_;
    std::vector<std::string> rendered_;
    std::vector<int> sizes_;
};

TEST_F(RawEditHistoryThumbnailTest, MissingThumbnailsAreRenderedOncePerRefresh) {
    const fs::path image = makeImage("thumbs.dng");
    record(image, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt, smallPicture());
    record(image, isoDate("2025-01-02T00:00:00Z"), payloadWithExposure(2), std::nullopt);

    // The menu opens twice while the first refresh is still waiting to run.
    std::latch release(1);
    // Parks the thumbnail queue on the latch until both refreshes have been asked for. Otherwise
    // the first could finish early, the second would find nothing missing, and the pending case
    // would go untested.
    thumbnailQueue()->async([&] { release.wait(); });
    refreshThumbnails(image);
    refreshThumbnails(image);
    release.count_down();
    waitForHistoryQueues();

    EXPECT_EQ(rendered(), std::vector<std::string>{sortedJSON(payloadWithExposure(2))});
    // sizes_ is read without the lock, so this must come after waitForHistoryQueues.
    EXPECT_EQ(sizes_, std::vector<int>{320});
    EXPECT_TRUE(versions(image)[0].thumbnailURL);
    EXPECT_NE(logText().find("🕘 history: 1 small pictures rendered again for thumbs.dng"), std::string::npos);

    // Once done, the image can be refreshed again; nothing is missing any more.
    record(image, isoDate("2025-01-03T00:00:00Z"), payloadWithExposure(3), std::nullopt);
    refreshThumbnails(image);
    waitForHistoryQueues();
    // Two in total: payload 2 from the first round and payload 3 now. Payload 2 already has its
    // picture.
    EXPECT_EQ(rendered().size(), 2u);
}

TEST_F(RawEditHistoryThumbnailTest, AMissingImageRendersNothing) {
    const fs::path image = makeImage("thumbs-gone.dng");
    record(image, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt);
    // The version still lacks a picture, so the missing file alone must stop the render.
    fs::remove(image);
    refreshThumbnails(image);
    waitForHistoryQueues();
    EXPECT_TRUE(rendered().empty());
}

}  // namespace
}  // namespace vt::test
