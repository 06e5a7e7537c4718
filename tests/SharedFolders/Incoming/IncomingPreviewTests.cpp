// SPDX-License-Identifier: GPL-3.0-or-later
#include "IncomingTestDevice.h"

#include "Platform/Files/FileUtil.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Checks the content, the names and the cached sizes of the previews that deliveries write. The
// fixture holds one device and one shared folder with its zone; its members build on one another
// in the order they are declared. Tests deliver photo and proxy records, look up the preview
// through the catalogue and compare it byte for byte with the delivered image. A photo keeps one
// preview path, so a better image replaces the content at that path.
class IncomingPreviewTests : public ::testing::Test {
protected:
    TempDir home;
    fs::path images = home / "images";
    IncomingTestDevice device{home.path()};
    FolderSpec folder = FolderSpec::named("Party", "/Party");
    cloud::ZoneID zone = sharedZone(folder.id);

    std::string bytes(const fs::path& file) { return readFile(file); }
    // Asks the thumbnail cache for every resolution and returns the pixel sizes it has valid files
    // for. A level too many shows up in the result just as a missing one does.
    std::vector<int> adoptedLevels(const fs::path& preview) {
        std::vector<int> out;
        for (const auto& [level, url] : device.thumbnails().validCachedLevelURLs(preview, {allResolutions.begin(), allResolutions.end()}))
            out.push_back(pixelSize(level));
        return out;
    }
};

TEST_F(IncomingPreviewTests, AProxyReplacesAThumbnailPreviewButNeverTheOtherWayRound) {
    const fs::path thumb = heicOfSize(images, 320, 240);
    // The images differ in size and so in bytes, which is how the checks below tell which one
    // became the preview.
    const fs::path proxy = heicOfSize(images, 640, 480);
    AssetSpec first = AssetSpec::in(folder.id, "A.HEIC").thumb(512, thumb).withProxy();
    AssetSpec second = AssetSpec::in(folder.id, "B.HEIC");

    // A: thumbnail first, proxy in a later delivery.
    device.deliver({folderRecord(folder, zone), assetRecord(first, zone)});
    // The path is looked up once and used again after the proxy has come, so the proxy has to
    // replace the file in place.
    const fs::path previewA = device.preview(folder.id, first.id);
    EXPECT_EQ(bytes(previewA), bytes(thumb));
    device.deliver({proxyRecord(first.id, proxy, zone)});
    EXPECT_EQ(bytes(previewA), bytes(proxy));
    EXPECT_EQ(device.asset(folder.id, first.id)->localSource, "proxy");
    EXPECT_TRUE(device.asset(folder.id, first.id)->hasProxy);

    // B: the proxy with the photo's record, its thumbnail later.
    device.deliver({assetRecord(second, zone), proxyRecord(second.id, proxy, zone)});
    const fs::path previewB = device.preview(folder.id, second.id);
    EXPECT_EQ(bytes(previewB), bytes(proxy));
    // A thumbnail that comes after the proxy is neither used nor left in staging.
    second.thumbs = {{512, thumb}};
    device.deliver({assetRecord(second, zone)});
    EXPECT_EQ(bytes(previewB), bytes(proxy));
    EXPECT_EQ(device.asset(folder.id, second.id)->localSource, "proxy");
    EXPECT_FALSE(fs::exists(device.service->stagingURL(second.id, zone.ownerName, false)));

    // A proxy record from a zone other than the folder's proxy zone is dropped.
    const fs::path other = heicOfSize(images, 400, 300);
    // The zone belongs to a random, unrelated folder. The bytes must not reach the preview, nor
    // wait in the proxy slot of staging, which the argument true selects below.
    device.deliver({proxyRecord(first.id, other, sharedZone(UUID::random()))});
    EXPECT_EQ(bytes(previewA), bytes(proxy));
    EXPECT_FALSE(fs::exists(device.service->stagingURL(first.id, zone.ownerName, true)));

    // Files written counts first previews: the second batch replaces a thumbnail with a proxy and
    // still reports 0.
    EXPECT_EQ(device.loggedStartingWith("🤝 Shared: batch applied — "),
              (std::vector<std::string>{
                  "🤝 Shared: batch applied — 1 folders, 1 photos, 0 proxies → 1 files written",
                  "🤝 Shared: batch applied — 0 folders, 0 photos, 1 proxies → 0 files written",
                  "🤝 Shared: batch applied — 0 folders, 1 photos, 1 proxies → 1 files written",
                  "🤝 Shared: batch applied — 0 folders, 1 photos, 0 proxies → 0 files written",
                  "🤝 Shared: batch applied — 0 folders, 0 photos, 1 proxies → 0 files written"}));
    EXPECT_TRUE(device.loggedStartingWith("🤝 Shared: bytes of ").empty());
}

TEST_F(IncomingPreviewTests, AThumbnailPreviewBecomesTheCacheLevelsItIsLargeEnoughFor) {
    struct Case {
        std::string name;
        fs::path file;
        std::vector<int> levels;
    };
    const fs::path fixtures = fixturesDir() / "exiv2-0.27.6";
    // A level is expected when the image is large enough for it. 1600 by 1067 pixels serve 256,
    // 512 and 1024 but not 2048, and 200 by 150 serve none.
    const std::vector<Case> cases = {
        {"1600 px", heicOfSize(images, 1600, 1067), {256, 512, 1024}},
        {"under 256 px", heicOfSize(images, 200, 150), {}},
        {"phone HEIC with a grid", fixtures / "IMG_3578.heic", {256, 512, 1024, 2048}},
        {"10-bit HEIC", fixtures / "Canon.HIF", {256, 512, 1024, 2048}},
    };
    std::vector<cloud::Record> records{folderRecord(folder, zone)};
    std::vector<AssetSpec> photos;
    for (const Case& c : cases) {
        // Ends the test with the case's name if a fixture image is missing, before a record is
        // made from it.
        ASSERT_TRUE(fs::exists(c.file)) << c.name;
        // Each file is declared as a 2048 thumbnail, even the one 200 pixels wide, so the expected
        // levels depend on the real pixels and not on the declared size.
        photos.push_back(AssetSpec::in(folder.id, c.name + ".HEIC").thumb(2048, c.file));
        records.push_back(assetRecord(photos.back(), zone));
    }
    device.deliver(records);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path preview = device.preview(folder.id, photos[i].id);
        // The delivered file is kept as it is, byte for byte, whatever its internal layout.
        EXPECT_EQ(bytes(preview), bytes(cases[i].file)) << cases[i].name;
        EXPECT_EQ(adoptedLevels(preview), cases[i].levels) << cases[i].name;
    }
}

TEST_F(IncomingPreviewTests, PreviewNamesComeFromTheLastComponentOfTheOwnersName) {
    const fs::path thumb = heicOfSize(images, 320, 240);
    struct Case {
        std::string fileName;
        std::string localName;
    };
    // The owner's extension gives way to .heic. The last path component counts, so "../../x.heic"
    // becomes x, and the colon in "b:c" becomes a hyphen. Where nothing usable remains, as with
    // blanks, ".." or "/", the name is "Condivisa"; the first such photo gets it plain and the
    // later ones with a UUID part.
    const std::vector<Case> cases = {
        {"IMG_7.CR3", "IMG_7.heic"},
        {"IMG_7.JPG", "IMG_7-%.heic"},  // the same stem: the UUID's first 8 characters follow
        {"   .HEIC", "Condivisa.heic"},
        {"../../x.heic", "x.heic"},
        {"..", "Condivisa-%.heic"},
        {"/", "Condivisa-%.heic"},
        {"a/b:c.jpg", "b-c.heic"},
    };
    std::vector<cloud::Record> records{folderRecord(folder, zone)};
    std::vector<AssetSpec> photos;
    for (const Case& c : cases) {
        photos.push_back(AssetSpec::in(folder.id, c.fileName).thumb(256, thumb));
        records.push_back(assetRecord(photos.back(), zone));
    }
    // All photos come in one batch, so they compete for names in list order: IMG_7.CR3 gets the
    // plain stem and IMG_7.JPG the longer one.
    device.deliver(records);
    const fs::path directory = device.entry(folder.id)->localDirectory(device.roots());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string expected = cases[i].localName;
        // The percent sign marks where the photo's ID goes. It is filled in here because the IDs
        // exist only once the specs are made.
        if (auto mark = expected.find('%'); mark != std::string::npos)
            expected.replace(mark, 1, photos[i].id.string().substr(0, 8));
        EXPECT_EQ(device.asset(folder.id, photos[i].id)->localName, expected) << cases[i].fileName;
        EXPECT_TRUE(fs::exists(directory / expected)) << cases[i].fileName;
    }
}

}  // namespace
}  // namespace vt::test
