// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a folder of real camera and document files, from the listing to cached levels.
#include "Browser/Items/FileTypeDisplayName.h"
#include "Cache/MultiResolutionCache.h"
#include "FolderModelFixture.h"
#include "Platform/Files/FileUtil.h"

#include <algorithm>

using namespace vt;
namespace fs = std::filesystem;

namespace {

class OpenFolderEndToEndTest : public test::FolderModelTest {
protected:
    ~OpenFolderEndToEndTest() override { BufferedLogger::shared().flushNow(); }

    // Copies a fixture under a new name, old enough not to count as still being written.
    void copyFixture(const fs::path& folder, const std::string& fixture, const std::string& name) {
        fs::copy_file(test::fixturesDir() / fixture, folder / name);
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(2));
    }
};

}  // namespace

// Camera HEIF (".HIF", as Canon and Sony bodies write it, in either letter case) and
// compressed SVG are listed, filtered by their type and cached like any other photo.
TEST_F(OpenFolderEndToEndTest, CameraHeifAndCompressedSvgAreListedAndCached) {
    const fs::path folder = makeFolder("shoot");
    copyFixture(folder, "exiv2-0.27.6/Canon.HIF", "Canon.HIF");
    copyFixture(folder, "exiv2-0.27.6/Sony.HIF", "sony.hif");
    copyFixture(folder, "inkscape-1.2.2/tiger.svgz", "tiger.svgz");

    open(folder);
    std::vector<std::string> listed;
    for (const ImageFile& image : model->allImages().get()) listed.push_back(image.url().filename().string());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Canon.HIF", "sony.hif", "tiger.svgz"}));
    EXPECT_EQ(model->filteredItems().get().size(), 3u);

    MultiResolutionCache cache{dir / "Caches"};
    cache.secondLookPause = [](double) {};
    const XMPTransformState neutral;
    for (const ImageFile& image : model->allImages().get()) {
        const fs::path& url = image.url();
        SCOPED_TRACE(url.filename().string());
        const std::string extension = url.extension().string().substr(1);
        EXPECT_EQ(fileTypeDisplayName(extension), platform::lowercaseExtension(url) == "svgz" ? "SVGZ image" : "HEIC image");
        auto levels = cache.generateLevels(url, {Resolution::tiny, Resolution::small}, neutral);
        ASSERT_TRUE(levels.ok()) << levels.error().message;
        for (Resolution level : {Resolution::tiny, Resolution::small}) {
            EXPECT_TRUE(cache.isCacheValid(url, level, neutral));
            EXPECT_TRUE(fs::exists(levels->at(level).url));
        }
        EXPECT_FALSE(cache.isUndecodable(url));
    }
}
