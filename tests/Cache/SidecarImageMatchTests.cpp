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
    EXPECT_TRUE(imagesForSidecar(std::filesystem::path("/missing folder"), "IMG_0001").empty());
}

using SidecarChangeTest = test::CacheInvalidationFixture;

// What the directory watcher's subscriber makes of a changed sidecar: the photos that read it
// (a stem sidecar goes to the photo its mark names, RAW or not); for one that is gone, or that
// no photo reads, the photos it is named after.
TEST_F(SidecarChangeTest, SidecarFindsThePhotosThatReadIt) {
    struct Case {
        std::vector<std::string> files;
        std::string sidecar;
        std::optional<std::string> mark;  // the sidecar's attributes; none: the sidecar is gone
        std::vector<std::string> images;  // in name order
    };
    const std::string unmarked = "xmp:Rating=\"2\"";
    const std::string forJPEG = "dc:format=\"image/jpeg\"";
    const std::string forTIFF = "dc:format=\"image/tiff\"";
    const std::vector<Case> cases = {
        // A RAW file owns an unmarked stem sidecar; a mark gives it to the photo it names.
        {{"IMG_0001.JPG", "IMG_0001.CR2"}, "IMG_0001.xmp", unmarked, {"IMG_0001.CR2"}},
        {{"IMG_0001.JPG", "IMG_0001.CR2"}, "IMG_0001.xmp", forJPEG, {"IMG_0001.JPG"}},
        {{"IMG_0001.jpg", "IMG_0001.tif"}, "IMG_0001.xmp", forTIFF, {"IMG_0001.tif"}},
        // An unmarked stem sidecar without a RAW file is shown by every photo of the stem.
        {{"IMG_0001.jpg", "IMG_0001.tif"}, "IMG_0001.xmp", unmarked, {"IMG_0001.jpg", "IMG_0001.tif"}},
        {{"IMG_0001.nef", "IMG_0001.arw", "IMG_0001.jpg"}, "IMG_0001.acr", unmarked, {"IMG_0001.arw"}},
        // A copy's sidecar belongs to the original when no photo carries the copy's own name.
        {{"IMG_0001.cr2", "IMG_0001.arw"}, "IMG_0001(2).xmp", unmarked, {"IMG_0001.arw"}},
        {{"IMG_0001(2).jpg", "IMG_0001.cr2"}, "IMG_0001(2).xmp", unmarked, {"IMG_0001(2).jpg"}},
        {{"IMG 7 (1).jpg"}, "IMG 7 (1).xmp", unmarked, {"IMG 7 (1).jpg"}},
        {{"IMG 7.jpg"}, "IMG 7 (1).xmp", unmarked, {"IMG 7.jpg"}},
        // A sidecar under a photo's full name.
        {{"IMG_0001.cr2", "IMG_0001.jpg"}, "IMG_0001.jpg.xmp", unmarked, {"IMG_0001.jpg"}},
        {{"IMG_0001.CR2.jpg"}, "IMG_0001.CR2.xmp", unmarked, {"IMG_0001.CR2.jpg"}},
        {{"IMG_0001.psd.jpg"}, "IMG_0001.psd.xmp", unmarked, {"IMG_0001.psd.jpg"}},
        // Read by none: the photos it is named after, ignoring case.
        {{"IMG_0001.cr2", "IMG_0001.jpg"}, "IMG_0001.CR2.xmp", unmarked, {"IMG_0001.cr2"}},
        {{"img_0003.TIF"}, "IMG_0003.XMP", unmarked, {"img_0003.TIF"}},
        // Gone: every photo it may have belonged to.
        {{"IMG_0001.jpg", "IMG_0001.tif"}, "IMG_0001.xmp", std::nullopt, {"IMG_0001.jpg", "IMG_0001.tif"}},
        {{"IMG_0001.cr2", "IMG_0001.arw"}, "IMG_0001(2).xmp", std::nullopt, {"IMG_0001.arw", "IMG_0001.cr2"}},
        {{"IMG 7.jpg"}, "IMG 7 (1).xmp", std::nullopt, {}},
        {{".IMG_0002.jpg"}, "IMG_0002.xmp", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sidecar + " " + c.mark.value_or("gone"));
        const fs::path folder = dir / ("case" + std::to_string(&c - cases.data()));
        fs::create_directories(folder);
        for (const auto& file : c.files) test::writeFile(folder / file, "x");
        if (c.mark)
            test::writeFile(folder / c.sidecar,
                            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" " +
                                *c.mark + "/></rdf:RDF></x:xmpmeta>");
        const auto lines = test::loggedLines([&] { cache.handleFileChange(folder / c.sidecar); });
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "📁 FileMonitor callback triggered for: " + c.sidecar);
        std::vector<std::string> expected;
        for (const auto& image : c.images) expected.push_back("📋 XMP sidecar changed for image: " + image);
        if (expected.empty())
            expected.push_back("⚠️ XMP sidecar changed but no matching image found: " + fs::path(c.sidecar).stem().string());
        std::vector<std::string> logged;
        for (const auto& line : lines)
            if (line.find("XMP sidecar changed") != std::string::npos) logged.push_back(line);
        EXPECT_EQ(logged, expected);
    }
}

TEST_F(SidecarChangeTest, ChangedImageFileInvalidatesItselfAsNoDevelopChange) {
    const fs::path image = photo("plain.jpg", 300, 200);
    render(image, {Resolution::small});
    test::PostedImages invalidated("CacheInvalidated");
    const auto lines = test::loggedLines([&] {
        cache.handleFileChange(image);
        platform::MainQueue::drain();
    });
    EXPECT_TRUE(test::containsLine(lines, "🌀 [REFRESH] invalidateCache plain.jpg developChange=false from: "));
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
