// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/PublishExporter.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/Exif/ExifReader.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Image/Resampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <sys/stat.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::Picture;

// Runs PublishExporter on real JPEG files while a fake renderer stands in for the develop step,
// then checks the sizes, names, log lines and results that come out. A test calls make(), fills
// levels or rendered to say what the renderer can deliver, and exports either one photo directly
// or a batch on the exporter's queue. Batch callbacks arrive through the main queue, so tests
// first wait for the exporter's queue and then drain the main one. The last two tests need no
// fixture: they check how a capture date is worked out from image properties.
Picture solid(int width, int height) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
    EXPECT_TRUE(buffer.ok());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) buffer->row(y)[x] = static_cast<std::uint8_t>((x + y) & 0xFF);
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

// A file that can't be opened gives {0, 0}, so the size comparison fails with readable numbers
// instead of the test crashing.
std::pair<int, int> sizeOf(const fs::path& file) {
    auto source = platform::ImageSource::open(file);
    if (!source) return {0, 0};
    return {source->properties().pixelWidth, source->properties().pixelHeight};
}

class PublishExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // VANTREL_TEST_SCRATCH has to be set, because a path can't be built from the null that
        // getenv returns otherwise. Each test of the fixture works in a folder with its own name.
        scratch = fs::path(std::getenv("VANTREL_TEST_SCRATCH")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(scratch);
    }
    void TearDown() override {
        // A test that never called make() has no exporter. Otherwise the empty sync waits until
        // the queued cleanup is through, and the drain afterwards runs callbacks that are still
        // posted while the fixture they refer to exists.
        if (exporter) {
            exporter->cleanup();
            exporter->queue()->sync([] {});
        }
        platform::MainQueue::drain();
    }

    // A real JPEG on disk; what the renderer returns is set per test.
    fs::path source(const std::string& name, int width = 300, int height = 200, std::optional<int> orientation = {}) {
        fs::path file = scratch / name;
        // The name may contain a folder, as in x/IMG_0001.CR3. Whatever its extension, the file
        // holds JPEG data.
        fs::create_directories(file.parent_path());
        platform::EncodeOptions options;
        options.orientation = orientation;
        EXPECT_TRUE(platform::ImageDestination::write(solid(width, height), file, platform::ImageFormat::jpeg, options).ok());
        return file;
    }

    // Has to come before any export. The renderer reads levels, rendered and onRender through this
    // at the time of each call, so a test may still set or change them afterwards.
    PublishExporter& make() {
        PublishExporter::Renderer renderer;
        renderer.cachedImage = [this](const fs::path& file, Resolution level) -> std::optional<Picture> {
            // The key leaves out the folder, so photos with the same name in different folders
            // share their levels.
            auto it = levels.find({file.filename().string(), pixelSize(level)});
            if (it == levels.end()) return std::nullopt;
            return it->second;
        };
        renderer.renderForExport = [this](const fs::path& file, int longEdge) -> std::optional<Picture> {
            ++renders;
            // Runs before the picture is made, so a test can step in while a photo is being
            // exported.
            if (onRender) onRender(file);
            if (!rendered) return std::nullopt;
            // Never enlarges: a 900x600 render asked for 2048 stays 900x600, while 6000x4000 comes
            // back as 2048x1365.
            int edge = std::min(longEdge, std::max(rendered->first, rendered->second));
            auto size = platform::fittedSize(rendered->first, rendered->second, edge);
            return solid(size.width, size.height);
        };
        exporter = std::make_unique<PublishExporter>(renderer, [this](std::string line) {
            std::lock_guard lock(logMutex);
            logs.push_back(std::move(line));
        }, scratch);
        return *exporter;
    }

    // Reports a failure with its text and goes on with an empty Output, so the caller's checks
    // fail too rather than throw on the wrong variant type.
    PublishExporter::Output exportOK(const fs::path& file, PublishSizeOption size) {
        auto result = exporter->exportPhoto(file, size);
        EXPECT_TRUE(std::holds_alternative<PublishExporter::Output>(result)) << PublishExporter::errorDescription(result);
        return std::holds_alternative<PublishExporter::Output>(result) ? std::get<PublishExporter::Output>(result)
                                                                       : PublishExporter::Output{};
    }

    std::string lastLog() {
        std::lock_guard lock(logMutex);
        return logs.empty() ? "" : logs.back();
    }

    fs::path scratch;
    // Cached pictures by file name and pixel size; a missing key means that level isn't cached.
    std::map<std::pair<std::string, int>, Picture> levels;
    // While this is empty the renderer fails, which is how tests get a photo that can't be
    // rendered.
    std::optional<std::pair<int, int>> rendered;  // the develop render's full size
    // Atomic because a batch renders on the exporter's queue while the count is read on the test's
    // thread.
    std::atomic<int> renders{0};
    std::function<void(const fs::path&)> onRender;
    // Destroyed after logMutex and logs, which are declared below it and which its log callback
    // uses. TearDown therefore waits for the queue before the members go.
    std::unique_ptr<PublishExporter> exporter;
    std::mutex logMutex;
    std::vector<std::string> logs;
};

TEST_F(PublishExporterTest, WorkFolderIsPrivate) {
    make();
    struct stat info {};
    ASSERT_EQ(::stat(exporter->workDir().c_str(), &info), 0);
    // The mask keeps just the permission bits; 0700 leaves the folder to its owner, with nothing
    // for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(exporter->workDir().filename().string().starts_with("publish-"));
}

TEST_F(PublishExporterTest, WebWithoutCacheLevels) {
    make();
    struct Case {
        int width, height;
        std::pair<int, int> thumb, thumb256;
        std::string list;
    };
    // Smaller images keep the proportions and round: 900x600 gives 512x341 (341.3) and 256x171
    // (170.7). A 400x300 photo isn't enlarged, so its thumb stays 400x300, yet the log still lists
    // that level as 512.
    const Case cases[] = {{900, 600, {512, 341}, {256, 171}, "[512, 256]"},
                          {400, 300, {400, 300}, {256, 192}, "[512, 256]"},
                          {3000, 2000, {512, 341}, {256, 171}, "[512, 256, 1024]"}};
    for (const auto& c : cases) {
        rendered = {c.width, c.height};
        auto out = exportOK(source("IMG_1.CR3"), PublishSizeOption::web);
        // The web size has a long edge of at most 2048, so 3000x2000 becomes 2048x1365 and the two
        // smaller photos keep their size.
        int expectedW = std::min(c.width, 2048), expectedH = c.width > 2048 ? 1365 : c.height;
        EXPECT_EQ(out.filename, "IMG_1.jpg");
        EXPECT_EQ(sizeOf(out.fileURL), std::make_pair(expectedW, expectedH));
        EXPECT_EQ(out.width, expectedW);
        EXPECT_EQ(sizeOf(out.thumbURL), c.thumb);
        ASSERT_TRUE(out.thumb256URL);
        EXPECT_EQ(sizeOf(*out.thumb256URL), c.thumb256);
        // A 1024 image is written only for a wider main image: the 3000 case gets one, 900 and 400
        // do not.
        EXPECT_EQ(out.image1024URL.has_value(), c.width > 1024);
        // The main web image already reaches 2048 at most, so a separate file of that size is
        // neither reported nor left in the folder.
        EXPECT_FALSE(out.image2048URL);
        EXPECT_FALSE(fs::exists(out.fileURL.parent_path() / "image2048.jpg"));
        EXPECT_EQ(out.byteSize, static_cast<std::int64_t>(fs::file_size(out.fileURL)));
        EXPECT_NE(lastLog().find("→ web " + std::to_string(expectedW) + "x"), std::string::npos) << lastLog();
        EXPECT_NE(lastLog().find("+ pyramid " + c.list + " in "), std::string::npos) << lastLog();
    }
}

TEST_F(PublishExporterTest, WebUsesAValidLevel2048WithoutRendering) {
    make();
    levels[{"a.jpg", 2048}] = solid(2048, 1536);
    levels[{"a.jpg", 256}] = solid(200, 150);  // too small: the main image is reduced instead
    // Set so that a render would succeed: were the cached level passed over, the count would rise
    // and the 3:2 shape would show in the sizes.
    rendered = {6000, 4000};
    auto out = exportOK(source("a.jpg"), PublishSizeOption::web);
    EXPECT_EQ(renders.load(), 0);
    EXPECT_EQ(sizeOf(out.fileURL), std::make_pair(2048, 1536));
    EXPECT_EQ(sizeOf(*out.thumb256URL), std::make_pair(256, 192));
    EXPECT_EQ(sizeOf(*out.image1024URL), std::make_pair(1024, 768));
    bool sawLine = false;
    // Searches all lines, since the line about the finished export comes after this one.
    for (const auto& line : logs) sawLine |= line == "📤 PUBLISH EXPORT: a.jpg from the 2048px pyramid level";
    EXPECT_TRUE(sawLine);
}

TEST_F(PublishExporterTest, FullResOfA24MPPhotoWritesFiveFilesWithoutMetadata) {
    make();
    rendered = {6000, 4000};
    auto out = exportOK(source("big.jpg"), PublishSizeOption::fullRes);
    EXPECT_EQ(sizeOf(out.fileURL), std::make_pair(6000, 4000));
    ASSERT_TRUE(out.thumb256URL && out.image1024URL && out.image2048URL);
    EXPECT_EQ(sizeOf(*out.image2048URL), std::make_pair(2048, 1365));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out.fileURL.parent_path())) files.push_back(entry.path());
    // The main image, the thumb and the 256, 1024 and 2048 images; a leftover working file would
    // make it more.
    EXPECT_EQ(files.size(), 5u);
    EXPECT_NE(lastLog().find("[512, 256, 1024, 2048]"), std::string::npos);
    for (const auto& file : files) {
        EXPECT_FALSE(platform::ExifReader::hasEmbeddedMetadata(file)) << file;
        // A second opinion on the metadata: exiftool prints a line for each tag it finds, so no
        // output means no EXIF or GPS tags. Where the tool isn't installed the text stays empty as
        // well and the ExifReader check above decides alone.
        std::string command = "exiftool -q -q -EXIF:all -GPS:all '" + file.string() + "' 2>/dev/null";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            std::string text;
            while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
            ::pclose(pipe);
            EXPECT_EQ(text, "") << file;
        }
    }
}

TEST_F(PublishExporterTest, OriginalCopiesBytesAndFollowsOrientation) {
    make();
    // Orientation 6 means a quarter turn for display, so the stored 600x400 pixels count as
    // 400x600 in the output.
    fs::path file = source("turned.jpg", 600, 400, 6);
    levels[{"turned.jpg", 512}] = solid(512, 341);
    levels[{"turned.jpg", 1024}] = solid(1024, 683);
    auto out = exportOK(file, PublishSizeOption::original);
    EXPECT_EQ(out.filename, "turned.jpg");
    // The original is copied byte for byte, so its orientation tag stays in the file too.
    EXPECT_EQ(*platform::readFile(out.fileURL), *platform::readFile(file));
    EXPECT_EQ(out.width, 400);
    EXPECT_EQ(out.height, 600);
    EXPECT_EQ(sizeOf(out.thumbURL), std::make_pair(512, 341));
    // There is no cached 256 level, so this one is reduced from a larger picture: 341 halves to
    // 170.5 and rounds to 171.
    EXPECT_EQ(sizeOf(*out.thumb256URL), std::make_pair(256, 171));
    EXPECT_TRUE(out.image1024URL);
    // No 2048 level is cached, and for an original the larger sizes are left out rather than
    // rendered, as the count of 0 below shows.
    EXPECT_FALSE(out.image2048URL);
    EXPECT_EQ(renders.load(), 0);

    // Without a 512 level and no render the copy alone is not enough.
    auto result = exporter->exportPhoto(source("other.jpg"), PublishSizeOption::original);
    ASSERT_TRUE(std::holds_alternative<PublishExporter::ExportError>(result));
    EXPECT_EQ(std::get<PublishExporter::ExportError>(result).kind, PublishExporter::ExportError::Kind::cannotDecode);
    EXPECT_EQ(PublishExporter::errorDescription(result), "“other.jpg” couldn't be rendered.");
}

TEST_F(PublishExporterTest, SameNamesInTwoFoldersGetTheirOwnFolders) {
    make();
    rendered = {800, 600};
    auto a = exportOK(source("x/IMG_0001.CR3"), PublishSizeOption::web);
    auto b = exportOK(source("y/IMG_0001.CR3"), PublishSizeOption::web);
    EXPECT_EQ(a.filename, "IMG_0001.jpg");
    EXPECT_EQ(b.filename, "IMG_0001.jpg");
    EXPECT_NE(a.fileURL.parent_path(), b.fileURL.parent_path());
    // Each photo gets a folder directly under the work folder, which lets both files keep the name
    // IMG_0001.jpg.
    EXPECT_EQ(a.fileURL.parent_path().parent_path(), exporter->workDir());
}

TEST_F(PublishExporterTest, CancelDuringAPhotoLetsItFinishAndSkipsTheRest) {
    make();
    rendered = {300, 200};
    std::vector<fs::path> urls;
    for (int i = 1; i <= 10; ++i) urls.push_back(source("p" + std::to_string(i) + ".jpg"));
    // Cancels from inside the render of the third photo, when the batch is already working on it.
    onRender = [this](const fs::path& file) {
        if (file.filename() == "p3.jpg") exporter->cancel();
    };
    std::vector<std::pair<std::size_t, PublishExporter::ItemProgress::Kind>> progress;
    std::optional<std::vector<PublishExporter::Result>> results;
    exporter->exportBatch(urls, PublishSizeOption::web,
                          [&](std::size_t i, PublishExporter::ItemProgress p) { progress.emplace_back(i, p.kind); },
                          [&](std::vector<PublishExporter::Result> r) { results = std::move(r); });
    // The order matters: the sync waits until the batch is done and has posted its callbacks, and
    // only then does the drain find them to run.
    exporter->queue()->sync([] {});
    platform::MainQueue::drain();
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 10u);
    // Photos 0 to 2 have their output, p3 included; the other seven still get an entry, so results
    // line up with urls.
    for (std::size_t i = 0; i < 10; ++i) {
        if (i < 3) EXPECT_TRUE(std::holds_alternative<PublishExporter::Output>((*results)[i])) << i;
        else EXPECT_EQ(std::get<PublishError>((*results)[i]), PublishError::cancelled()) << i;
    }
    // Three photos with a start and a finish each make six reports; skipped photos report nothing.
    // Report 5, for example, is photo 2 finishing.
    ASSERT_EQ(progress.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(progress[k].first, k / 2);
        EXPECT_EQ(progress[k].second, k % 2 ? PublishExporter::ItemProgress::Kind::finished
                                            : PublishExporter::ItemProgress::Kind::started);
    }

    const fs::path dir = exporter->workDir();
    exporter->cleanup();
    // A second cleanup must do no harm, since TearDown calls it once more as well.
    exporter->cleanup();
    exporter->queue()->sync([] {});
    EXPECT_FALSE(fs::exists(dir));
    // After the cleanup a batch touches nothing.
    results.reset();
    // The completion still has to come, with one result per photo, and the removed folder must not
    // be made again. The progress callback may be null.
    exporter->exportBatch(urls, PublishSizeOption::web, nullptr, [&](auto r) { results = std::move(r); });
    exporter->queue()->sync([] {});
    platform::MainQueue::drain();
    ASSERT_TRUE(results);
    EXPECT_EQ(results->size(), 10u);
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(PublishExporterTest, FailedPhotoIsLoggedAndTheBatchGoesOn) {
    make();
    std::optional<std::vector<PublishExporter::Result>> results;
    // rendered was never set, so the fake renderer has no picture to give.
    exporter->exportBatch({source("bad.jpg")}, PublishSizeOption::web, nullptr, [&](auto r) { results = std::move(r); });
    exporter->queue()->sync([] {});
    platform::MainQueue::drain();
    ASSERT_TRUE(results);
    EXPECT_EQ(PublishExporter::errorDescription(results->at(0)), "“bad.jpg” couldn't be rendered.");
    EXPECT_EQ(lastLog(), "⚠️ PUBLISH EXPORT: bad.jpg failed — “bad.jpg” couldn't be rendered.");
}

TEST(PublishExporterDates, CaptureDate) {
    // Builds the nested property dictionaries as an image file would give them. The Exif
    // dictionary is left out altogether when it would be empty.
    auto props = [](std::optional<std::string> original, std::optional<std::string> offset,
                    std::optional<std::string> tiff) {
        ValueMap map;
        ValueMap exif;
        if (original) exif[platform::imageproperty::kExifDateTimeOriginal] = *original;
        if (offset) exif[platform::imageproperty::kExifOffsetTimeOriginal] = *offset;
        if (!exif.empty()) map[platform::imageproperty::kExifDictionary] = exif;
        if (tiff) map[platform::imageproperty::kTIFFDictionary] = ValueMap{{platform::imageproperty::kTIFFDateTime, *tiff}};
        return map;
    };
    auto utc = [](std::time_t seconds) { return std::chrono::system_clock::from_time_t(seconds); };
    const std::time_t base = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
    // The time in the tag is local, so the offset is subtracted to get UTC: -05:30 adds 19800
    // seconds, and +01:00 takes 3600 away.
    EXPECT_EQ(PublishExporter::captureDate(props("2023:11:14 22:13:20", "-05:30", {})), utc(base + 19800));
    EXPECT_EQ(PublishExporter::captureDate(props("2023:11:14 22:13:20", "+01:00", {})), utc(base - 3600));
    // Without an original date the TIFF date steps in, still read with the Exif offset.
    EXPECT_EQ(PublishExporter::captureDate(props({}, "+00:00", "2023:11:14 22:13:20")), utc(base));
    EXPECT_FALSE(PublishExporter::captureDate(props({}, "+00:00", {})));
    // Exif dates have colons between year, month and day; with dashes the text doesn't parse and
    // there is no date.
    EXPECT_FALSE(PublishExporter::captureDate(props("2023-11-14 22:13:20", "+00:00", {})));
    // An offset that does not give a zone falls back to the current one.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(PublishExporter::captureDate(props("2023:11:14 22:13:20", "0530", {})), utc(base));

    EXPECT_EQ(PublishExporter::secondsFromGMT("-05:30"), -19800);
    EXPECT_EQ(PublishExporter::secondsFromGMT("+09:00"), 32400);
    // The sign has to be read apart from the hours, since -00 as a number is plain 0 and would
    // turn this into +1800.
    EXPECT_EQ(PublishExporter::secondsFromGMT("-00:30"), -1800);
    EXPECT_FALSE(PublishExporter::secondsFromGMT("05:30:00"));
    EXPECT_FALSE(PublishExporter::secondsFromGMT("ab:00"));
    EXPECT_FALSE(PublishExporter::secondsFromGMT("25:00"));
}

TEST(PublishExporterDates, ReadsTheOffsetFromAFile) {
    // Written by exiftool into a scratch copy: the offset tag must reach the properties.
    fs::path file = fs::path(std::getenv("VANTREL_TEST_SCRATCH")) / "offset.jpg";
    ASSERT_TRUE(platform::ImageDestination::write(solid(64, 48), file, platform::ImageFormat::jpeg).ok());
    std::string command = "exiftool -q -overwrite_original -DateTimeOriginal='2023:11:14 22:13:20' "
                          "-OffsetTimeOriginal='-05:30' '" + file.string() + "' >/dev/null 2>&1";
    // A nonzero status covers a missing tool as well as a failed write; either way the file has no
    // offset to test with.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "exiftool not available";
    auto date = PublishExporter::captureDate(PublishExporter::imageProperties(file));
    EXPECT_EQ(date, std::chrono::system_clock::from_time_t(1'700'000'000 + 19800));
}

}  // namespace
}  // namespace vt
