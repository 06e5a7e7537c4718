// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 12;

// Runs the edits at the same moment, one thread each.
void runTogether(const std::vector<std::function<void()>>& edits) {
    std::barrier start(static_cast<std::ptrdiff_t>(edits.size()));
    std::vector<std::thread> threads;
    for (const auto& edit : edits) {
        threads.emplace_back([&start, &edit] {
            start.arrive_and_wait();
            edit();
        });
    }
    for (auto& t : threads) t.join();
}

// Writes of different parts of one sidecar do not delete each other's properties, so only a
// lost read-merge-write can lose one of them.
TEST(XMPWriterConcurrency, WritesOfOneSidecarAreSerialised) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path image = dir / ("IMG" + std::to_string(round) + ".CR2");
        test::writeFile(image, "raw");
        XMPMetadata rating;
        rating.basic.emplace().rating = 4;
        XMPMetadata develop;
        develop.cameraRawSettings.emplace().exposure2012 = 0.5;
        runTogether({
            [&] { ASSERT_TRUE(XMPWriter::writeSidecar(rating, image)); },
            [&] { ASSERT_TRUE(XMPWriter::writeSidecar(develop, image)); },
            [&] { ASSERT_TRUE(XMPWriter::writeOrientation(6, false, image)); },
        });
        XMPSidecarManager manager;
        const auto xmp = manager.metadata(image);
        ASSERT_TRUE(xmp && xmp->basic && xmp->cameraRawSettings) << "round " << round;
        EXPECT_EQ(xmp->basic->rating, 4) << "round " << round;
        EXPECT_EQ(xmp->cameraRawSettings->exposure2012, 0.5) << "round " << round;
        EXPECT_EQ(xmp->tiffOrientation, 6) << "round " << round;
    }
}

// A rating and a label set at once, each by reading the image's XMP through a shared manager,
// changing one field and writing the whole basic block back under the sidecar's edit lock.
TEST(XMPWriterConcurrency, ConcurrentRatingAndLabelEditsBothSurvive) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    XMPSidecarManager manager;
    auto edit = [&manager](const fs::path& image, const std::function<void(BasicXMPMetadata&)>& change) {
        const auto lock = XMPWriter::lockSidecar(image);
        XMPMetadata xmp = manager.metadata(image).value_or(XMPMetadata{});
        change(xmp.basic ? *xmp.basic : xmp.basic.emplace());
        ASSERT_TRUE(XMPWriter::writeSidecar(xmp, image));
    };
    for (int round = 0; round < kRounds; ++round) {
        const fs::path image = dir / ("IMG" + std::to_string(round) + ".CR2");
        test::writeFile(image, "raw");
        test::writeFile(dir / ("IMG" + std::to_string(round) + ".xmp"), test::sidecarWithRating(1));
        manager.metadata(image);  // the manager holds a parse of the old file
        runTogether({
            [&] { edit(image, [](BasicXMPMetadata& basic) { basic.rating = 5; }); },
            [&] { edit(image, [](BasicXMPMetadata& basic) { basic.label = "Red"; }); },
        });
        const auto xmp = XMPSidecarManager().metadata(image);
        ASSERT_TRUE(xmp && xmp->basic) << "round " << round;
        EXPECT_EQ(xmp->basic->rating, 5) << "round " << round;
        EXPECT_EQ(xmp->basic->label, "Red") << "round " << round;
    }
}

}  // namespace
}  // namespace vt
