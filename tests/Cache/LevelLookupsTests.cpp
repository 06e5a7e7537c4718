// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Metadata/Model/XMPMetadata.h"

#include "CacheTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::referenceDate;
using test::setModificationDate;
using test::writeFile;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Exercises how the cache settles on a develop state for an image and which rendered levels it
// then reports, decodes or lists. Each test starts from its own temporary folder, a hand-set clock
// and one source file with a fixed modification date. Most tests render levels through the shared
// helper, then change the state or the files and look again. The callbacks they install capture
// local variables by reference, so assigning to such a variable changes what the next lookup sees.
class LevelLookupsTest : public testing::Test {
protected:
    LevelLookupsTest() {
        writeFile(image, "raw bytes");
        setModificationDate(image, referenceDate(7e8));
    }

    // Sets the clock first, since the entry's creation date comes from it, and takes the source
    // stamp before writing any level. The levels hold the text "heic", enough for lookups by path
    // but not for decoding. A failed ASSERT_TRUE leaves only this helper; the calling test runs
    // on.
    void render(const XMPTransformState& state, std::vector<Resolution> levels, double seconds) {
        clock.clock().setNow(referenceDate(seconds));
        const auto stamp = cache.stampSource(image);
        for (Resolution level : levels) writeFile(cache.levelURL(image, level, state), "heic");
        ASSERT_TRUE(cache.writeVariantMetadata(image, state, levels, stamp));
    }

    // Declaration order matters: the cache and the image path are built from dir, so dir must come
    // before them, and it is destroyed after them.
    test::TempDir dir;
    test::ManualClockScope clock;
    MultiResolutionCache cache{dir / "Caches"};
    const fs::path image = dir / "Shoot" / "DSC_0042.NEF";
};

TEST_F(LevelLookupsTest, CurrentDevelopStateComesFromTheProviderElseTheXMP) {
    // No XMP: the neutral state, whose levels carry no suffix.
    EXPECT_EQ(cache.xmpTransform(image), XMPTransformState());
    EXPECT_EQ(cache.levelURL(image, Resolution::tiny, cache.xmpTransform(image)).filename(), "256.heic");

    int sidecarReads = 0;
    cache.sidecarMetadata = [&](const fs::path& url) -> std::optional<XMPMetadata> {
        // Counts every request, including those for other files that return nothing.
        ++sidecarReads;
        if (url != image) return std::nullopt;
        XMPMetadata metadata;
        metadata.source = XMPSource::sidecar;
        metadata.tiffOrientation = 8;
        metadata.cameraRawSettings.emplace();
        // 0.5 is exact in binary, so the comparison with 0.5f below needs no tolerance.
        metadata.cameraRawSettings->exposure2012 = 0.5;
        return metadata;
    };
    CaptureStdout();
    const XMPTransformState fromSidecar = cache.xmpTransform(image);
    EXPECT_EQ(GetCapturedStdout(), "📋 XMP found for DSC_0042.NEF - Source: sidecar\n");
    XMPTransformState expected(CameraRawSettings{}, 8);
    expected.exposure = 0.5f;
    EXPECT_EQ(fromSidecar, expected);
    EXPECT_EQ(cache.xmpTransform(dir / "other.jpg"), XMPTransformState());

    // The offline shadow answers for its images without any sidecar read.
    XMPTransformState shadowed;
    shadowed.tint = 4;
    cache.xmpTransformProvider = [&](const fs::path& url) -> std::optional<XMPTransformState> {
        if (url == image) return shadowed;
        return std::nullopt;
    };
    // The lookups above already raised the count, so it restarts here.
    sidecarReads = 0;
    EXPECT_EQ(cache.xmpTransform(image), shadowed);
    EXPECT_EQ(sidecarReads, 0);
    EXPECT_EQ(cache.xmpTransform(dir / "other.jpg"), XMPTransformState());
    // The provider returned nothing for this file, so the cache went on to ask for the sidecar,
    // once.
    EXPECT_EQ(sidecarReads, 1);
}

TEST_F(LevelLookupsTest, ValidLevelsUnderTheCurrentState) {
    XMPTransformState current;
    cache.xmpTransformProvider = [&](const fs::path&) -> std::optional<XMPTransformState> { return current; };
    render(current, {Resolution::tiny}, 7e8 + 10);
    writeFile(cache.levelURL(image, Resolution::large, current), "heic");  // no metadata stamp

    const auto valid = cache.validCachedLevelURLs(image, {Resolution::large, Resolution::tiny});
    // The large file exists on disk, but no metadata lists it, so only tiny comes back.
    EXPECT_EQ(valid, (std::map<Resolution, fs::path>{{Resolution::tiny, cache.levelURL(image, Resolution::tiny, current)}}));

    // Files written for other develop settings are not the current state's levels.
    current.denoise = true;
    EXPECT_TRUE(cache.validCachedLevelURLs(image, {Resolution::tiny, Resolution::large}).empty());
}

TEST_F(LevelLookupsTest, CachedVariantTransformsNewestFirst) {
    XMPTransformState older, newer;
    older.orientation = 3;
    newer.orientation = 6;
    // Creation times are +10, +30 and +20, so newest first gives neutral, newer, older, which
    // differs from the order of writing.
    render(older, {Resolution::tiny}, 7e8 + 10);
    render(XMPTransformState(), {Resolution::tiny}, 7e8 + 30);
    render(newer, {Resolution::tiny}, 7e8 + 20);
    // Ordered by the entries' own creation dates, whatever the files' dates say.
    setModificationDate(cache.metadataURL(image, older), referenceDate(9e8));

    const fs::path folder = cache.imageFolder(image);
    writeFile(folder / "metadata_xdeadbeef.json", "{not json");
    // This copy and the next hold valid metadata, so only their names can rule them out; accepting
    // either would list newer twice.
    writeFile(folder / "metadata_xfeedface.json.bak", test::readFile(cache.metadataURL(image, newer)));
    writeFile(folder / ".metadata_x00000001.json", test::readFile(cache.metadataURL(image, newer)));

    EXPECT_EQ(cache.cachedVariantTransforms(image), (std::vector<XMPTransformState>{XMPTransformState(), newer, older}));
    EXPECT_TRUE(cache.cachedVariantTransforms(dir / "never.jpg").empty());
}

TEST_F(LevelLookupsTest, CachedImageOnlyForAValidLevel) {
    // A 2 x 1 PNG: decoders go by the content, not the name.
    static const char png[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01"
        "\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x00\x04"
        "\xff\x01\x07\x00\x01\xff\xe2\x23\x9e\x59\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    XMPTransformState current;
    cache.xmpTransformProvider = [&](const fs::path&) -> std::optional<XMPTransformState> { return current; };
    render(current, {Resolution::tiny, Resolution::small}, 7e8 + 10);
    // Replaces the level after its metadata was written, and it still counts as valid. The length
    // is passed because the bytes contain zeros, less one for the literal's terminator.
    writeFile(cache.levelURL(image, Resolution::tiny, current), std::string(png, sizeof png - 1));

    const auto picture = cache.cachedImage(image, Resolution::tiny);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 2);
    EXPECT_EQ(picture->height(), 1);
    EXPECT_FALSE(cache.cachedImage(image, Resolution::small));  // valid, but not a picture
    // Medium was never rendered.
    EXPECT_FALSE(cache.cachedImage(image, Resolution::medium));

    current.grain = 10;  // written for other develop settings
    EXPECT_FALSE(cache.cachedImage(image, Resolution::tiny));
}

}  // namespace
}  // namespace vt
