// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Serialization/XMPSerializer.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Checks that XMPWriter puts metadata into a sidecar beside an image or into the image file
// itself, and that a file it refuses to change keeps its bytes. Each test works in a temporary
// folder, writes through XMPWriter's static functions and reads the result back as raw text,
// through XMPSidecarManager or through EmbeddedXMPReader. Where the announcement of a write
// matters, a HookRecorder is set up before the writes it should see. The models carry little more
// than a rating, so a changed number tells which write produced a file.
XMPMetadata ratedModel(std::int64_t rating) {
    XMPMetadata xmp;
    xmp.basic.emplace();
    xmp.basic->rating = rating;
    return xmp;
}

// Records the calls of the sidecar-written hook.
struct HookRecorder {
    // One entry per call in call order, so repeated writes for one image show up as repeated
    // paths.
    std::vector<fs::path> written;
    HookRecorder() {
        // The hook captures this, so the recorder must stay alive and at the same address while a
        // write can still call it.
        XMPSidecarRedirect::setSidecarWritten([this](const fs::path& image) { written.push_back(image); });
    }
};

// Takes the sidecar through three starting states: missing, nothing but whitespace, and a packet
// with content. The first two must give exactly the serializer's output, and the third a merge.
TEST(XMPWriter, WritesAFreshPacketOrMergesIntoTheExistingSidecar) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    const fs::path image = dir / "IMG.CR2";
    test::writeFile(image, "raw");
    HookRecorder hook;

    ASSERT_TRUE(XMPWriter::writeSidecar(ratedModel(3), image));
    EXPECT_EQ(test::readFile(dir / "IMG.xmp"), XMPSerializer::serialize(ratedModel(3)));

    // Whitespace alone holds nothing to keep, so the file is replaced by a fresh packet, not
    // refused as unmergeable.
    test::writeFile(dir / "IMG.xmp", " \n\t\n");
    ASSERT_TRUE(XMPWriter::writeSidecar(ratedModel(4), image));
    EXPECT_EQ(test::readFile(dir / "IMG.xmp"), XMPSerializer::serialize(ratedModel(4)));

    // Another tool's property survives a merge.
    test::writeFile(dir / "IMG.xmp", test::describedPacket("xmp:Rating=\"1\" photoshop:Credit='Agency'"));
    ASSERT_TRUE(XMPWriter::writeSidecar(ratedModel(5), image));
    const std::string merged = test::readFile(dir / "IMG.xmp");
    // The rating goes from 1 to 5, while the Credit property keeps even its single quotes: the
    // merge edits the existing text and does not serialize the packet anew.
    EXPECT_NE(merged.find("xmp:Rating=\"5\""), std::string::npos);
    EXPECT_NE(merged.find("photoshop:Credit='Agency'"), std::string::npos);
    // The hook gets the path of the image, not of the sidecar, once for each of the three writes.
    EXPECT_EQ(hook.written, (std::vector<fs::path>{image, image, image}));
}

TEST(XMPWriter, LeavesSidecarsItCannotReadOrMergeAsTheyAre) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    const fs::path image = dir / "IMG.CR2";
    // In the first text the byte E9 is followed by '<', which is not valid UTF-8, so the file
    // cannot be read as text. The second is plain ASCII and fails later, on its structure: its
    // rdf:RDF element is empty and self-closed.
    struct Case {
        const char* contents;
        const char* expectedText;
    } cases[] = {
        {"<x:xmpmeta>caf\xE9</x:xmpmeta>",
         "The sidecar IMG.xmp exists but cannot be read: it is not replaced, so that nothing it holds is lost."},
        {"<x:xmpmeta><rdf:RDF/></x:xmpmeta>",
         "The sidecar IMG.xmp has a structure that cannot be changed without rewriting it: it is left as it is."},
    };
    // The order of the cases matters: the last one stays on disk, and the orientation write after
    // the loop needs that unmergeable file.
    for (const Case& c : cases) {
        test::writeFile(dir / "IMG.xmp", c.contents);
        const XMPWriteStatus status = XMPWriter::writeSidecar(ratedModel(2), image);
        ASSERT_FALSE(status);
        ASSERT_TRUE(status.error().writeError());
        EXPECT_EQ(status.error().writeError()->sidecarURL, dir / "IMG.xmp");
        EXPECT_EQ(status.error().description(), c.expectedText);
        // Comparing the whole contents shows that a refusal comes before anything is written.
        EXPECT_EQ(test::readFile(dir / "IMG.xmp"), c.contents);
    }
    // The same unmergeable file makes the orientation write fail with its own text.
    const XMPWriteStatus orientation = XMPWriter::writeOrientation(6, false, image);
    ASSERT_FALSE(orientation);
    EXPECT_EQ(orientation.error().description(), "The XMP metadata could not be written.");
    EXPECT_EQ(XMPWriteError::invalidMetadata().description(), "The XMP metadata is not valid.");
}

// A failed write still drops the memo entry and calls the hook: the caller may have changed
// something on the way.
TEST(XMPWriter, AFailedWriteStillInvalidatesAndAnnounces) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    const fs::path image = dir / "gone" / "IMG.jpg";  // its folder does not exist
    std::atomic<int> loads{0};
    test::CountingManager manager(loads);
    // This first load fills the memo. The read at the end reaches the loader again only if the
    // failed write dropped the entry, which gives one load before and one after: 2.
    manager.metadata(image);
    HookRecorder hook;
    const XMPWriteStatus status = XMPWriter::writeSidecar(ratedModel(1), image);
    ASSERT_FALSE(status);
    // A missing folder is reported as a file system error, not as the write error that a refused
    // merge gives.
    ASSERT_TRUE(status.error().fileSystemError());
    EXPECT_EQ(hook.written, std::vector<fs::path>{image});
    manager.metadata(image);
    EXPECT_EQ(loads, 2);
}

// Follows one sidecar through clear, create, merge and clear, so each step starts from what the
// step before left on disk. The image itself is not created: its path is enough.
TEST(XMPWriter, WritesOrientationAlone) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    const fs::path image = dir / "IMG.CR2";

    // With true as the second argument the tag is cleared and the number is not written. Having
    // nothing to clear still counts as success.
    ASSERT_TRUE(XMPWriter::writeOrientation(6, true, image));
    EXPECT_FALSE(fs::exists(dir / "IMG.xmp")) << "clearing without a sidecar writes nothing";

    ASSERT_TRUE(XMPWriter::writeOrientation(6, false, image));
    const XMPPropertyText only{"tiff:Orientation", "6"};
    EXPECT_EQ(test::readFile(dir / "IMG.xmp"), XMPSerializer::documentText({&only, 1}));

    // This model has a rating but no orientation. The orientation write after it must add 8 and
    // leave the rating at 2.
    ASSERT_TRUE(XMPWriter::writeSidecar(ratedModel(2), image));
    ASSERT_TRUE(XMPWriter::writeOrientation(8, false, image));
    XMPSidecarManager manager;
    auto xmp = manager.metadata(image);
    ASSERT_TRUE(xmp);
    EXPECT_EQ(xmp->tiffOrientation, 8);
    EXPECT_EQ(xmp->basic->rating, 2);

    ASSERT_TRUE(XMPWriter::writeOrientation(0, true, image));
    // The same manager returned 8 just before, so an empty value also shows that the write made it
    // load the file again.
    EXPECT_EQ(manager.metadata(image)->tiffOrientation, std::nullopt);
    EXPECT_EQ(test::readFile(dir / "IMG.xmp").find("tiff:Orientation"), std::string::npos);
}

TEST(XMPWriter, WritesWholeTextsUnchanged) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    const fs::path image = dir / "IMG.JPG";
    // A raw file with the same stem lies beside the JPEG. The JPEG's sidecar then keeps the full
    // file name, IMG.JPG.xmp, and IMG.xmp stays free for the raw file.
    test::writeFile(dir / "IMG.NEF", "raw");
    // The single quotes and the CRLF would change if the text were parsed and serialized on its
    // way to the disk.
    const std::string text = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\r\n</x:xmpmeta>";
    HookRecorder hook;
    ASSERT_TRUE(XMPWriter::writeSidecarText(text, image));
    EXPECT_EQ(test::readFile(dir / "IMG.JPG.xmp"), text);
    // An explicit target overrides the derived sidecar name, but the hook still gets the image.
    // The text need not be XML.
    ASSERT_TRUE(XMPWriter::writeSidecarText("other", dir / "elsewhere.xmp", image));
    EXPECT_EQ(test::readFile(dir / "elsewhere.xmp"), "other");
    EXPECT_EQ(hook.written, (std::vector<fs::path>{image, image}));
}

TEST(XMPWriter, EmbedsThePacketIntoTheImageFile) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    // The tests write into copies, because embedding changes the image file itself and the
    // fixtures must stay as they are.
    fs::copy_file(test::fixturesDir() / "exempi-2.6.3/BlueSquare.jpg", dir / "Blue.jpg");
    fs::copy_file(test::fixturesDir() / "exempi-2.6.3/BlueSquare.webp", dir / "Blue.webp");

    ASSERT_TRUE(XMPWriter::writeEmbedded(ratedModel(4), dir / "Blue.jpg"));
    EXPECT_EQ(platform::EmbeddedXMPReader::read(dir / "Blue.jpg"), XMPSerializer::serialize(ratedModel(4)));
    XMPSidecarManager manager;
    // The folder holds no sidecar, so the rating of 4 can only come from the packet inside the
    // JPEG.
    EXPECT_EQ(manager.metadata(dir / "Blue.jpg")->basic->rating, 4);

    const XMPWriteStatus webp = XMPWriter::writeEmbedded(ratedModel(4), dir / "Blue.webp");
    ASSERT_FALSE(webp);
    EXPECT_EQ(webp.error().writeError()->kind, XMPWriteError::Case::failedToWrite);
    // The refused WebP file is compared with its fixture byte by byte, which would reveal a
    // partial write.
    EXPECT_EQ(test::readFile(dir / "Blue.webp"), test::readFile(test::fixturesDir() / "exempi-2.6.3/BlueSquare.webp"));
    // No temporary file is left beside the images.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2);
}

}  // namespace
}  // namespace vt
