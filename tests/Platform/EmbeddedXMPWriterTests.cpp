// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPWriter.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/ImageTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vt::platform {
namespace {

namespace fs = std::filesystem;
using test::fixturesDir;

// Checks that a packet can be written into a copy of a JPEG, PNG or TIFF without disturbing the
// image, and that other input is refused with a specific error code. Each copy is read back
// through EmbeddedXMPReader, then compared with its source by orientation and decoded pixels, and
// for JPEG also by raw scan bytes. This is the packet written in those tests.
const std::string kWriterPacket = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";

// The JPEG's bytes from the start of the scan on: the image data the writer must not touch.
std::string jpegScan(const std::string& bytes) {
    // Skips the two-byte start-of-image marker, which has no length field.
    std::size_t pos = 2;
    // Each segment is a two-byte marker and a big-endian length that counts itself but not the
    // marker: length bytes 00 10 mean 16, so pos moves by 18. The casts matter where char is
    // signed, as 0xDA would otherwise never match.
    while (pos + 4 <= bytes.size() && static_cast<unsigned char>(bytes[pos + 1]) != 0xDA)
        pos += 2 + ((static_cast<unsigned char>(bytes[pos + 2]) << 8) | static_cast<unsigned char>(bytes[pos + 3]));
    return bytes.substr(pos);
}

// A packet already in the file is replaced (not duplicated), everything else is kept: the
// scan data byte for byte, EXIF and the other segments or chunks, and the pixels.
TEST(EmbeddedXMPWriter, ReplacesThePacketAndKeepsTheImage) {
    test::TempDir dir;
    test::writeFile(dir / "fresh.png", *ImageDestination::encode(test::makeTestPicture(8, 6), ImageFormat::png));
    EncodeOptions withOrientation;
    // Orientation 6 instead of the plain 1 makes the later orientation comparison meaningful for
    // this file.
    withOrientation.orientation = 6;
    test::writeFile(dir / "fresh.jpg",
                    *ImageDestination::encode(test::makeTestPicture(8, 6), ImageFormat::jpeg, withOrientation));
    for (const fs::path& source : {fixturesDir() / "exempi-2.6.3/BlueSquare.jpg", fixturesDir() / "exempi-2.6.3/BlueSquare.png",
                                   fixturesDir() / "exempi-2.6.3/BlueSquare.tif", dir / "fresh.png", dir / "fresh.jpg"}) {
        SCOPED_TRACE(source.string());
        // Sources with the same extension share one copy path, so writeCopy must also replace a
        // file left by an earlier round.
        const fs::path copy = dir / ("copy" + source.extension().string());
        ASSERT_TRUE(EmbeddedXMPWriter::writeCopy(source, copy, kWriterPacket));
        EXPECT_EQ(EmbeddedXMPReader::read(copy), kWriterPacket);

        const std::string before = test::readFile(source);
        const std::string after = test::readFile(copy);
        if (source.extension() != ".tif") {  // there the old directory's data stays, unreferenced
            // Searching again from one past the first match finds any second packet.
            const std::size_t first = after.find("<x:xmpmeta");
            EXPECT_EQ(after.find("<x:xmpmeta", first + 1), std::string::npos) << "old packet left behind";
        }
        auto original = ImageSource::open(source);
        auto rewritten = ImageSource::open(copy);
        ASSERT_TRUE(original && rewritten);
        EXPECT_EQ(rewritten->properties().orientation, original->properties().orientation);
        // Exactly zero, even for JPEG: the compressed image data is carried over, not decoded and
        // encoded again.
        EXPECT_EQ(test::meanAbsDiff(*original->decode(), *rewritten->decode()), 0.0);
        if (source.extension() == ".jpg") {
            EXPECT_EQ(jpegScan(after), jpegScan(before));
        }
    }
}

TEST(EmbeddedXMPWriter, RefusesOtherKindsOfFile) {
    test::TempDir dir;
    // CR2 is itself built on TIFF, so this case shows that a TIFF structure alone isn't enough to
    // be accepted.
    for (const fs::path& source : {fixturesDir() / "exempi-2.6.3/BlueSquare.webp", fixturesDir() / "exiftool-12.57/CanonRaw.cr2",
                                   fixturesDir() / "exiv2-0.27.6/Stonehenge.heic"}) {
        SCOPED_TRACE(source.string());
        const Status status = EmbeddedXMPWriter::writeCopy(source, dir / "copy", kWriterPacket);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().code, EILSEQ);
    }
    // The source is one the writer accepts above, so only the size can be at fault: 70000 bytes
    // don't fit a JPEG segment, whose 16-bit length stops at 65535.
    const Status tooLarge = EmbeddedXMPWriter::writeCopy(fixturesDir() / "exempi-2.6.3/BlueSquare.jpg", dir / "big.jpg",
                                                         std::string(70000, ' '));
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().code, EFBIG);
}

}  // namespace
}  // namespace vt::platform
