// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/BrowserItem.h"
#include "Browser/Items/FileTypeDisplayName.h"
#include "Browser/Items/ImageTypeTest.h"
#include "Browser/Items/PathText.h"
#include "BrowserTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

using namespace vt;

// Only the last extension counts, in either case: `archive.jpg.zip` is judged as `zip` and
// refused, while `a.X3F` and `a.x3f` are both accepted. Sidecars (`xmp`, `acr`) must stay out of
// the image list.
TEST(ImageTypeTest, BrowserImageTypesDecideWhatIsListedAsAnImage) {
    const struct {
        const char* path;
        bool image;
    } cases[] = {
        {"/p/IMG_1.CR2", true},  // RAW list, extension lower-cased first
        {"/p/a.nef", true},      {"/p/a.x3f", true},     {"/p/a.X3F", true},  {"/p/a.jpg", true},
        {"/p/a.JPEG", true},     {"/p/a.png", true},     {"/p/a.tif", true},  {"/p/a.heic", true},
        {"/p/a.heif", true},     {"/p/a.webp", true},    {"/p/a.gif", true},  {"/p/a.crw", true},
        {"/p/a.pdf", true},      {"/p/a.svg", true},     {"/p/a.ai", true},   {"/p/a.eps", true},
        {"/p/Canon.HIF", true},  {"/p/a.hif", true},     {"/p/tiger.svgz", true}, {"/p/a.SVGZ", true},
        {"/p/a.avif", true},     {"/p/a.k25", true},     {"/p/a.epsf", true},
        {"/p/a.xmp", false},     {"/p/a.XMP", false},    {"/p/a.acr", false}, {"/p/a.txt", false},
        {"/p/noextension", false}, {"/p/a.mov", false},  {"/p/archive.jpg.zip", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isImageFile(c.path, browserImageTypes()), c.image) << c.path;
        // The cached variant takes no type set, so it has to agree with the browser's set for
        // every path in the table.
        EXPECT_EQ(isImageFileCached(c.path), c.image) << c.path;
    }
}

TEST(ImageTypeTest, TheGivenSetIsWhatTheTypeMustConformTo) {
    EXPECT_FALSE(isImageFile("/p/a.pdf", {"public.image"}));  // a document, not an image type
    EXPECT_TRUE(isImageFile("/p/a.svg", {"public.image"}));
    EXPECT_FALSE(isImageFile("/p/a.jpg", {"public.png"}));
    EXPECT_TRUE(isImageFile("/p/a.png", {"no.such.type", "public.png"}));  // unknown entries skipped
    EXPECT_TRUE(isImageFile("/p/a.dng", {}));                             // RAW needs no type at all
    // Pins the size of the set, so adding or removing a browser type fails here until the count is
    // changed too.
    EXPECT_EQ(browserImageTypes().size(), 10u);
    EXPECT_EQ(sidecarExtensions(), (std::set<std::string>{"xmp", "acr"}));
}

// Spellings of one format share a name: `heif`, `HEIC` and `hif` all give "HEIC image". An
// extension without a special name is upper-cased and followed by " image", which has to work
// beyond ASCII too, as `é` shows. No extension gives "Other".
TEST(FileTypeDisplayName, NamesByUpperCasedExtension) {
    const struct {
        const char* extension;
        const char* name;
    } cases[] = {
        {"tif", "TIFF image"}, {"TIFF", "TIFF image"}, {"heif", "HEIC image"}, {"HEIC", "HEIC image"},
        {"Jpeg", "JPEG image"}, {"jpg", "JPEG image"}, {"png", "PNG image"},   {"nef", "NEF image"},
        {"cr3", "CR3 image"},   {"pdf", "PDF image"},  {"", "Other"},          {"é", "É image"},
        {"HIF", "HEIC image"},  {"hif", "HEIC image"}, {"svgz", "SVGZ image"}, {"avif", "AVIF image"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileTypeDisplayName(c.extension), c.name) << c.extension;
}

TEST(BrowserItem, IdentifiersNameTheFolderPathOrTheImagePath) {
    EXPECT_EQ(BrowserItem::folder("/Volumes/Disk/Shoot").id(), "folder-/Volumes/Disk/Shoot");
    // The trailing slash is dropped before the id is built, so both spellings of a folder name the
    // same item.
    EXPECT_EQ(BrowserItem::folder("/Volumes/Disk/Shoot/").id(), "folder-/Volumes/Disk/Shoot");

    const auto first = BrowserItem::image(ImageFile("/p/a.jpg", test::at(0)));
    const auto again = BrowserItem::image(ImageFile("/p/./a.jpg", test::at(5)));  // the same file, read again
    const auto other = BrowserItem::image(ImageFile("/p/b.jpg", test::at(0)));
    // The form is an upper-case UUID with version digit 8 and the standard variant bits (8, 9, A
    // or B).
    static const std::regex form("image-[0-9A-F]{8}-[0-9A-F]{4}-8[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first.id(), form)) << first.id();
    // The `/./` and the different date must not change the id: it follows from the normalized path
    // alone.
    EXPECT_EQ(first.id(), again.id()) << "a rescan keeps what is keyed by the id (the grid's selection)";
    EXPECT_NE(first.id(), other.id());
    // Unlike `id()`, `folderID()` differs between two values made for the same file, so it can't
    // be used to recognise a file across rescans.
    EXPECT_NE(first.imageFile()->folderID(), again.imageFile()->folderID());
    EXPECT_NE(first.imageFile()->id(), first.imageFile()->folderID());
    EXPECT_EQ(first.id(), "image-" + first.imageFile()->id().string());
}

TEST(ImageFile, PixelSizePrefersTheKnownSizeAndNeverStoresARead) {
    test::ImageFactsScope facts;
    ImageFile known("/gone/photo.jpg", test::at(0));
    known.cachedSize = PixelSize{6000, 4000};
    EXPECT_EQ(known.pixelSize(), (PixelSize{6000, 4000}));  // the file is not there at all

    ImageFile read("/p/stored-sideways.jpg", test::at(0));
    // The miss must not be remembered: once the facts hold a size, the same object has to report
    // it.
    EXPECT_EQ(read.pixelSize(), std::nullopt);  // unreadable: no size
    facts->setPixelSize(read.url(), PixelSize{6000, 4000});
    EXPECT_EQ(read.pixelSize(), (PixelSize{6000, 4000}));
    // A size that was looked up is returned without being written to `cachedSize`; that field
    // holds only what was assigned to it.
    EXPECT_FALSE(read.cachedSize.has_value());
}

TEST(ImageFile, CopiesShareTheSidecarUntilOneIsEdited) {
    ImageFile a("/p/a.jpg", test::at(0));
    XMPMetadata xmp;
    xmp.basic = BasicXMPMetadata{};
    xmp.basic->rating = 3;
    a.xmpMetadata = xmp;
    ImageFile b = a;
    // `edit()` has to give `b` its own copy before the write, or the rating of 5 would show up in
    // `a` as well.
    b.xmpMetadata.edit().basic->rating = 5;
    EXPECT_EQ(a.xmpMetadata->basic->rating, 3);
    EXPECT_EQ(b.xmpMetadata->basic->rating, 5);
    b.xmpMetadata = std::nullopt;
    EXPECT_FALSE(b.xmpMetadata);
    EXPECT_TRUE(a.xmpMetadata);
}

TEST(ImageFile, ValuesMadeForTheSameFileShareOnePathWhileOneIsAlive) {
    auto listed = std::make_unique<ImageFile>("/p/a.jpg", test::at(0));
    ImageFile catalogued(ImageFile::identity("/p/a.jpg"), "/p/a.jpg", UUID::random(), test::at(1));
    const ImageFile other("/p/b.jpg", test::at(0));
    // These are smart pointers, so the comparison is of addresses: both values hold the very same
    // path object, not merely equal text.
    EXPECT_EQ(listed->sharedURL(), catalogued.sharedURL());
    EXPECT_NE(listed->sharedURL(), other.sharedURL());
    EXPECT_EQ(catalogued.url(), "/p/a.jpg");

    // The path goes with its last holder; a value made later gets the same text anew.
    const auto* first = listed->sharedURL().get();
    listed.reset();
    // `catalogued` still holds the path, so destroying `listed` must neither free nor replace it.
    EXPECT_EQ(catalogued.sharedURL().get(), first);
    // A weak pointer watches the path without keeping it alive; a shared one here would make the
    // expiry check below fail.
    const std::weak_ptr<const std::filesystem::path> last = catalogued.sharedURL();
    { const ImageFile gone = std::move(catalogued); }
    // The move handed the last reference to `gone`, which ended with its block. This also shows
    // that the moved-from `catalogued` holds no reference and that whatever shares the paths does
    // not own them.
    EXPECT_TRUE(last.expired());
    const ImageFile again("/p/a.jpg", test::at(2));
    EXPECT_EQ(again.url(), "/p/a.jpg");
}

// The root has no component to strip down to, so it stays "/". An extension is taken from the last
// component only, with its case kept: `/a/b.tar.GZ` gives "GZ", and the dot in the folder `a.d` is
// ignored.
TEST(PathText, IgnoresTrailingSeparators) {
    EXPECT_EQ(lastPathComponent("/a/b.jpg"), "b.jpg");
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(lastPathComponent("name"), "name");
    EXPECT_EQ(urlPath("/a/b//"), "/a/b");
    EXPECT_EQ(pathExtension("/a/b.tar.GZ"), "GZ");
    EXPECT_EQ(pathExtension("/a.d/noext"), "");
}
