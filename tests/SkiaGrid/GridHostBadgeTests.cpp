// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/XMPMetadata.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "SkiaGrid/Host/GridBadgeValues.h"
#include "SkiaGrid/Host/GridItemConversion.h"
#include "SkiaGrid/Host/SkiaGridCoordinator.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Names go through lowercaseExtension first, so "a.JPG" and "a.jpeg" meet on the same grey,
// 0xff6b7280. The unknown "xyz" gets that grey too, so a grey badge alone does not show that the
// type was recognised.
TEST(GridBadgeValues, FileTypeColoursFollowTheExtension) {
    struct Case {
        const char* file;
        std::uint32_t colour;
    };
    const Case cases[] = {{"a.JPG", 0xff6b7280}, {"a.jpeg", 0xff6b7280}, {"a.HEIC", 0xff14b8a6}, {"a.cr3", 0xfff97316},
                          {"a.X3F", 0xfff97316}, {"a.pdf", 0xffdc2626},  {"a.svg", 0xffef4444},  {"a.webp", 0xffec4899},
                          {"a.HIF", 0xff14b8a6}, {"a.svgz", 0xffef4444}, {"a.epsf", 0xffef4444},
                          {"a.xyz", 0xff6b7280}};
    for (const auto& c : cases)
        EXPECT_EQ(fileTypeBadgeColor(platform::lowercaseExtension(c.file)), c.colour) << c.file;
}

// The lookup folds case and takes violet as a second name of purple, but a space in front makes it
// miss. An unknown name and an absent label both give no colour. The menu is more lenient:
// GridHostCommandsTests expects " VIOLET " to tick Purple there.
TEST(GridBadgeValues, LabelNamesAreComparedLowerCasedButNotTrimmed) {
    EXPECT_EQ(labelColorForName(std::string("Red")), labelColorForName(std::string("red")));
    EXPECT_TRUE(labelColorForName(std::string("VIOLET")));
    EXPECT_EQ(labelColorForName(std::string("VIOLET")), labelColorForName(std::string("purple")));
    EXPECT_FALSE(labelColorForName(std::string(" red")));
    EXPECT_FALSE(labelColorForName(std::string("Orange")));
    EXPECT_FALSE(labelColorForName(std::nullopt));
    // Without this check, a lookup giving one colour to each known name would pass the equalities
    // above.
    EXPECT_NE(labelColorForName(std::string("green")), labelColorForName(std::string("blue")));
}

TEST(GridBadgeValues, EditsMaskNamesTheEditedGroups) {
    // Starts from metadata whose settings are present and flagged, so that a row of the table
    // states only what it adds.
    auto settings = [](std::function<void(CameraRawSettings&)> edit) {
        XMPMetadata xmp;
        xmp.cameraRawSettings.emplace();
        xmp.cameraRawSettings->hasSettings = true;
        edit(*xmp.cameraRawSettings);
        return xmp;
    };
    struct Case {
        const char* name;
        XMPMetadata xmp;
        std::uint64_t mask;
    };
    XMPMetadata rotatedOnly;
    // The turn sits in the TIFF orientation, outside the camera raw settings, and must count even
    // while hasSettings is false.
    rotatedOnly.tiffOrientation = 6;
    rotatedOnly.cameraRawSettings.emplace();  // hasSettings false
    // A mask is the sum of the edited groups' bits. Orientation and crop share 32, so crop with
    // film gives 32 + 2 = 34, and a LUT with print simulation gives 8 + 4 = 12. An absent switch
    // counts as on: the plug-in alone gives 16, with ofxEnabled false 0. A straighten of 0.005 is
    // too small to count as an edit.
    const Case cases[] = {
        {"tone curve only", settings([](auto& s) { s.pbCurve = "0,0;255,255"; }), 64},
        {"orientation without settings", rotatedOnly, 32},
        {"plug-in switched off", settings([](auto& s) { s.ofxPlugin = "Glow"; s.ofxEnabled = false; }), 0},
        {"plug-in, switch absent", settings([](auto& s) { s.ofxPlugin = "Glow"; }), 16},
        {"LUT switched off", settings([](auto& s) { s.lutName = "Film"; s.lutEnabled = false; }), 0},
        {"LUT and print simulation", settings([](auto& s) { s.lutPath = "/l.cube"; s.cmykSimulation = true; }), 8 | 4},
        {"small straighten", settings([](auto& s) { s.pbStraighten = 0.005; }), 0},
        {"crop and film", settings([](auto& s) { s.hasCrop = true; s.printSimulation = true; }), 32 | 2},
        {"wheels switched off", settings([](auto& s) { s.pbColorWheels = "w"; s.wheelsEnabled = false; }), 0},
        {"wheels", settings([](auto& s) { s.pbColorWheels = "w"; }), 1},
    };
    for (const auto& c : cases) {
        const EditsMask edits = editsMaskFromXMP(std::optional<XMPMetadata>(c.xmp));
        EXPECT_EQ(edits.mask, c.mask) << c.name;
        EXPECT_EQ(edits.hasEdits, c.mask != 0) << c.name;
    }
    // No metadata at all gives the same empty mask as metadata whose groups are switched off.
    EXPECT_EQ(editsMaskFromXMP(std::optional<XMPMetadata>()).mask, 0u);
}

TEST(GridItemConversion, ImageItemsCarryTypeAliasAndMissingMarks) {
    const fs::path folder = "/Volumes/Card/DCIM";
    ImageFile image(folder / "DSC_1.HEIC", Date{});
    GridImageFileFacts facts;
    facts.aliasOriginName = "IMG_0001.CR3";
    facts.aliasOriginExists = true;
    GridItemInputs inputs;
    // The inputs hold a pointer, so the later changes to facts reach the next makeGridItem call
    // without being assigned again. facts must outlive those calls.
    inputs.facts = &facts;
    auto item = makeGridItem(BrowserItem::image(image), inputs);
    EXPECT_EQ(item->itemID, "image-" + image.id().string());
    EXPECT_EQ(item->fileType, "HEIC");
    EXPECT_EQ(item->fileTypeColor, 0xff14b8a6u);
    EXPECT_TRUE(item->isAlias);
    // The shown name drops the origin's extension, while the URL keeps it and is resolved against
    // the alias's own folder.
    EXPECT_EQ(item->name, "alias of IMG_0001");
    EXPECT_EQ(item->aliasOriginURL, folder / "IMG_0001.CR3");
    EXPECT_FALSE(item->isOriginalMissing);

    // The origin was deleted, and the alias is a dangling link.
    facts.aliasOriginExists = false;
    // With the origin gone the item stays an alias but loses its origin URL, so there is no link
    // to a file that does not exist.
    facts.fileExists = false;
    item = makeGridItem(BrowserItem::image(image), inputs);
    EXPECT_TRUE(item->isAlias);
    EXPECT_FALSE(item->aliasOriginURL);
    EXPECT_TRUE(item->isOriginalMissing);

    // A file without extension: no type text, the default colour.
    item = makeGridItem(BrowserItem::image(ImageFile(folder / "README", Date{})), GridItemInputs{});
    EXPECT_EQ(item->fileType, "");
    // No extension gives 0, unlike an unknown extension, for which fileTypeBadgeColor returns
    // grey.
    EXPECT_EQ(item->fileTypeColor, 0u);
    EXPECT_EQ(item->name, "README");

    // On an unmounted volume both marks show, whatever the facts say.
    GridItemInputs offline;
    // No facts are set here, so both marks have to follow from the offline flag.
    offline.isOffline = true;
    item = makeGridItem(BrowserItem::image(image), offline);
    EXPECT_TRUE(item->isOriginalMissing);
    EXPECT_TRUE(item->isPreviewSource);
}

TEST(GridItemConversion, EffectiveXMPGivesRatingLabelAndEdits) {
    XMPMetadata xmp;
    xmp.basic.emplace();
    xmp.basic->rating = 4;
    xmp.basic->label = "Green";
    xmp.cameraRawSettings.emplace();
    xmp.cameraRawSettings->hasSettings = true;
    // A curve is the only edit, hence the mask of 64 below, the same value as in the table of
    // EditsMaskNamesTheEditedGroups.
    xmp.cameraRawSettings->pbCurve = "c";
    GridItemInputs inputs;
    inputs.effectiveXMP = &xmp;
    const auto item = makeGridItem(BrowserItem::image(ImageFile("/p/a.exr", Date{})), inputs);
    EXPECT_EQ(item->rating, 4);
    EXPECT_EQ(item->labelColor, labelColorForName(std::string("green")));
    EXPECT_EQ(item->editsMask, 64u);
    EXPECT_TRUE(item->hasEdits);
    EXPECT_TRUE(item->hasXMP);
    EXPECT_TRUE(item->isHDR);

    const auto folder = makeGridItem(BrowserItem::folder("/p/Trip"), GridItemInputs{});
    EXPECT_EQ(folder->itemID, "folder-/p/Trip");
    EXPECT_EQ(folder->name, "Trip");
    EXPECT_TRUE(folder->isFolder);
    // The conversion does not count entries. -1 stays distinct from 0, which countFolderEntries
    // returns for a missing folder.
    EXPECT_EQ(folder->subCount, -1);
}

TEST(GridItemConversion, PreviewSourcesLieBesideTheSyncFolder) {
    const fs::path support = platform::Paths::appSupportFolder();
    EXPECT_TRUE(isPreviewSourcePath(support / "Shared" / "Anna" / "a.jpg"));
    EXPECT_TRUE(isPreviewSourcePath(support / "From My Devices" / "Mac" / "b.jpg"));
    // "SharedX" begins with "Shared" but is another folder: the match is on whole path components,
    // not on a string prefix.
    EXPECT_FALSE(isPreviewSourcePath(support / "SharedX" / "c.jpg"));
    EXPECT_FALSE(isPreviewSourcePath("/home/me/Pictures/d.jpg"));
}

TEST(GridFolderCount, CountsSubfoldersAndImagesButNotPackagesHiddenOrOtherFiles) {
    test::TempDir dir;
    for (const char* sub : {"One", "Two", "Library.photoslibrary", ".hidden"}) fs::create_directories(dir / sub);
    for (const char* file : {"a.jpg", "b.JPG", "c.jpeg", "notes.txt", ".d.jpg"}) test::writeFile(dir / file, "x");
    // Five are the folders One and Two plus a.jpg, b.JPG and c.jpeg. The photo library is a
    // directory on disk but counts as a package, and .d.jpg is left out for its leading dot
    // despite the image extension.
    EXPECT_EQ(SkiaGridCoordinator::countFolderEntries(dir.path()), 5);
    EXPECT_EQ(SkiaGridCoordinator::countFolderEntries(dir / "missing"), 0);
}

}  // namespace
}  // namespace vt
