// SPDX-License-Identifier: GPL-3.0-or-later
// The page as a real browser draws it: headless Chromium takes a screenshot of a published
// gallery, and the thumbnails must be there, in their colours, in sortOrder.
#include "BackendServers.h"
#include "ChildProcess.h"
#include "GalleryServerProcess.h"

#include "Platform/Image/ImageSource.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vt::gallery::test {
namespace {

namespace fs = std::filesystem;

enum class Swatch { other, red, green, blue };

Swatch classify(const std::uint8_t* p) {
    const int r = p[0], g = p[1], b = p[2];
    if (r > 200 && g < 60 && b < 60) return Swatch::red;
    if (g > 150 && r < 60 && b < 60) return Swatch::green;
    if (b > 200 && r < 60 && g < 60) return Swatch::blue;
    return Swatch::other;
}

// The solid runs of at least `minimum` pixels along one row, left to right.
std::vector<Swatch> runsOf(const platform::Picture& picture, int y, int minimum) {
    std::vector<Swatch> runs;
    const std::uint8_t* row = picture.row(y);
    const int step = picture.channels();
    Swatch current = Swatch::other;
    int length = 0;
    auto close = [&] {
        if (current != Swatch::other && length >= minimum) runs.push_back(current);
    };
    for (int x = 0; x < picture.width(); ++x) {
        Swatch s = classify(row + x * step);
        if (s == current) {
            ++length;
            continue;
        }
        close();
        current = s;
        length = 1;
    }
    close();
    return runs;
}

TEST(GalleryPageScreenshot, ChromiumShowsTheThreeThumbnailsInSortOrder) {
    ASSERT_TRUE(fs::exists(VT_CHROMIUM)) << "Chromium is not installed at " << VT_CHROMIUM << " (scripts/install-deps installs it)";
    cloud::test::EmbeddedServer store;
    auto alice = store.open("alice", cloud::Environment::production);
    ASSERT_TRUE(alice);
    vt::test::TempDir work;
    // Saved blue, red, green; sortOrder puts red first.
    auto gallery = publishGallery(*alice, work.path(), "Colours",
                                  {{"blue.jpg", {0, 0, 255}, 2}, {"red.jpg", {255, 0, 0}, 0}, {"green.jpg", {0, 200, 0}, 1}});
    ASSERT_TRUE(gallery);
    GalleryServerProcess server(work.path() / "server-home", R"({"accountFolder": ")" + store.root().string() + R"("})");
    ASSERT_NE(server.port(), 0);

    const fs::path screenshot = work.path() / "gallery.png";
    const fs::path profile = work.path() / "chromium-profile";
    fs::create_directories(profile);
    // A browser that talks to nothing but the page, with a profile of its own. The virtual
    // time budget lets the lazily loaded thumbnails arrive before the picture is taken.
    cloud::test::ChildProcess chromium(
        {VT_CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--no-first-run", "--user-data-dir=" + profile.string(), "--hide-scrollbars", "--window-size=1200,800",
         "--virtual-time-budget=5000", "--screenshot=" + screenshot.string(), server.address() + "/gallery/?g=" + gallery->name},
        {{"HOME", (work.path() / "chromium-home").string()}});
    ASSERT_TRUE(chromium.started());
    EXPECT_EQ(chromium.wait(), 0);
    ASSERT_TRUE(fs::exists(screenshot));

    auto source = platform::ImageSource::open(screenshot);
    ASSERT_TRUE(source);
    auto picture = source->decode();
    ASSERT_TRUE(picture);
    // The first row that crosses all three thumbnails shows them left to right in sortOrder.
    std::vector<Swatch> seen;
    for (int y = 0; y < picture->height() && seen.size() < 3; y += 2) seen = runsOf(*picture, y, 200);
    EXPECT_EQ(seen, (std::vector<Swatch>{Swatch::red, Swatch::green, Swatch::blue}));
}

}  // namespace
}  // namespace vt::gallery::test
