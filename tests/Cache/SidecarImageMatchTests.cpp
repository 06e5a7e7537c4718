// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Status/CallStackSymbol.h"
#include "Cache/Invalidation/SidecarImageMatch.h"
#include "InvalidationTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

TEST(SidecarImageMatch, CandidateExtensionsInOrder) {
    EXPECT_EQ(sidecarImageExtensions(),
              (std::vector<std::string>{"arw", "cr2", "cr3", "dng", "kdc", "nef", "orf", "pef", "raf", "rw2", "srw",
                                        "raw", "jpg", "jpeg", "png", "tiff", "tif", "bmp", "gif", "heic", "heif", "hif"}));
}

using SidecarChangeTest = test::CacheInvalidationFixture;

// What the directory watcher's subscriber makes of a changed sidecar, for the folder's files.
TEST_F(SidecarChangeTest, SidecarFindsItsImage) {
    struct Case {
        std::vector<std::string> files;
        std::string sidecar;
        std::string logged;  // the image found, or the "no matching image" line
    };
    const std::string found = "📋 XMP sidecar changed for image: ";
    const std::string none = "⚠️ XMP sidecar changed but no matching image found: ";
    const std::vector<Case> cases = {
        // RAW formats first, in sorted order.
        {{"IMG_0001.JPG", "IMG_0001.CR2"}, "IMG_0001.xmp", found + "IMG_0001.CR2"},
        {{"IMG_0001.nef", "IMG_0001.arw", "IMG_0001.jpg"}, "IMG_0001.acr", found + "IMG_0001.arw"},
        // A copy's sidecar belongs to the original when no image carries the copy's own name.
        {{"IMG_0001.cr2", "IMG_0001.arw"}, "IMG_0001(2).xmp", found + "IMG_0001.arw"},
        {{"IMG_0001(2).jpg", "IMG_0001.cr2"}, "IMG_0001(2).xmp", found + "IMG_0001(2).jpg"},
        {{"IMG 7 (1).jpg"}, "IMG 7 (1).xmp", found + "IMG 7 (1).jpg"},
        {{"IMG 7.jpg"}, "IMG 7 (1).xmp", none + "IMG 7 (1)"},
        // A base name with a candidate extension names the image itself, ignoring case.
        {{"IMG_0001.cr2", "IMG_0001.jpg"}, "IMG_0001.CR2.xmp", found + "IMG_0001.cr2"},
        {{"IMG_0001.CR2.jpg"}, "IMG_0001.CR2.xmp", none + "IMG_0001.CR2"},
        // Any other extension is part of the name.
        {{"IMG_0001.psd.jpg", "IMG_0001.psd"}, "IMG_0001.psd.xmp", found + "IMG_0001.psd.jpg"},
        {{"IMG_0001.psd"}, "IMG_0001.psd.xmp", none + "IMG_0001.psd"},
        {{"img_0003.TIF"}, "IMG_0003.XMP", found + "img_0003.TIF"},
        {{".IMG_0002.jpg"}, "IMG_0002.xmp", none + "IMG_0002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sidecar);
        const fs::path folder = dir / ("case" + std::to_string(&c - cases.data()));
        fs::create_directories(folder);
        for (const auto& file : c.files) test::writeFile(folder / file, "x");
        const auto lines = test::loggedLines([&] { cache.handleFileChange(folder / c.sidecar); });
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "📁 FileMonitor callback triggered for: " + c.sidecar);
        EXPECT_EQ(lines[1], c.logged);
    }
    EXPECT_EQ(imageForSidecar(dir / "missing folder", "IMG_0001"), std::nullopt);
}

TEST_F(SidecarChangeTest, ChangedImageFileInvalidatesItselfAsNoDevelopChange) {
    const fs::path image = photo("plain.jpg", 300, 200);
    render(image, {Resolution::small});
    test::PostedImages invalidated("CacheInvalidated");
    const auto lines = test::loggedLines([&] {
        cache.handleFileChange(image);
        platform::MainQueue::drain();
    });
    EXPECT_TRUE(test::containsLine(lines, "🌀 [REFRESH] invalidateCache plain.jpg developChange=false da: "));
    EXPECT_EQ(invalidated.images(), std::vector<std::string>{image.string()});
    EXPECT_FALSE(fs::exists(cache.levelURL(image, Resolution::small, XMPTransformState())));
    EXPECT_TRUE(developNotes.empty());
}

TEST(CallStackSymbol, SymbolOfOneLine) {
    const std::string longSymbol(100, 's');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"3   Vantrel   0x0000000104a3c5e4 $s7Vantrel14GridControllerC7refreshyyF + 120",
         "$s7Vantrel14GridControllerC7refreshyyF"},
        {"1 app 0x10 " + longSymbol + " + 4", std::string(80, 's')},
        // No address piece, or nothing after it: the line's start.
        {"/usr/lib/libvantrel.so(+0x1a2b) [0x7f00aa]", "/usr/lib/libvantrel.so(+0x1a2b) [0x7f00a"},
        {"frame   0xdeadbeef", "frame   0xdeadbeef"},
        {"", ""},
    };
    for (const auto& [line, symbol] : cases) EXPECT_EQ(symbolNameFromCallStackLine(line), symbol) << line;

    // Our own stack's lines carry an address piece followed by a name.
    const auto stack = callStackSymbols();
    ASSERT_FALSE(stack.empty());
    EXPECT_NE(stack[0].find(" 0x"), std::string::npos) << stack[0];
    EXPECT_FALSE(symbolNameFromCallStackLine(stack[0]).empty());
}

}  // namespace
}  // namespace vt
