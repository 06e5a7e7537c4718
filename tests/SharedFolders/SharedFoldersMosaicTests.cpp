// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "SharedFolders/Mosaics/FolderThumbMirror.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>

#include <cstring>
#include <thread>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// A solid RGB picture of the given size and grey level, written as PNG.
fs::path writeMosaic(const fs::path& file, int width, int height, std::uint8_t level) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8()).value();
    // Three bytes per pixel, all set to the same level: 16 by 12 fills 576 bytes. Widening the
    // first factor keeps the product out of int arithmetic.
    std::fill(buffer.data(), buffer.data() + std::size_t(width) * height * 3, level);
    const auto picture = std::move(buffer).freeze(platform::ColorSpace::sRGB());
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(platform::ImageDestination::write(picture, file, platform::ImageFormat::png).ok());
    return file;
}

// A PNG chunk is a big-endian length, a four-letter type, the data and a checksum. The length
// counts the data alone, while the checksum covers type and data, so an empty IEND still carries
// one.
void appendChunk(std::string& png, const char* type, const std::string& data) {
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(data.size()));
    png.append(reinterpret_cast<const char*>(&length), 4);
    const std::string body = std::string(type, 4) + data;
    png += body;
    const std::uint32_t crc = htonl(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    png.append(reinterpret_cast<const char*>(&crc), 4);
}

// A valid one-bit grey PNG of a size no mosaic has: tiny on disk, huge once decoded.
fs::path writeOversizedMosaic(const fs::path& file, std::uint32_t side) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header(13, '\0');
    const std::uint32_t w = htonl(side), h = htonl(side);
    std::memcpy(header.data(), &w, 4);
    std::memcpy(header.data() + 4, &h, 4);
    header[8] = 1;  // bit depth
    header[9] = 0;  // grey
    appendChunk(png, "IHDR", header);
    // Each row starts with a filter byte, followed by one bit per pixel rounded up to whole bytes.
    // A side of 5000 gives 626 bytes a row and 3,130,000 zero bytes in all, which deflate shrinks
    // to very little.
    const std::size_t rowBytes = 1 + (side + 7) / 8;
    std::string raw(rowBytes * side, '\0');
    // The worst-case size goes in as capacity, and compress2 overwrites it with the length really
    // used. Without the later resize the chunk would carry trailing zeros.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    writeFile(file, png);
    return file;
}

// A mirror over a temporary directory whose log lines are collected. The lines are declared before
// the mirror because its callback appends to them, so they outlive the fixture's hold on it.
class SharedFoldersMosaicTests : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<std::string> lines;
    std::shared_ptr<FolderThumbMirror> mirror =
        FolderThumbMirror::make(dir / "FolderThumbMirror", nullptr, [this](const std::string& line) { lines.push_back(line); });
    // Parsed from lower case, while the mirror's file names and log lines use the upper-case form.
    const UUID folder = UUID::parse("7a1c0e52-9b7d-4e0a-8f44-6b1d2c3e4f51").value();
};

// A store replaces the file and drops what was remembered for the folder, be it a miss or an older
// picture. The version rises by one per successful store, and not before the main queue has run.
TEST_F(SharedFoldersMosaicTests, StoreReplaceAndMissFollowTheFileAndVersion) {
    EXPECT_EQ(mirror->fileURL(folder).filename(), "7A1C0E52-9B7D-4E0A-8F44-6B1D2C3E4F51.png");
    EXPECT_FALSE(mirror->image(folder));
    // Remembered as missing: a file appearing behind the mirror's back is not read.
    writeMosaic(mirror->fileURL(folder), 8, 8, 10);
    EXPECT_FALSE(mirror->image(folder));

    mirror->store(folder, writeMosaic(dir / "download1.png", 16, 12, 200));
    EXPECT_EQ(mirror->version.get(), 0);
    platform::MainQueue::drain();
    EXPECT_EQ(mirror->version.get(), 1);
    auto first = mirror->image(folder);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 16);
    EXPECT_EQ(first->row(0)[0], 200);

    // Size and grey level both differ from the first picture, so a stale cached image would show
    // up as width 16.
    mirror->store(folder, writeMosaic(dir / "download2.png", 20, 10, 50));
    platform::MainQueue::drain();
    EXPECT_EQ(mirror->version.get(), 2);
    auto second = mirror->image(folder);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width(), 20);
    EXPECT_EQ(second->row(0)[0], 50);

    // A copy that fails leaves everything as it was.
    mirror->store(folder, dir / "missing.png");
    platform::MainQueue::drain();
    EXPECT_EQ(mirror->version.get(), 2);
    // A single line also shows that the two successful stores logged nothing.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("🤝 Shared: mosaic of 7A1C0E52-9B7D-4E0A-8F44-6B1D2C3E4F51 not put down — ", 0), 0u);
    EXPECT_EQ(mirror->image(folder)->width(), 20);
}

TEST_F(SharedFoldersMosaicTests, PeerMosaicsAreDecodedUnderAPixelCapIntoABoundedCache) {
    // Larger than a mosaic may be on its long side: reduced.
    const UUID wide = UUID::random();
    // Still decoded, at a long side of maxPixelSize instead of 3000.
    mirror->store(wide, writeMosaic(dir / "wide.png", 3000, 100, 90));
    // Declaring more pixels than any mosaic: not decoded at all.
    const UUID hostile = UUID::random();
    // 5000 by 5000 declares 25 million pixels. Storing copies the file; the refusal shows when the
    // image is asked for.
    mirror->store(hostile, writeOversizedMosaic(dir / "hostile.png", 5000));
    platform::MainQueue::drain();
    auto reduced = mirror->image(wide);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->longSide(), FolderThumbMirror::maxPixelSize);
    EXPECT_FALSE(mirror->image(hostile));

    const fs::path tiny = writeMosaic(dir / "tiny.png", 4, 4, 1);
    std::vector<UUID> folders;
    // Ten more folders than the cache holds. One source file serves them all, as a store copies it
    // and leaves it in place.
    for (std::size_t i = 0; i < FolderThumbMirror::maxCachedMosaics + 10; ++i) {
        folders.push_back(UUID::random());
        mirror->store(folders.back(), tiny);
    }
    platform::MainQueue::drain();
    // Reading is what fills the cache, so after this loop it has had to evict to stay at its
    // limit.
    for (const auto& id : folders) ASSERT_TRUE(mirror->image(id));
    EXPECT_EQ(mirror->cachedCount(), FolderThumbMirror::maxCachedMosaics);
    // An evicted mosaic is read again from its file.
    EXPECT_TRUE(mirror->image(folders.front()));
}

}  // namespace
}  // namespace vt::test
