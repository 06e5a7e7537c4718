// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <thread>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::CountingManager;

// Checks when a read through metadata() is answered from the memo and when it loads again, by
// reading small files in a temporary folder and counting loads in a shared atomic. A sidecar is
// written with a known rating, which ratingOf reads back; it gives nullopt for an absent result
// and for one without a basic block alike. Load counts run on from read to read within a test, so
// the order of steps matters. Later tests leave the counter aside and look at a manager's own
// parses, at the blend of sidecar and embedded packet, and at a packet from a real image.
std::optional<std::int64_t> ratingOf(const std::optional<XMPMetadata>& xmp) {
    if (!xmp || !xmp->basic) return std::nullopt;
    return xmp->basic->rating;
}

// The first load is held until every thread has asked, so the others find it in flight.
TEST(XMPSidecarMemo, ThirtyTwoThreadsReadingOneImageCauseOneLoad) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    test::writeFile(dir / "IMG.CR2", "raw");
    test::writeFile(dir / "IMG.xmp", test::sidecarWithRating(4));
    constexpr int threads = 32;
    std::atomic<int> loads{0};
    std::atomic<int> asked{0};

    struct SlowManager : CountingManager {
        using CountingManager::CountingManager;
        // Must be set before metadata() is called, because loadMetadata reads through it without a
        // null check.
        std::atomic<int>* asked = nullptr;
        // A second load would pass through here and be counted too, so a total of 1 means the
        // other 31 threads shared one result.
        std::optional<XMPMetadata> loadMetadata(const URL& image, const std::optional<std::string>& text,
                                                const SidecarArgument& sidecar) override {
            while (asked->load() < threads) std::this_thread::yield();
            return CountingManager::loadMetadata(image, text, sidecar);
        }
    };
    // Sized up front, so a thread writes to its own element and the vector does not grow under the
    // others; no lock is needed.
    std::vector<std::optional<std::int64_t>> ratings(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads only because they are joined before the
        // test ends.
        pool.emplace_back([&, i] {
            SlowManager manager(loads);  // one manager per reader, as callers do
            manager.asked = &asked;
            // Counted before the call: a thread that counted itself on return would leave the
            // first load waiting for ever.
            ++asked;
            ratings[static_cast<std::size_t>(i)] = ratingOf(manager.metadata(dir / "IMG.CR2"));
        });
    }
    for (auto& t : pool) t.join();
    EXPECT_EQ(loads.load(), 1);
    for (const auto& rating : ratings) EXPECT_EQ(rating, 4);
}

TEST(XMPSidecarMemo, LoadsAgainWhenADateTheLocationOrTheEntryChanges) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    const fs::path image = dir / "IMG.CR2";
    test::writeFile(image, "raw");
    test::writeFile(dir / "IMG.xmp", test::sidecarWithRating(1));
    // Dates are set by hand, since two writes in quick succession could otherwise end up with the
    // same one.
    test::setModificationTime(dir / "IMG.xmp", 1'000'000);
    std::atomic<int> loads{0};
    CountingManager manager(loads);
    auto read = [&] { return ratingOf(manager.metadata(image)); };

    EXPECT_EQ(read(), 1);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(loads, 1) << "an unchanged image is served from the memo";

    // Same size, newer date: the memo and the manager's own parse are both renewed.
    test::writeFile(dir / "IMG.xmp", test::sidecarWithRating(2));
    test::setModificationTime(dir / "IMG.xmp", 1'000'001);
    EXPECT_EQ(read(), 2);
    EXPECT_EQ(loads, 2);

    // The sidecar is untouched, so the rating stays 2 while the count goes from 2 to 3.
    test::setModificationTime(image, 2'000'000);
    EXPECT_EQ(read(), 2);
    EXPECT_EQ(loads, 3) << "the image's date changed";

    // The image holds just the text "raw", so without the sidecar there is no rating left to find.
    // Two reads add one load, from 3 to 4.
    fs::remove(dir / "IMG.xmp");
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_EQ(loads, 4) << "the absence is memoized too";

    test::writeFile(dir / "IMG.acr", test::sidecarWithRating(3));
    EXPECT_EQ(read(), 3);
    EXPECT_EQ(loads, 5) << "a sidecar appeared";

    // No file has changed since the last read, so the sixth load can come only from the dropped
    // entry.
    XMPSidecarManager::invalidate(image);
    EXPECT_EQ(read(), 3);
    EXPECT_EQ(loads, 6);

    // Reads with the caller's embedded text neither use nor fill the memo.
    EXPECT_EQ(ratingOf(manager.metadata(image, test::describedPacket("xmp:Label=\"Red\""))), 3);
    // The two calls add one load between them, from 6 to 7: the read with text loads for itself,
    // and this one still finds the earlier entry.
    EXPECT_EQ(read(), 3);
    EXPECT_EQ(loads, 7);
}

TEST(XMPSidecarMemo, IsEmptiedPastFiveThousandEntries) {
    test::SidecarTestScope scope;
    test::TempDir dir;  // the images need not exist: their absence is memoized
    std::atomic<int> loads{0};
    CountingManager manager(loads);
    // The bound is inclusive, so 5001 names are read, 0 to 5000. Reading 0.jpg twice afterwards
    // adds a single load: its entry was gone, and is then memoized anew.
    for (int i = 0; i <= 5000; ++i) manager.metadata(dir / (std::to_string(i) + ".jpg"));
    EXPECT_EQ(loads, 5001);
    manager.metadata(dir / "0.jpg");
    manager.metadata(dir / "0.jpg");
    EXPECT_EQ(loads, 5002);
}

// A long-lived manager must not hand out a parse older than the file, whether the rewrite
// kept the date (but not the size) or the size (but not the date).
TEST(XMPSidecarMemo, AManagersOwnParsesFollowTheFile) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    const fs::path sidecar = dir / "IMG.xmp";
    XMPSidecarManager manager;
    test::writeFile(sidecar, test::sidecarWithRating(1));
    test::setModificationTime(sidecar, 1'000'000);
    EXPECT_EQ(ratingOf(manager.readSidecar(sidecar)), 1);

    // 22 is one character longer than 1 and the date is put back, so the size alone tells the two
    // files apart. The next rewrite, 33, has the same length and differs in its date.
    test::writeFile(sidecar, test::sidecarWithRating(22));
    test::setModificationTime(sidecar, 1'000'000);
    EXPECT_EQ(ratingOf(manager.readSidecar(sidecar)), 22);

    test::writeFile(sidecar, test::sidecarWithRating(33));
    test::setModificationTime(sidecar, 1'000'001);
    EXPECT_EQ(ratingOf(manager.readSidecar(sidecar)), 33);
    EXPECT_EQ(manager.readSidecar(sidecar)->source, XMPSource::sidecar);
}

TEST(XMPSidecarMemo, CombinesTheSidecarWithTheEmbeddedPacket) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    const fs::path image = dir / "IMG.jpg";
    test::writeFile(image, "jpeg");
    const std::string embedded = test::describedPacket(
        "xmp:Rating=\"5\" tiff:Orientation=\"6\" crs:Exposure2012=\"1.0\" photoshop:Credit=\"Agency\" vt:AssetID=\"A1\"",
        "<dc:rights>Embedded</dc:rights>");
    XMPSidecarManager manager;

    // Embedded only: its orientation is never reported.
    auto only = manager.loadMetadata(image, embedded);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->source, XMPSource::embedded);
    EXPECT_EQ(only->tiffOrientation, std::nullopt);
    EXPECT_EQ(ratingOf(only), 5);

    // With an .acr sidecar whose basic block has no rating.
    test::writeFile(dir / "IMG.acr",
                    test::describedPacket("xmp:Label=\"Red\" tiff:Orientation=\"8\" crs:Exposure2012=\"-1.0\""));
    // The sidecar wins where both have a value: orientation 8 over 6, exposure -1.0 over 1.0.
    // Credit, rights and asset identifier are missing from it and come from the embedded packet.
    auto both = manager.loadMetadata(image, embedded);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->source, XMPSource::sidecar);
    EXPECT_EQ(ratingOf(both), std::nullopt) << "the basic block is replaced as a whole";
    EXPECT_EQ(both->basic->label, "Red");
    EXPECT_EQ(both->tiffOrientation, 8);
    ASSERT_TRUE(both->cameraRawSettings);
    EXPECT_EQ(both->cameraRawSettings->exposure2012, -1.0);
    EXPECT_EQ(both->photoshop->credit, "Agency");
    EXPECT_EQ(both->dublinCore->rights, "Embedded");
    EXPECT_EQ(both->vtAssetID, "A1");
}

// The packet stored in a real file reaches the memoized read.
TEST(XMPSidecarMemo, ReadsTheEmbeddedPacketOfTheImageFile) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    fs::copy_file(test::fixturesDir() / "exiv2-0.27.6/Stonehenge.heic", dir / "Stonehenge.heic");
    XMPSidecarManager manager;
    auto xmp = manager.metadata(dir / "Stonehenge.heic");
    ASSERT_TRUE(xmp);
    EXPECT_EQ(xmp->source, XMPSource::embedded);
    // Zero is a rating that was read, as distinct from nullopt for none.
    EXPECT_EQ(ratingOf(xmp), 0);
    EXPECT_NE(xmp->rawXML->find("Classic View"), std::string::npos);
}

}  // namespace
}  // namespace vt
