// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/ImageTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace vt::platform {
namespace {

namespace fs = std::filesystem;
using test::fixturesDir;

// Checks that the XMP packet embedded in an image file comes back exactly, or not at all. Some
// inputs are sample files from other tools; the rest are PNG, TIFF and WebP bytes assembled by the
// helpers below, which control byte order, compression, padding and inline storage. Tests write
// those bytes to a temporary directory and pass the path to EmbeddedXMPReader::read, whose result
// is empty when there is no packet. This constant is the packet most hand-built files carry; it is
// 58 bytes long, an even size that matters to the WebP padding case.
const std::string kPacket = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";

// Width is in bytes and at most 4, since v has 32 bits. The highest byte goes first:
// bigEndian(700, 2) gives 02 BC. The shift must be signed, as the loop ends when it drops below
// zero.
std::string bigEndian(std::uint32_t v, int width) {
    std::string out;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
    return out;
}
// Lowest byte first: littleEndian(700, 2) gives BC 02.
std::string littleEndian(std::uint32_t v, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

// The length field counts only the data, while the CRC covers the type and the data, which is why
// those two are joined first.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return bigEndian(static_cast<std::uint32_t>(data.size()), 4) + body + bigEndian(static_cast<std::uint32_t>(crc), 4);
}

// compressBound gives the largest size the output can need. compress then overwrites size with the
// number of bytes written, and the resize cuts off the unused tail.
std::string deflated(const std::string& text) {
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

// A real PNG with an XMP chunk put in after the image data, where the reader must still
// find it.
std::string pngWithXMP(bool compressed) {
    std::string png = *ImageDestination::encode(test::makeSolidPicture(4, 4, 10, 20, 30), ImageFormat::png);
    // Explicit lengths keep the embedded NULs, which would otherwise end each literal. The fields
    // are the 17-character keyword with its NUL, the compression flag and method, the language tag
    // "en" with its NUL, and an empty translated keyword with its NUL; the text follows.
    std::string data = std::string("XML:com.adobe.xmp\0", 18) + std::string(compressed ? "\1\0" : "\0\0", 2) +
                       std::string("en\0\0", 4) + (compressed ? deflated(kPacket) : kPacket);
    // The closing IEND chunk has no data and so takes 12 bytes: 4 each for length, type and CRC.
    png.insert(png.size() - 12, pngChunk("iTXt", data));  // before IEND
    return png;
}

// A minimal TIFF: header and a first directory with one entry, tag 700, plus padding.
std::string tiffWithXMP(bool little, const std::string& packet) {
    // Both number writers follow the chosen byte order, so the layout code below serves both kinds
    // of TIFF.
    auto u16 = [&](std::uint32_t v) { return little ? littleEndian(v, 2) : bigEndian(v, 2); };
    auto u32 = [&](std::uint32_t v) { return little ? littleEndian(v, 4) : bigEndian(v, 4); };
    std::string file = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
    file += u32(8);
    // The directory holds one entry: tag 700, type 7 (undefined bytes), and a count that is
    // therefore the packet's size in bytes.
    file += u16(1) + u16(700) + u16(7) + u32(static_cast<std::uint32_t>(packet.size()));
    // Header 8, entry count 2, entry 12 and next-directory offset 4 put the packet at byte 26.
    const std::uint32_t dataOffset = 8 + 2 + 12 + 4;
    // TIFF stores a value of up to four bytes in the entry itself, where an offset would otherwise
    // stand. "<a/>" is exactly four bytes and takes this path.
    std::string value = packet.size() <= 4 ? packet + std::string(4 - packet.size(), '\0') : u32(dataOffset);
    // The zero is the next-directory offset and ends the chain.
    file += value + u32(0);
    if (packet.size() > 4) file += packet;
    return file;
}

std::string webpWithXMP(const std::string& packet) {
    std::string chunks = "VP8X" + littleEndian(10, 4) + std::string(10, '\0');
    chunks += "ICCP" + littleEndian(3, 4) + "abc" + std::string(1, '\0');  // odd size: padded
    chunks += "XMP " + littleEndian(static_cast<std::uint32_t>(packet.size()), 4) + packet;
    // RIFF chunks start on even offsets. The padding byte is left out of the chunk's own size but
    // counted in the RIFF size below.
    if (packet.size() % 2) chunks.push_back('\0');
    // The RIFF size leaves out the first eight bytes, so it is the four bytes of "WEBP" plus the
    // chunks.
    return "RIFF" + littleEndian(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WEBP" + chunks;
}

TEST(EmbeddedXMPReader, ReadsThePacketOfEveryContainerFromOtherToolsFiles) {
    struct Case {
        const char* file;
        const char* expected;
    } cases[] = {
        {"exempi-2.6.3/BlueSquare.jpg", "Blue Square Test File - .jpg"},
        {"exempi-2.6.3/BlueSquare.png", "Blue Square Test File - .psd"},
        {"exempi-2.6.3/BlueSquare.tif", "Blue Square Test File - .tif"},
        {"exempi-2.6.3/BlueSquare.webp", "Blue Square Test File - .jpg"},
        {"exiv2-0.27.6/Stonehenge.heic", "Classic View"},
    };
    // The expected text is whatever the packet says, which need not match the file's extension:
    // the PNG's packet names a .psd.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto packet = EmbeddedXMPReader::read(fixturesDir() / c.file);
        ASSERT_TRUE(packet);
        EXPECT_NE(packet->find(c.expected), std::string::npos);
        // The closing tag shows that the packet wasn't cut short, and the check after it that no
        // NUL padding was left on the end.
        EXPECT_NE(packet->find("</x:xmpmeta>"), std::string::npos);
        EXPECT_NE(packet->back(), '\0');
    }
}

TEST(EmbeddedXMPReader, ReadsPacketsWrittenByHand) {
    test::TempDir dir;
    const std::string shortPacket = "<a/>";
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain.png", pngWithXMP(false), kPacket},
        {"compressed.png", pngWithXMP(true), kPacket},
        {"little.tif", tiffWithXMP(true, kPacket), kPacket},
        {"big.tif", tiffWithXMP(false, kPacket), kPacket},
        {"inline.tif", tiffWithXMP(false, shortPacket), shortPacket},
        {"padded.tif", tiffWithXMP(true, kPacket + std::string(3, '\0')), kPacket},
        {"odd.webp", webpWithXMP(kPacket + "x"), kPacket + "x"},
    };
    // The cases cover both PNG text forms, both TIFF byte orders, a value stored inline, trailing
    // NULs that must be stripped, and a 59-byte WebP packet that needs a padding byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / c.name, c.bytes);
        EXPECT_EQ(EmbeddedXMPReader::read(dir / c.name), c.expected);
    }
}

TEST(EmbeddedXMPReader, GivesNothingForFilesWithoutPacketNeverOneMadeFromExif) {
    test::TempDir dir;
    test::writeFile(dir / "plain.png", *ImageDestination::encode(test::makeSolidPicture(4, 4, 1, 2, 3), ImageFormat::png));
    // A declared size past the limit is refused before anything is read.
    std::string huge = webpWithXMP("");
    // With an empty packet the file ends in the XMP chunk's size field, so replacing the last four
    // bytes changes just the declared size.
    huge.replace(huge.size() - 4, 4, littleEndian(static_cast<std::uint32_t>(kMaxEmbeddedXMPSize + 1), 4));
    test::writeFile(dir / "huge.webp", huge);
    test::writeFile(dir / "text.jpg", "not an image at all");
    // The list ends with a path that doesn't exist and with a directory; both must give an empty
    // result like the images.
    for (const fs::path& file : {fixturesDir() / "gdk-pixbuf-2.42.10/bug725582-testrotate.jpg",
                                 fixturesDir() / "piexif-1.1.3/r_canon.jpg", fixturesDir() / "libheif-1.15.1/example.heic",
                                 dir / "plain.png", dir / "huge.webp", dir / "text.jpg", dir / "missing.jpg", dir.path()}) {
        SCOPED_TRACE(file.string());
        EXPECT_FALSE(EmbeddedXMPReader::read(file));
    }
}

// Every prefix of a real file must be read without a crash (run under the sanitizers), and
// a cut through the packet must not return a piece of it.
TEST(EmbeddedXMPReader, SurvivesTruncatedFiles) {
    test::TempDir dir;
    for (const char* name : {"exempi-2.6.3/BlueSquare.jpg", "exempi-2.6.3/BlueSquare.png", "exempi-2.6.3/BlueSquare.tif",
                             "exempi-2.6.3/BlueSquare.webp", "exiv2-0.27.6/Stonehenge.heic"}) {
        SCOPED_TRACE(name);
        const std::string bytes = test::readFile(fixturesDir() / name);
        const auto whole = EmbeddedXMPReader::read(fixturesDir() / name);
        ASSERT_TRUE(whole);
        const fs::path cut = dir / fs::path(name).filename();
        // Samples at most 97 lengths spread over the file. The added 1 keeps the loop moving for
        // files shorter than 97 bytes.
        for (std::size_t length = 0; length < bytes.size(); length += 1 + bytes.size() / 97) {
            test::writeFile(cut, bytes.substr(0, length));
            const auto packet = EmbeddedXMPReader::read(cut);
            // A cut behind the packet may still yield it, so both outcomes are allowed, but a
            // returned packet has to be the whole one.
            if (packet) {
                EXPECT_EQ(*packet, *whole) << "cut at " << length;
            }
        }
    }
}

}  // namespace
}  // namespace vt::platform
