// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OrientationService/ApplyOrientationToImage.h"
#include "Metadata/OrientationService/XMPOrientationArithmetic.h"
#include "Metadata/OrientationService/XMPOrientationService.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/Orientation.h"
#include "SidecarServiceTestSupport.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::Picture;

// 3 × 2 pixels, all different, so every orientation of it looks different.
Picture asymmetricGrid() {
    // Each pixel's first channel is 40 times its index, so 0, 40, 80 in the upper row and 120,
    // 160, 200 in the lower. The highest byte is 40 × 5 + 2 = 202, which still fits.
    auto buffer = platform::PictureBuffer::allocate(3, 2, platform::PixelFormat::rgb8());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) buffer->row(y)[x * 3 + c] = static_cast<std::uint8_t>(40 * (y * 3 + x) + c);
    return std::move(buffer).value().freeze(platform::ColorSpace::sRGB());
}

Picture shown(const Picture& stored, int exifCode) { return platform::applyOrientation(stored, exifCode).value(); }

// The EXIF code under which the stored grid looks like `picture`.
int codeShowing(const Picture& picture) {
    const Picture grid = asymmetricGrid();
    int found = 0;
    // Runs through all eight codes instead of stopping at the first match, so that two codes
    // giving the same picture would be noticed. A result of 0 means that none matched.
    for (int code = 1; code <= 8; ++code) {
        if (shown(grid, code).samePixels(picture)) {
            EXPECT_EQ(found, 0) << "the grid is not asymmetric";
            found = code;
        }
    }
    return found;
}

// The code of what the photo shown under `code` looks like after n clockwise quarter turns.
int codeAfterTurning(int code, int n) {
    // The double modulo brings any n into 0 to 3, as % keeps the sign in C++: -1 gives (-1 + 4) %
    // 4 = 3, and 5 gives 1.
    return codeShowing(platform::applyTransform(shown(asymmetricGrid(), code), {false, (n % 4 + 4) % 4}).value());
}

TEST(XMPOrientationArithmetic, EXIFCodesMatchThePixelsOfTheirFields) {
    const Picture grid = asymmetricGrid();
    for (int code = 1; code <= 8; ++code) {
        const XMPOrientation o = XMPOrientation::fromEXIF(code);
        EXPECT_EQ(o.exifValue(), code);
        EXPECT_TRUE(applyOrientationToImage(grid, o.mirrored, o.quarterTurnsCW)->samePixels(shown(grid, code))) << code;
    }
    EXPECT_EQ(XMPOrientation::fromEXIF(0), XMPOrientation::identity());
    EXPECT_EQ(XMPOrientation::fromEXIF(9), XMPOrientation::identity());
    EXPECT_EQ((XMPOrientation{true, 2}.exifValue()), 4);
    EXPECT_EQ(exifValueUInt32(xmpOrientationClockwise), 6u);
    EXPECT_EQ(exifValueUInt32(xmpOrientationCounterClockwise), 8u);
    // An odd number of quarter turns swaps width and height; a half turn, mirrored or not, keeps
    // them.
    EXPECT_EQ(orientedSize(xmpOrientationClockwise, 4000, 3000), (std::pair<double, double>{3000, 4000}));
    EXPECT_EQ(orientedSize(XMPOrientation{true, 2}, 4000, 3000), (std::pair<double, double>{4000, 3000}));
}

TEST(XMPOrientationArithmetic, TurnsFollowThePixelsForAllEightOrientations) {
    for (int code = 1; code <= 8; ++code) {
        const XMPOrientation o = XMPOrientation::fromEXIF(code);
        for (const int n : {1, 2, 3, -1, 5}) {
            // The arithmetic is checked against pixels: codeAfterTurning really turns the picture
            // and looks up its code. For code 1 and n = 1 both give 6.
            EXPECT_EQ(rotated(o, n).exifValue(), codeAfterTurning(code, n)) << "code " << code << " turned " << n;
        }
        EXPECT_EQ(rotated(o, 4), o);
        // Holds for the mirrored codes too, where turning back by the same count would not be
        // enough.
        EXPECT_EQ(combined(o, inverted(o)), XMPOrientation::identity()) << code;
    }
}

// What a renderer that already applied the file's orientation applies on top must show the
// sidecar's orientation.
TEST(XMPOrientationArithmetic, RelativeAndCombinedFollowThePixels) {
    const Picture grid = asymmetricGrid();
    for (int base = 1; base <= 8; ++base) {
        for (int target = 1; target <= 8; ++target) {
            const XMPOrientation b = XMPOrientation::fromEXIF(base);
            const XMPOrientation t = XMPOrientation::fromEXIF(target);
            const XMPOrientation change = relative(b, t);
            // The first argument of combined acts first, so b followed by the change must land on
            // t for all 64 pairs.
            EXPECT_EQ(combined(b, change), t) << base << " → " << target;
            const Picture rendered = applyOrientationToImageOrSame(shown(grid, base), change.mirrored, change.quarterTurnsCW);
            EXPECT_TRUE(rendered.samePixels(shown(grid, target))) << base << " → " << target;
        }
    }
    // Code 6 is one clockwise turn, so three more complete the circle and bring it upright.
    EXPECT_EQ(relative(XMPOrientation::fromEXIF(6), XMPOrientation::fromEXIF(1)), (XMPOrientation{false, 3}));
    EXPECT_EQ(relative(XMPOrientation::fromEXIF(2), XMPOrientation::fromEXIF(1)), (XMPOrientation{true, 0}));
}

// The transform maps each stored pixel centre onto the place of that pixel in the shown picture.
TEST(XMPOrientationArithmetic, DrawingTransformMovesPixelsWhereTheyAreShown) {
    const Picture grid = asymmetricGrid();
    for (int code = 1; code <= 8; ++code) {
        const XMPOrientation o = XMPOrientation::fromEXIF(code);
        const Picture out = shown(grid, code);
        // Takes the stored size, not the shown one: for a quarter turn the output is 2 × 3 while
        // the grid is 3 × 2.
        const AffineTransform t = orientationTransform(o, grid.width(), grid.height());
        for (int y = 0; y < grid.height(); ++y) {
            for (int x = 0; x < grid.width(); ++x) {
                // Centres keep the result clear of pixel borders. Under code 6 the centre (0.5,
                // 0.5) goes to (1.5, 0.5), thus pixel (1, 0) of a picture 2 wide; the corner (0,
                // 0) would go to (2, 0), outside it.
                const double px = x + 0.5, py = y + 0.5;
                const int ox = static_cast<int>(std::floor(t.a * px + t.c * py + t.tx));
                const int oy = static_cast<int>(std::floor(t.b * px + t.d * py + t.ty));
                // Fatal, because the next line would otherwise read outside the shown picture.
                ASSERT_TRUE(ox >= 0 && oy >= 0 && ox < out.width() && oy < out.height()) << code;
                // Comparing the first channel is enough, since it differs in each pixel of the
                // grid.
                EXPECT_EQ(out.row(oy)[ox * 3], grid.row(y)[x * 3]) << "code " << code << " pixel " << x << "," << y;
            }
        }
    }
}

TEST(XMPOrientationArithmetic, ApplyToImage) {
    const Picture grid = asymmetricGrid();
    const auto same = applyOrientationToImage(grid, false, 4);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->data(), grid.data());  // the same picture, not a copy
    const auto turned = applyOrientationToImage(grid, false, 1);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 2);
    EXPECT_EQ(turned->height(), 3);
    EXPECT_EQ(turned->row(0)[0], grid.row(1)[0]);  // top-left is the source's bottom-left
    // An empty picture gives no result, even though mirroring was asked for.
    EXPECT_FALSE(applyOrientationToImage(Picture(), true, 0));
}

// Each test gets a folder of its own together with the scopes through which it watches log entries
// and undo records. The service is declared last, so it is destroyed first, while those are still
// in place.
struct OrientationFixture : ::testing::Test {
    test::SidecarTestScope sidecars;
    test::OperationsLogScope log;
    test::UndoHookScope undo;
    test::TempDir dir;
    XMPOrientationService service;

    // The grid is stored as it is, and only the orientation tag says how to show it. The JPEG's
    // pixels are not compared in these tests, so its lossy coding does not matter.
    fs::path photo(const std::string& name, int exifCode) {
        const fs::path path = dir / name;
        platform::EncodeOptions options;
        options.orientation = exifCode;
        EXPECT_TRUE(platform::ImageDestination::write(asymmetricGrid(), path, platform::ImageFormat::jpeg, options));
        return path;
    }
    // Reads the sidecar back through a manager of its own rather than the service. Without a
    // sidecar and with one lacking the tag the answer is the same, nullopt.
    std::optional<std::int64_t> storedTag(const fs::path& image) {
        const auto xmp = XMPSidecarManager().loadMetadata(image, std::nullopt);
        return xmp ? xmp->tiffOrientation : std::nullopt;
    }
};

// For every file orientation and both directions: one turn writes the code the pixels call
// for; the turn back returns to the file's orientation and removes the tag.
TEST_F(OrientationFixture, RotateWritesThePixelResultAndRemovesTheTagWhenBackAtTheFile) {
    test::NotificationRecorder posts("XMPOrientationChanged");
    int photos = 0;
    for (int file = 1; file <= 8; ++file) {
        for (const int n : {1, -1}) {
            // A new photo for each of the 16 cases, so that every first turn starts without a
            // sidecar.
            const fs::path img = photo(std::to_string(++photos).append(".jpg"), file);
            ASSERT_EQ(service.exifOrientation(img).exifValue(), file);
            const int turned = codeAfterTurning(file, n);

            const auto first = service.rotate(img, n);
            ASSERT_TRUE(first);
            EXPECT_EQ(first->exifValue(), turned) << file << " by " << n;
            EXPECT_EQ(storedTag(img), turned);
            EXPECT_TRUE(service.hasOrientationOverride(img));
            EXPECT_EQ(service.effectiveOrientation(img), *first);

            // The opposite turn lands on the file's own code. A tag repeating the EXIF would be
            // redundant, so it is taken out instead of written.
            const auto back = service.rotate(img, -n);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->exifValue(), file);
            EXPECT_EQ(storedTag(img), std::nullopt) << file << " by " << n;
            EXPECT_FALSE(service.hasOrientationOverride(img));

            // The log and the posts pile up over all cases, so only the last two of each belong to
            // this photo.
            const auto entries = log.entries();
            ASSERT_GE(entries.size(), 2u);
            // For a file with code 1 turned clockwise the details read "1 → 6", then "6 → 1" with
            // the note on the removal.
            const std::string there = "tiff:Orientation " + std::to_string(file) + " \u2192 " + std::to_string(turned);
            const std::string home = "tiff:Orientation " + std::to_string(turned) + " \u2192 " + std::to_string(file) +
                                     " (removed: the same as the file's EXIF)";
            EXPECT_EQ(entries[entries.size() - 2].details, there);
            EXPECT_EQ(entries.back().details, home);
            EXPECT_EQ(entries.back().operation, "SET_ORIENTATION");
            EXPECT_EQ(entries.back().fileName, img.filename().string());

            const auto all = posts.posts();
            ASSERT_GE(all.size(), 2u);
            // Turns are announced clockwise in 1 to 3, so -1 goes out as 3; the way back is 4 - d,
            // which swaps the two.
            const std::int64_t d = n == 1 ? 1 : 3;
            EXPECT_EQ(all[all.size() - 2],
                      (ValueMap{{"imageURL", Value(img)}, {"orientation", Value(turned)}, {"quarterTurns", Value(d)}}));
            EXPECT_EQ(all.back(),
                      (ValueMap{{"imageURL", Value(img)}, {"orientation", Value(file)}, {"quarterTurns", Value(4 - d)}}));
        }
    }
    // 8 file codes × 2 directions × 2 turns make 32.
    EXPECT_EQ(undo.outside().size(), 32u);
}

TEST_F(OrientationFixture, WholeTurnsChangeNothing) {
    const fs::path img = photo("a.jpg", 6);
    test::NotificationRecorder posts("XMPOrientationChanged");
    // Zero, one whole turn and two backwards come to the same thing: the call succeeds with the
    // file's orientation.
    for (const int n : {0, 4, -8}) {
        const auto result = service.rotate(img, n);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exifValue(), 6);
    }
    EXPECT_FALSE(fs::exists(XMPWriter::sidecarURLForWriting(img)));
    EXPECT_TRUE(posts.posts().empty());
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(undo.outside().empty());
}

TEST_F(OrientationFixture, SidecarOrientationAndRelative) {
    const fs::path img = photo("b.jpg", 6);
    EXPECT_EQ(service.xmpOrientation(img), std::nullopt);
    EXPECT_EQ(service.relativeOrientation(img), XMPOrientation::identity());
    // Without a sidecar tag the orientation passed in comes back, in place of the file's 6.
    EXPECT_EQ(service.effectiveOrientation(img, XMPOrientation{true, 0}), (XMPOrientation{true, 0}));
    // Written directly to disk after the service has found no sidecar, so the answers below must
    // come from the new file.
    test::writeFile(dir / "b.xmp", test::describedPacket("tiff:Orientation=\"1\""));
    EXPECT_EQ(service.xmpOrientation(img), XMPOrientation::identity());
    // The file's 6 already turns the picture once clockwise; three more turns lead to the
    // sidecar's upright 1.
    EXPECT_EQ(service.relativeOrientation(img), (XMPOrientation{false, 3}));
    EXPECT_EQ(service.relativeOrientationFromBase(img, XMPOrientation::identity()), XMPOrientation::identity());
    // Even code 1 overrides, as the tag is there and differs from the file's 6.
    EXPECT_TRUE(service.hasOrientationOverride(img));
    EXPECT_EQ(service.exifOrientation(dir / "missing.jpg"), XMPOrientation::identity());
}

TEST_F(OrientationFixture, ResetRemovesTheTagAndAnnouncesTheFilesOrientation) {
    const fs::path img = photo("c.jpg", 3);
    test::NotificationRecorder posts("XMPOrientationChanged");
    ASSERT_TRUE(service.resetOrientation(img));  // nothing to reset
    EXPECT_TRUE(posts.posts().empty());

    ASSERT_TRUE(service.rotate(img, 1));
    ASSERT_TRUE(service.resetOrientation(img));
    EXPECT_EQ(storedTag(img), std::nullopt);
    // The turns are 0 although the photo does go back from 8 to 3: a reset announces the final
    // orientation, not a movement.
    EXPECT_EQ(posts.posts().back(),
              (ValueMap{{"imageURL", Value(img)}, {"orientation", Value(3)}, {"quarterTurns", Value(0)}}));
    EXPECT_EQ(log.entries().size(), 1u);  // the reset logs nothing
    // One for the turn and one for the reset; the first reset, which had nothing to do, left none.
    EXPECT_EQ(undo.outside().size(), 2u);
}

TEST_F(OrientationFixture, ReadOnlyShareRefusesRotateAndReset) {
    const fs::path img = photo("d.jpg", 1);
    // The sidecar is written before the folder becomes read-only to the guard, so that rotate and
    // reset both have a tag they could change.
    test::writeFile(dir / "d.xmp", test::describedPacket("tiff:Orientation=\"6\""));
    XMPWriteGuard::setReadOnlyRoots({dir.path().string()});
    const auto rotated = service.rotate(img, 1);
    ASSERT_FALSE(rotated);
    ASSERT_NE(rotated.error().guardError(), nullptr);
    EXPECT_EQ(rotated.error().guardError()->fileName, "d.jpg");
    const auto reset = service.resetOrientation(img);
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().guardError()->fileName, "d.jpg");
    // A refused change must leave the tag as it was: neither turned to 3 nor removed.
    EXPECT_EQ(storedTag(img), 6);
    EXPECT_TRUE(undo.outside().empty());
    EXPECT_TRUE(log.entries().empty());
}

}  // namespace
}  // namespace vt
