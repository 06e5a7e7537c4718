// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/DevelopedRender.h"
#include "Cache/MultiResolutionCache.h"
#include "Metadata/Model/XMPMetadata.h"
#include "CacheTestSupport.h"
#include "HeifTestSupport.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Image/Resampler.h"
#include "Platform/ImageTestSupport.h"
#include "Utils/Logging/BufferedLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Runs level generation against real image files in a temporary directory. The cache tests put a
// source on disk, ask for one level or a batch, then reopen what was written and check size,
// orientation, colour and validity. The fixture owns the directory and the cache, while the
// develop engine is a global hook that a test installs for itself and TearDown takes out again.
// Sources are mostly dated an hour back, because a file modified just now may count as still
// arriving. Two plain tests check the orientation table and the scaling without a cache. Since
// levelSize gives {0, 0} for a file that cannot be opened, a missing level shows up as a size
// mismatch.
std::pair<int, int> levelSize(const fs::path& file) {
    auto source = platform::ImageSource::open(file);
    if (!source) return {0, 0};
    return {source->properties().pixelWidth, source->properties().pixelHeight};
}

// Counts by name prefix, so the metadata of every variant is included, not just metadata.json. The
// folder has to exist, as the iterator throws otherwise.
int metadataFiles(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("metadata", 0) == 0) ++count;
    return count;
}

class LevelPipelineTest : public ::testing::Test {
protected:
    // Declared before the cache, so the directory exists when the cache is built and is removed
    // only after the cache is gone.
    test::TempDir dir;
    MultiResolutionCache cache{dir / "Caches"};

    // Replaces the cache's pause hook with one that returns at once, so a path that calls it costs
    // the test no real time.
    void SetUp() override { cache.secondLookPause = [](double) {}; }
    void TearDown() override {
        // The engine is global and the lambdas installed here may capture a test's locals by
        // reference. Those locals are dead once the body has returned, so the hook must not
        // survive into the next test.
        installDevelopEngine(nullptr);
        // Lines of this test must not reach another test's capture of the log.
        BufferedLogger::shared().flushNow();
    }

    // Writes the pixels as given and only records the orientation, so a test passing 6 gets a
    // picture stored sideways. The check is an EXPECT because a gtest ASSERT cannot be used in a
    // function that returns a value.
    fs::path writeJPEG(const std::string& name, const platform::Picture& picture, std::optional<int> orientation = {}) {
        const fs::path file = dir / name;
        platform::EncodeOptions options;
        options.orientation = orientation;
        EXPECT_TRUE(platform::ImageDestination::write(picture, file, platform::ImageFormat::jpeg, options).ok());
        // Old enough not to count as still being written.
        test::setModificationDate(file, std::chrono::system_clock::now() - std::chrono::hours(1));
        return file;
    }
};

TEST_F(LevelPipelineTest, OneDecodeWritesAllMissingLevelsAndOneMetadataFile) {
    // Larger than the largest level, so none of the four sizes is limited by the source.
    const fs::path photo = writeJPEG("photo.jpg", test::makeTestPicture(3000, 2000));
    const XMPTransformState neutral;
    auto generated = cache.generateLevels(photo, {Resolution::tiny, Resolution::large, Resolution::small, Resolution::medium},
                                          neutral);
    ASSERT_TRUE(generated.ok()) << generated.error().message;
    ASSERT_EQ(generated->size(), 4u);
    // The long edge is the level's size and the short edge loses its fraction: 256 × 2 / 3 =
    // 170.67 gives 170, and 2048 × 2 / 3 = 1365.33 gives 1365.
    const std::map<Resolution, std::pair<int, int>> expected = {
        {Resolution::tiny, {256, 170}}, {Resolution::small, {512, 341}},
        {Resolution::medium, {1024, 682}}, {Resolution::large, {2048, 1365}}};
    for (const auto& [level, size] : expected) {
        SCOPED_TRACE(pixelSize(level));
        // The flag tells whether this call made the level. It is true here and false further down,
        // where the same level is found valid on disk.
        EXPECT_TRUE(generated->at(level).flag);
        EXPECT_EQ(levelSize(generated->at(level).url), size);
        EXPECT_TRUE(cache.isCacheValid(photo, level, neutral));
    }
    // The four levels belong to one develop state and share one metadata file, which stamps them
    // together.
    EXPECT_EQ(metadataFiles(cache.imageFolder(photo)), 1);

    // Everything valid: answered from disk, nothing rewritten.
    const auto before = fs::last_write_time(generated->at(Resolution::large).url);
    auto again = cache.generateLevels(photo, {Resolution::large, Resolution::tiny}, neutral);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->at(Resolution::large).flag);
    EXPECT_EQ(fs::last_write_time(again->at(Resolution::large).url), before);
}

TEST_F(LevelPipelineTest, LevelIsUprightAndSRGB) {
    // Stored landscape in Display P3 with orientation 6 (turn clockwise to view): an orange
    // inside the sRGB gamut, with a black block in the stored top left corner.
    auto buffer = platform::PictureBuffer::allocate(300, 200, platform::PixelFormat::rgb8());
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            // The block takes a third of each stored side. Scaled by 256 / 300 it is about 85 ×
            // 56, and after the turn it covers x from about 114 to the right edge and y from 0 to
            // 85, so (150, 40) lies inside it and the three orange spots outside.
            const bool block = x < 100 && y < 66;
            std::uint8_t* p = buffer->row(y) + 3 * x;
            p[0] = block ? 0 : 200;
            p[1] = block ? 0 : 120;
            p[2] = block ? 0 : 60;
        }
    // Freezing consumes the buffer and declares the bytes to be Display P3, so the numbers written
    // above are P3 values.
    const fs::path photo = writeJPEG("p3.jpg", std::move(*buffer).freeze(platform::ColorSpace::displayP3()), 6);
    auto level = cache.generateLevel(photo, Resolution::tiny, XMPTransformState());
    ASSERT_TRUE(level.ok()) << level.error().message;
    EXPECT_TRUE(level->flag);
    auto source = platform::ImageSource::open(level->url);
    ASSERT_TRUE(source.ok());
    auto picture = source->decode(true);
    ASSERT_TRUE(picture.ok());
    // The stored height becomes the width: 200 × 256 / 300 = 170.67, which may be rounded either
    // way.
    EXPECT_NEAR(picture->width(), 171, 1);
    EXPECT_EQ(picture->height(), 256);
    EXPECT_TRUE(picture->colorSpace().isSRGB() || picture->colorSpace().kind() == platform::ColorSpace::Kind::deviceRGB);
    // The turn takes the stored top left corner to the top right; elsewhere the orange is
    // P3 (200, 120, 60) in sRGB, worked out from the two spaces' primaries: (213, 115, 42).
    const double orange[3] = {213, 115, 42};
    // The tolerance of 6 leaves room for lossy encoding but still catches a skipped colour
    // conversion: unconverted, red would be 200 instead of 213 and blue 60 instead of 42.
    for (const auto& [x, y] : {std::pair{20, 40}, std::pair{20, 200}, std::pair{150, 200}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(test::sampleAt(*picture, x, y, c) * 255, orange[c], 6) << x << "," << y << " channel " << c;
    for (int c = 0; c < 3; ++c) EXPECT_LT(test::sampleAt(*picture, 150, 40, c), 0.05) << "the block, channel " << c;
}

TEST_F(LevelPipelineTest, VectorDocumentLevels) {
    const fs::path svg = dir / "logo.svg";
    fs::copy_file(test::fixturesDir() / "vips-8.14.1" / "logo.svg", svg);
    auto generated = cache.generateMissingLevels(svg, {Resolution::tiny, Resolution::small}, XMPTransformState());
    ASSERT_TRUE(generated.ok()) << generated.error().message;
    // A level that is missing or unreadable has width 0 from levelSize, so this only asks for a
    // file that opens.
    EXPECT_EQ(levelSize(generated->at(Resolution::small).url).first > 0, true);
    // The longer side must be exactly 256, whichever side of the drawing that is.
    EXPECT_EQ(std::max(levelSize(generated->at(Resolution::tiny).url).first,
                       levelSize(generated->at(Resolution::tiny).url).second),
              256);
    EXPECT_TRUE(cache.isCacheValid(svg, Resolution::tiny, XMPTransformState()));
}

TEST_F(LevelPipelineTest, DevelopedLevelsAreFiledUnderTheStateThatWasRendered) {
    const fs::path photo = writeJPEG("edited.jpg", test::makeTestPicture(600, 400));
    CameraRawSettings current;
    current.hasSettings = true;
    current.exposure2012 = 0.5;
    XMPMetadata metadata;
    metadata.cameraRawSettings = current;
    // The sidecar hook is what the cache asks for the current edit at render time. It answers +0.5
    // for any file here, whatever state the caller passes in.
    cache.sidecarMetadata = [&](const fs::path&) { return std::optional<XMPMetadata>(metadata); };
    int renders = 0;
    installDevelopEngine([&](const DevelopEngineRequest& request) -> std::optional<platform::Picture> {
        ++renders;
        // Checked inside the engine, this shows that the render takes its exposure from the
        // sidecar and not from the +0.3 of the request.
        EXPECT_DOUBLE_EQ(request.adjustments[0], 0.5);
        // Answers in the photo's 3:2 shape at whatever long edge is asked for, so a long edge of
        // 512 gives a height of 341.
        return test::makeTestPicture(request.longEdge, request.longEdge * 2 / 3);
    });

    // The request captured an older edit (+0.3); the sidecar now says +0.5.
    CameraRawSettings older = current;
    older.exposure2012 = 0.3;
    const XMPTransformState requested(older, std::nullopt);
    const XMPTransformState rendered(current, std::nullopt);
    auto generated = cache.generateMissingLevels(photo, {Resolution::tiny, Resolution::small}, requested);
    ASSERT_TRUE(generated.ok()) << generated.error().message;
    // One render serves both levels. A second call would mean that each size was developed
    // separately.
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(generated->at(Resolution::tiny).url, cache.levelURL(photo, Resolution::tiny, rendered));
    EXPECT_TRUE(cache.isCacheValid(photo, Resolution::small, rendered));
    // Filed under the requested state, a +0.5 picture would later be handed out to whoever asks
    // for +0.3.
    EXPECT_FALSE(cache.isCacheValid(photo, Resolution::small, requested));
    EXPECT_EQ(levelSize(generated->at(Resolution::small).url), (std::pair{512, 341}));
}

TEST_F(LevelPipelineTest, SourceRewrittenDuringRenderIsNotStampedFresh) {
    const fs::path photo = writeJPEG("busy.jpg", test::makeTestPicture(600, 400));
    CameraRawSettings settings;
    settings.hasSettings = true;
    settings.exposure2012 = 1.0;
    XMPMetadata metadata;
    metadata.cameraRawSettings = settings;
    cache.sidecarMetadata = [&](const fs::path&) { return std::optional<XMPMetadata>(metadata); };
    installDevelopEngine([&](const DevelopEngineRequest& request) -> std::optional<platform::Picture> {
        // Another program saves over the file while it is being developed.
        test::writeFile(photo, "a different file now being written");
        // Writing gives the file a current date, so it is set back again. Otherwise the file could
        // be refused for being recent, and the comparison with the source as it was before the
        // render would not be what is tested.
        test::setModificationDate(photo, std::chrono::system_clock::now() - std::chrono::hours(1));
        return test::makeTestPicture(request.longEdge, request.longEdge / 2);
    });
    const XMPTransformState state(settings, std::nullopt);
    auto generated = cache.generateMissingLevels(photo, {Resolution::tiny}, state);
    ASSERT_FALSE(generated.ok());
    EXPECT_EQ(generated.error().cacheError(), CacheError::sourceStillArriving);
    // The error concerns the moment and not the photo's contents, unlike the junk file in
    // FailuresOfGeneration, which is blamed.
    EXPECT_FALSE(generated.error().blamesSource());
    EXPECT_FALSE(cache.isCacheValid(photo, Resolution::tiny, state));
}

TEST_F(LevelPipelineTest, BatchWritesTheLevelsBeforeTheFirstOneWithoutAPictureAndNoMetadata) {
    // A 2048 x 3 rendering gives 1024 x 1 and no 512 (a picture 0 px high cannot be drawn).
    const fs::path photo = writeJPEG("thin.jpg", test::makeTestPicture(600, 400));
    XMPTransformState exposed;
    // An exposure change is what sends a JPEG to the develop engine. Without it the fake engine
    // would not be asked.
    exposed.exposure = 0.5f;
    installDevelopEngine([&](const DevelopEngineRequest& request) -> std::optional<platform::Picture> {
        return test::makeTestPicture(request.longEdge, 3);
    });
    // The braces hold two iterators, which selects the vector's range constructor, so this asks
    // for every level.
    auto generated = cache.generateMissingLevels(photo, {allResolutions.begin(), allResolutions.end()}, exposed);
    ASSERT_FALSE(generated.ok());
    // The batch works from the largest level down and names the first size it cannot make. The 256
    // level after it is not written either.
    EXPECT_EQ(generated.error().message, "Failed to generate thumbnail for size 512");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(cache.imageFolder(photo))) files.push_back(entry.path().filename().string());
    // Directory order is unspecified. Sorted as text, the name starting with 1024 comes before the
    // one starting with 2048, which the two size checks rely on.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << "only the two levels, no metadata and no temporary file";
    EXPECT_EQ(levelSize(cache.imageFolder(photo) / files[0]), (std::pair{1024, 1}));
    EXPECT_EQ(levelSize(cache.imageFolder(photo) / files[1]), (std::pair{2048, 3}));
}

TEST_F(LevelPipelineTest, FailuresOfGeneration) {
    auto missing = cache.generateLevel(dir / "nothing.jpg", Resolution::tiny, XMPTransformState());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().cacheError(), CacheError::failedToLoadImage);

    const fs::path junk = dir / "junk.jpg";
    test::writeFile(junk, "not really a jpeg");
    test::setModificationDate(junk, std::chrono::system_clock::now() - std::chrono::hours(1));
    auto batch = cache.generateMissingLevels(junk, {Resolution::tiny, Resolution::medium}, XMPTransformState());
    ASSERT_FALSE(batch.ok());
    // The request lists the 256 level first, yet the message names 1024, because the largest level
    // of a batch is made first.
    EXPECT_EQ(batch.error().message, "Failed to generate thumbnail for size 1024");
    EXPECT_TRUE(batch.error().blamesSource());

    // A crop-only JPEG stays out of the develop engine.
    XMPTransformState cropOnly;
    cropOnly.hasCrop = true;
    cropOnly.cropLeft = 0.0;
    cropOnly.cropTop = 0.0;
    cropOnly.cropRight = 0.5;
    cropOnly.cropBottom = 1.0;
    // None of the files named in these checks is created, so the choice rests on the extension and
    // the develop state alone. A raw such as NEF goes to the engine even unedited, a JPEG only
    // once it has an adjustment like exposure, and a PDF not even then.
    EXPECT_FALSE(usesDevelopEngine(dir / "a.jpg", cropOnly));
    EXPECT_TRUE(usesDevelopEngine(dir / "a.NEF", XMPTransformState()));
    EXPECT_FALSE(usesDevelopEngine(dir / "a.x3f", cropOnly));
    XMPTransformState exposed;
    exposed.exposure = 0.5f;
    EXPECT_TRUE(usesDevelopEngine(dir / "a.jpg", exposed));
    EXPECT_FALSE(usesDevelopEngine(dir / "a.pdf", exposed));
}

TEST_F(LevelPipelineTest, RawLevelWithoutTheEngineComesFromThePreviewOrTheSensorNotTheFirstImage) {
    // A real DNG (4310 x 2868): IFD0 is a 256 x 170 thumbnail, a SubIFD a 1280 x 850 JPEG
    // preview. No develop engine is installed, so single levels go the ImageIO way.
    const fs::path dng = dir / "sample1.dng";
    fs::copy_file(test::fixturesDir() / "hdrmerge-0.5+git20200117" / "sample1.dng", dng);
    test::setModificationDate(dng, std::chrono::system_clock::now() - std::chrono::hours(1));
    // 1024 from the preview, 2048 (above the preview) from the sensor data.
    for (Resolution level : {Resolution::medium, Resolution::large}) {
        SCOPED_TRACE(pixelSize(level));
        auto generated = cache.generateLevel(dng, level, XMPTransformState());
        ASSERT_TRUE(generated.ok()) << generated.error().message;
        EXPECT_TRUE(generated->flag);
        const auto [width, height] = levelSize(generated->url);
        // Exact widths tell the sources apart: taken from the 256 px first image either level
        // would be far too small, and taken from the 1280 px preview the 2048 level would stop at
        // 1280.
        EXPECT_EQ(width, pixelSize(level));
        // For the 1024 level the integer arithmetic expects 1024 × 2868 / 4310 = 681, give or take
        // 10. For 2048 it expects 1362, give or take 20.
        EXPECT_NEAR(height, pixelSize(level) * 2868 / 4310, pixelSize(level) / 100);  // crops differ a little
        EXPECT_TRUE(cache.isCacheValid(dng, level, XMPTransformState()));
    }
}

TEST_F(LevelPipelineTest, ARawTheEngineRendersOnlyFromItsSmallFirstImageTakesTheLargerPreview) {
    // A DNG cut short inside its sensor data: the engine then has only the 256 x 170 first
    // image to give, while the 1280 x 850 preview is intact.
    const fs::path dng = dir / "short.dng";
    {
        const std::string whole = test::readFile(test::fixturesDir() / "hdrmerge-0.5+git20200117" / "sample1.dng");
        // Only the first three tenths of the bytes are kept.
        test::writeFile(dng, whole.substr(0, whole.size() * 3 / 10));
    }
    test::setModificationDate(dng, std::chrono::system_clock::now() - std::chrono::hours(1));
    // Ignores the requested long edge and returns 256 × 170 each time, so the cache has to notice
    // that the rendering is too small for the level.
    installDevelopEngine([](const DevelopEngineRequest&) -> std::optional<platform::Picture> {
        return test::makeTestPicture(256, 170);
    });

    auto single = cache.generateLevel(dng, Resolution::medium, XMPTransformState());
    ASSERT_TRUE(single.ok()) << single.error().message;
    EXPECT_EQ(levelSize(single->url).first, 1024);

    auto batch = cache.generateMissingLevels(dng, {Resolution::large, Resolution::small}, XMPTransformState());
    ASSERT_TRUE(batch.ok()) << batch.error().message;
    // The preview is narrower than 2048 and is not enlarged, so 1280 is the least that is
    // acceptable. Equality is not demanded, as more could be recovered from the file.
    EXPECT_GE(levelSize(batch->at(Resolution::large).url).first, 1280);
    EXPECT_EQ(levelSize(batch->at(Resolution::small).url).first, 512);
}

TEST_F(LevelPipelineTest, AnEngineRenderingSmallerThanTheLevelIsKeptWhenNothingLargerExists) {
    // A small edited JPEG: the engine develops all there is, and that is what is filed.
    const fs::path photo = writeJPEG("small.jpg", test::makeTestPicture(300, 200));
    XMPTransformState exposed;
    exposed.exposure = 0.5f;
    installDevelopEngine([](const DevelopEngineRequest&) -> std::optional<platform::Picture> {
        // Nearly pure red, unlike the test picture in the JPEG, so a look at one pixel tells which
        // of the two was filed.
        return test::makeSolidPicture(300, 200, 250, 10, 10);
    });
    auto single = cache.generateLevel(photo, Resolution::small, exposed);
    ASSERT_TRUE(single.ok()) << single.error().message;
    auto batch = cache.generateMissingLevels(photo, {Resolution::medium, Resolution::tiny}, exposed);
    ASSERT_TRUE(batch.ok()) << batch.error().message;
    // Both levels ask for more than the 300 px there are, 512 made alone and 1024 in a batch, and
    // both must come out at 300.
    for (const fs::path& level : {single->url, batch->at(Resolution::medium).url}) {
        auto decoded = platform::ImageSource::open(level).value().decode();
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded->width(), 300) << "never enlarged";
        // The developed red is 250 / 255 = 0.98, which leaves room for encoding loss above the
        // limit of 0.9.
        EXPECT_GT(test::sampleAt(*decoded, 150, 100, 0), 0.9) << "the developed picture, not the file";
    }
    // This level is below 300 px, so here the developed picture is really scaled down.
    EXPECT_EQ(levelSize(batch->at(Resolution::tiny).url).first, 256);
}

TEST_F(LevelPipelineTest, EveryLevelOfAPhotoWithAnEmbeddedProfileIsFiledInTheSameColourSpace) {
    // A 16-bit PNG whose embedded profile is sRGB in all but name. The 2048 px level goes the
    // 10-bit way, a batch's smaller levels are drawn from it, a level made alone is decoded
    // at its size: each must come out with the same colour description and the same tone, or
    // viewers that honour the embedded profile show them differently.
    const fs::path png = dir / "c330.png";
    fs::copy_file(test::fixturesDir() / "kimageformats-6.13.0" / "RAW_KODAK_C330_FORMAT_NONE_YRGB.png", png);
    test::setModificationDate(png, std::chrono::system_clock::now() - std::chrono::hours(1));
    auto batch = cache.generateMissingLevels(png, {Resolution::large, Resolution::small}, XMPTransformState());
    ASSERT_TRUE(batch.ok()) << batch.error().message;
    // Filled in a fixed order: 2048 and 512 from the batch, then 512 and 256 made alone. The
    // comparison below takes the first entry as its reference.
    std::vector<fs::path> levels;
    for (Resolution level : {Resolution::large, Resolution::small}) {
        levels.push_back(dir / ("batch-" + std::to_string(pixelSize(level)) + ".heic"));
        fs::copy_file(batch->at(level).url, levels.back());
    }
    // Without this the 512 level would be answered from disk and not be made alone. The batch's
    // files are copied out beforehand because they live in this folder, and the new 512 level gets
    // the same name.
    fs::remove_all(cache.imageFolder(png));
    for (Resolution level : {Resolution::small, Resolution::tiny}) {
        auto alone = cache.generateLevel(png, level, XMPTransformState());
        ASSERT_TRUE(alone.ok()) << alone.error().message;
        const fs::path kept = dir / ("alone-" + std::to_string(pixelSize(level)) + ".heic");
        fs::copy_file(alone->url, kept);
        levels.push_back(kept);
    }
    auto large = platform::ImageSource::open(levels[0]).value().decode();
    ASSERT_TRUE(large.ok());
    for (std::size_t i = 1; i < levels.size(); ++i) {
        SCOPED_TRACE(levels[i].filename().string());
        auto level = platform::ImageSource::open(levels[i]).value().decode();
        ASSERT_TRUE(level.ok());
        EXPECT_TRUE(level->colorSpace() == large->colorSpace())
            << level->colorSpace().name() << " beside " << large->colorSpace().name();
        // The 2048 level is reduced to the size of the other one so the two can be compared pixel
        // by pixel. The mean difference forgives scattered encoding noise, while a shift in tone
        // moves every pixel and shows.
        auto reduced = platform::resizePicture(*large, level->width(), level->height(), 8);
        ASSERT_TRUE(reduced.ok());
        EXPECT_LT(test::meanAbsDiff(*reduced, *level), 2.0);
    }
}

TEST_F(LevelPipelineTest, AnEditedSixteenBitPhotoKeepsItsLargeLevelsTenBit) {
    // A smooth 16-bit colour gradient with a crop and an exposure pull: the look is made
    // without the develop engine, and its 1024 and 2048 px levels must keep more than 256 steps.
    const fs::path photo = dir / "deep.tif";
    ASSERT_TRUE(platform::ImageDestination::write(test::makeTestPicture(2400, 1600, platform::PixelFormat::rgb16()), photo,
                                                  platform::ImageFormat::tiff, {})
                    .ok());
    test::setModificationDate(photo, std::chrono::system_clock::now() - std::chrono::hours(1));
    CameraRawSettings edit;
    edit.hasSettings = true;
    edit.exposure2012 = -0.3;
    edit.hasCrop = true;
    edit.cropLeft = 0.05;
    edit.cropTop = 0.05;
    edit.cropRight = 0.95;
    edit.cropBottom = 0.95;
    XMPMetadata metadata;
    metadata.cameraRawSettings = edit;
    // Gives the same edit as the requested state, so the levels are filed under the state asked
    // for.
    cache.sidecarMetadata = [&](const fs::path&) { return std::optional<XMPMetadata>(metadata); };
    const XMPTransformState state(edit, std::nullopt);

    auto generated = cache.generateMissingLevels(photo, {Resolution::large, Resolution::medium}, state);
    ASSERT_TRUE(generated.ok()) << generated.error().message;
    for (Resolution level : {Resolution::large, Resolution::medium}) {
        SCOPED_TRACE(pixelSize(level));
        const fs::path url = generated->at(level).url;
        // Ten bits give 1024 luma codes, where eight would give 256. The count of reds below
        // checks that the steps really reach the decoded picture.
        EXPECT_EQ(test::inspectHeif(url).lumaBits, 10);
        auto decoded = platform::ImageSource::open(url).value().decode();
        ASSERT_TRUE(decoded.ok());
        // The level's size applies to the whole picture before the crop. The crop keeps 0.95 −
        // 0.05 = 9/10 of the width, so the widths are 2048 × 9 / 10 = 1843 and 1024 × 9 / 10 =
        // 921.
        EXPECT_EQ(decoded->width(), pixelSize(level) * 9 / 10);
        // Collects the distinct red values along the middle row. Both widths offer well over 256
        // samples, so a picture reduced to 8 bits on the way could not pass.
        std::set<long> reds;  // red grows to the right
        for (int x = 0; x < decoded->width(); ++x)
            reds.insert(std::lround(test::sampleAt(*decoded, x, decoded->height() / 2, 0) * 65535));
        EXPECT_GT(reds.size(), 256u);
    }
}

TEST(DevelopOrientationCodeTest, Table) {
    // The first row is for no mirroring, the second for mirrored pictures, and the column is the
    // number of quarter turns. Unmirrored, 0 to 3 turns give the EXIF codes 1, 6, 3 and 8. The
    // eight entries are the eight EXIF codes, each used once.
    const int expected[2][4] = {{1, 6, 3, 8}, {2, 7, 4, 5}};
    for (int m = 0; m < 2; ++m)
        for (int q = 0; q < 4; ++q) EXPECT_EQ(orientationCode(m == 1, q), expected[m][q]);
}

TEST(ScaleToLevelSizesTest, NeverEnlargesAndCascades) {
    const auto pictures = scaleToLevelSizes(test::makeTestPicture(600, 400), {2048, 1024, 512, 256});
    // The sizes 2048 and 1024 exceed the 600 px source and get no entry at all, instead of a
    // smaller picture under their key. What remains is 512 × 341, from 400 × 512 / 600 = 341.33,
    // and the 256 level.
    EXPECT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures.at(512).height(), 341);
    EXPECT_EQ(pictures.at(256).width(), 256);
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// The four levels of one batch, encoded side by side: each is upright, of its size, and keeps
// the photo's colours. Stored landscape with orientation 6 (turn clockwise to view): red
// grows to the right, green downwards, with a black block in the stored top left corner.
TEST_F(LevelPipelineTest, EveryLevelOfABatchIsUprightAndKeepsTheColours) {
    const int width = 3000, height = 2000;
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool block = x < width / 4 && y < height / 4;
            std::uint8_t* p = buffer->row(y) + 3 * x;
            // Dividing by width − 1 lets the ramp reach both ends: column 0 gives 0 and column
            // 2999 gives 255.
            p[0] = block ? 0 : std::uint8_t(x * 255 / (width - 1));
            p[1] = block ? 0 : std::uint8_t(y * 255 / (height - 1));
            p[2] = block ? 0 : 128;
        }
    const fs::path photo = writeJPEG("gradient.jpg", std::move(*buffer).freeze(platform::ColorSpace::sRGB()), 6);
    const std::vector<Resolution> levels(allResolutions.begin(), allResolutions.end());
    auto generated = cache.generateMissingLevels(photo, levels, XMPTransformState());
    ASSERT_TRUE(generated.ok()) << generated.error().message;

    // Upright, the stored right edge is the bottom and the stored top the right: at the
    // upright fractions (fx, fy), red is fy × 255 and green (1 − fx) × 255.
    struct Spot {
        double fx, fy;
        double red, green, blue;
    };
    // For (0.2, 0.6), red is 0.6 × 255 = 153 and green 0.8 × 255 = 204. Left unturned, the same
    // spot would have a red of about 51. The last spot lies in the black block, which takes the
    // upper right quarter of each side once upright.
    const Spot spots[] = {{0.5, 0.5, 127.5, 127.5, 128}, {0.2, 0.6, 153, 204, 128},
                          {0.9, 0.9, 229.5, 25.5, 128}, {0.9, 0.1, 0, 0, 0}};
    // The sizes of a 3:2 photo with the sides swapped, since the turn makes it a portrait.
    const std::map<Resolution, std::pair<int, int>> sizes = {{Resolution::tiny, {170, 256}},
                                                             {Resolution::small, {341, 512}},
                                                             {Resolution::medium, {682, 1024}},
                                                             {Resolution::large, {1365, 2048}}};
    for (const auto& [level, size] : sizes) {
        SCOPED_TRACE(pixelSize(level));
        auto source = platform::ImageSource::open(generated->at(level).url);
        ASSERT_TRUE(source.ok());
        auto picture = source->decode(true);
        ASSERT_TRUE(picture.ok());
        EXPECT_NEAR(picture->width(), size.first, 1);
        EXPECT_EQ(picture->height(), size.second);
        for (const Spot& spot : spots) {
            // Fractions let the same spots serve every size. On the 170 px wide level one column
            // is worth about 1.5 steps of green, so cutting off the fraction stays well within the
            // tolerance of 8.
            const int x = int(spot.fx * picture->width()), y = int(spot.fy * picture->height());
            const double expected[3] = {spot.red, spot.green, spot.blue};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(test::sampleAt(*picture, x, y, c) * 255, expected[c], 8)
                    << spot.fx << "," << spot.fy << " channel " << c;
        }
    }
}

TEST_F(LevelPipelineTest, FixturePhotoWithExifRotationGetsFourValidUprightLevels) {
    // A camera-style JPEG stored sideways with orientation 6.
    const fs::path photo = dir / "6.jpg";
    fs::copy_file(test::fixturesDir() / "vips-8.14.1" / "rotation" / "6.jpg", photo);
    test::setModificationDate(photo, std::chrono::system_clock::now() - std::chrono::hours(1));
    auto stored = platform::ImageSource::open(photo);
    ASSERT_TRUE(stored.ok());
    // The upright sides take the recorded orientation into account. They are read from the source
    // and not written down here, so the test assumes nothing about the fixture's dimensions.
    const int uprightWidth = stored->properties().uprightWidth(), uprightHeight = stored->properties().uprightHeight();

    const std::vector<Resolution> levels(allResolutions.begin(), allResolutions.end());
    auto generated = cache.generateMissingLevels(photo, levels, XMPTransformState());
    ASSERT_TRUE(generated.ok()) << generated.error().message;
    for (Resolution level : levels) {
        SCOPED_TRACE(pixelSize(level));
        EXPECT_TRUE(cache.isCacheValid(photo, level, XMPTransformState()));
        const auto [width, height] = levelSize(generated->at(level).url);
        // An upper bound and not an equality, because a photo smaller than a level is not enlarged
        // to fill it.
        EXPECT_LE(std::max(width, height), pixelSize(level));
        // Upright: the level's sides in the upright picture's proportions.
        EXPECT_EQ(width > height, uprightWidth > uprightHeight);
    }
}

}  // namespace
}  // namespace vt
