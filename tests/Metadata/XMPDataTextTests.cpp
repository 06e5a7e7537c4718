// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Inspector/XMPDataText.h"

#include "Metadata/ExifTestSupport.h"
#include "Metadata/SidecarTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNothing =
    "=== No XMP Metadata Found ===\n\nThis image does not have XMP sidecar file or embedded XMP metadata.";

class XMPDataTextTests : public ::testing::Test {
protected:
    // Works on a copy under the same file name, so that sidecars can be put next to it without
    // touching the fixtures. copy_file throws when the fixture is missing or the target exists,
    // which fails the test.
    fs::path copyFixture(const char* relative) {
        const fs::path target = dir_ / fs::path(relative).filename();
        fs::copy_file(test::fixturesDir() / relative, target);
        return target;
    }

    test::SidecarTestScope scope_;
    test::TempDir dir_;
};

TEST_F(XMPDataTextTests, TheSidecarWinsOverEmbeddedXMP) {
    const fs::path image = copyFixture("exempi-2.6.3/BlueSquare.jpg");
    const fs::path sidecar = dir_ / "BlueSquare.xmp";
    // The two escaped bytes are é in UTF-8; the comparison below needs them to come through
    // unchanged.
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">caf\xC3\xA9</x:xmpmeta>\n";
    test::writeFile(sidecar, packet);
    EXPECT_EQ(xmpDataText(image), "=== XMP Sidecar File: BlueSquare.xmp ===\n\n" + packet);
    EXPECT_TRUE(hasXMPDataToShow(image));
}

TEST_F(XMPDataTextTests, AnUnreadableSidecarShowsTheReason) {
    const fs::path image = dir_ / "photo.jpg";
    test::writePlainJPEG(image);

    // The bytes FF and FE never occur in UTF-8.
    test::writeFile(dir_ / "photo.xmp", "<x:xmpmeta>\xff\xfe</x:xmpmeta>");
    const std::string notUTF8 = xmpDataText(image);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(notUTF8.rfind("Error reading sidecar XMP file: ", 0), 0u) << notUTF8;
    EXPECT_NE(notUTF8.find("photo.xmp"), std::string::npos);
    EXPECT_NE(notUTF8.find("UTF-8"), std::string::npos);

    const fs::path other = dir_ / "other.jpg";
    test::writePlainJPEG(other);
    // A folder under the sidecar's name exists but cannot be read as a file, and that is reported
    // instead of the notice that there is no XMP.
    fs::create_directory(dir_ / "other.xmp");
    const std::string folder = xmpDataText(other);
    EXPECT_EQ(folder.rfind("Error reading sidecar XMP file: ", 0), 0u) << folder;
    // An error message is something to show too.
    EXPECT_TRUE(hasXMPDataToShow(image));
}

TEST_F(XMPDataTextTests, WithoutSidecarTheEmbeddedPacketOrANotice) {
    const fs::path embedded = copyFixture("exempi-2.6.3/BlueSquare.png");
    const std::string text = xmpDataText(embedded);
    EXPECT_EQ(text.rfind("=== Embedded XMP Metadata ===\n\n", 0), 0u);
    EXPECT_NE(text.find("<x:xmpmeta"), std::string::npos);
    // The heading with its two newlines is 31 characters long; what follows must be the bare
    // packet.
    EXPECT_EQ(embeddedXMPText(embedded), text.substr(31));

    // EXIF but no XMP: the window opens and tells there is none.
    const fs::path exifOnly = copyFixture("piexif-1.1.3/r_canon.jpg");
    EXPECT_EQ(xmpDataText(exifOnly), kNothing);
    EXPECT_TRUE(hasXMPDataToShow(exifOnly));

    const fs::path bare = dir_ / "bare.jpg";
    test::writePlainJPEG(bare);
    EXPECT_EQ(xmpDataText(bare), kNothing);
    EXPECT_FALSE(hasXMPDataToShow(bare));
    // A file that does not exist counts as having nothing to show, without an exception.
    EXPECT_FALSE(hasXMPDataToShow(dir_ / "missing.jpg"));
}

}  // namespace
}  // namespace vt
