// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/AttachmentFiles.h"
#include "Feedback/AttachmentImageReader.h"
#include "Feedback/AttachmentTypes.h"
#include "Feedback/DroppedURLDownload.h"
#include "Feedback/EncodeImageToFit.h"
#include "Feedback/FeedbackReportPayload.h"
#include "Feedback/KeyboardLayoutName.h"
#include "Feedback/ZUVEFeedbackChatVM.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <random>
#include <thread>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// A smooth picture that compresses well, the opposite of noise(). Red grows with x and green with
// y; at width 40 the last column gets 39 * 255 / 40 = 248, so the division keeps each value within
// a byte.
Picture gradient(int width, int height) {
    auto buffer = PictureBuffer::allocate(width, height, PixelFormat::rgb8());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + x * 3;
            p[0] = std::uint8_t(x * 255 / width);
            p[1] = std::uint8_t(y * 255 / height);
            p[2] = 128;
        }
    return std::move(*buffer).freeze(ColorSpace::sRGB());
}

// Noise does not compress: its PNG and JPEG sizes grow with its area.
Picture noise(int width, int height, unsigned seed = 7) {
    // The seed is given and the standard fixes the generator's sequence, so each run gets the same
    // bytes and the size-dependent tests below don't vary by chance.
    std::mt19937 random(seed);
    auto buffer = PictureBuffer::allocate(width, height, PixelFormat::rgb8());
    for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < buffer->bytesPerRow(); ++i) buffer->row(y)[i] = std::uint8_t(random());
    return std::move(*buffer).freeze(ColorSpace::sRGB());
}

std::string png(const Picture& picture) {
    return *ImageDestination::encode(picture, ImageFormat::png);
}

AttachmentImage smallImage() {
    return AttachmentImage::fromPicture(gradient(40, 30));
}

// Adds n small pasted images.
void fill(ZUVEFeedbackChatVM& model, int n) {
    // Counts from what is already there, so it can top up a composer that holds other attachments.
    // A failed ASSERT leaves this helper but not the test that called it.
    const std::size_t before = model.pending()->size();
    std::vector<AttachmentImage> images(std::size_t(n), smallImage());
    model.addPastedImages(images);
    ASSERT_EQ(model.pending()->size(), before + std::size_t(n));
}

std::string notice(ZUVEFeedbackChatVM& model) {
    return model.attachNotice()->value_or("<none>");
}

fs::path fixture(const std::string& relative) {
    return test::fixturesDir() / relative;
}

}  // namespace

TEST(FeedbackAttachments, PastedImagesStopAtSixWithTheirNotice) {
    ZUVEFeedbackChatVM model;
    fill(model, 5);
    EXPECT_EQ(notice(model), "<none>");
    // Three images meet one free slot: the first goes in, the other two are dropped. The result is
    // true because at least one was added.
    EXPECT_TRUE(model.addPastedImages({smallImage(), smallImage(), smallImage()}));
    ASSERT_EQ(model.pending()->size(), 6u);
    // The number is the attachment's place in the list: five were there, so this one is 6.
    EXPECT_EQ(model.pending()->back().name, "screenshot-6.png");
    EXPECT_EQ(model.pending()->back().mime, "image/png");
    EXPECT_EQ(notice(model), "Only 6 attachments per message — extra images were not added.");

    // An empty list still replaces the notice.
    EXPECT_FALSE(model.addPastedImages({}));
    EXPECT_EQ(notice(model), "<none>");
    // An image without pixels can't be encoded, yet the notice speaks of the limit: a full
    // composer is reported before encoding is tried. The fresh composer below gets the encoding
    // notice for the same image.
    EXPECT_FALSE(model.addPastedImages({AttachmentImage{}}));
    EXPECT_EQ(notice(model), "Only 6 attachments per message — extra images were not added.");

    // With six attachments the valid indices are 0 to 5, so both of these calls must do nothing.
    model.removeAttachment(6);
    model.removeAttachment(-1);
    EXPECT_EQ(model.pending()->size(), 6u);
    model.removeAttachment(0);
    EXPECT_EQ(model.pending()->size(), 5u);
    // The attachments that remain keep their names; they aren't numbered again after a removal.
    EXPECT_EQ(model.pending()->front().name, "screenshot-2.png");
    ASSERT_TRUE(model.attachNotice()->has_value());  // removing leaves the notice alone

    ZUVEFeedbackChatVM fresh;
    EXPECT_FALSE(fresh.addPastedImages({AttachmentImage{}}));
    EXPECT_EQ(notice(fresh), "A pasted image could not be encoded.");
}

TEST(FeedbackAttachments, ADocumentBecomesAPreviewAndItsZippedOriginal) {
    const fs::path pdf = fixture("vips-8.14.1/cmyktest.pdf");
    ZUVEFeedbackChatVM model;
    model.addFiles({pdf});
    // One document takes two slots: the preview comes first, then the archive with the original.
    ASSERT_EQ(model.pending()->size(), 2u) << notice(model);
    const ZUVEFeedbackAttachment& preview = model.pending()->at(0);
    const ZUVEFeedbackAttachment& archive = model.pending()->at(1);
    // The preview may come out as either format, so the expected name and notes are built from the
    // type it reports.
    const std::string kind = preview.mime == "image/jpeg" ? "JPEG" : "PNG";
    EXPECT_EQ(preview.name, kind == "JPEG" ? "cmyktest.jpg" : "cmyktest.png");
    EXPECT_EQ(preview.note, "preview rasterized to " + kind);
    EXPECT_FALSE(preview.isArchive);
    ASSERT_TRUE(preview.preview);
    // One pixel per point of the page.
    auto decoded = ImageSource::fromBytes(std::string(preview.data.begin(), preview.data.end()));
    ASSERT_TRUE(decoded);
    EXPECT_GT(decoded->properties().pixelWidth, 100);

    EXPECT_EQ(archive.name, "cmyktest.pdf.zip");
    // The archive is labelled image/png although its bytes are a ZIP, as the signature check below
    // shows; isArchive and the name are what tell it apart.
    EXPECT_EQ(archive.mime, "image/png");
    EXPECT_TRUE(archive.isArchive);
    ASSERT_GE(archive.data.size(), 4u);
    // A ZIP file starts with the local file header signature "PK", 3, 4.
    EXPECT_EQ(std::string(archive.data.begin(), archive.data.begin() + 4), std::string("PK\3\4", 4));
    // The archive's size depends on the compressor, so the expected text is built from the size it
    // really has.
    const std::string zipNote =
        "original sent zipped as “cmyktest.pdf.zip” (" + attachmentSizeText(archive.data.size()) + ")";
    EXPECT_EQ(archive.note, zipNote);
    EXPECT_EQ(notice(model), "“cmyktest.pdf”: preview rasterized to " + kind + "; " + zipNote + ".");
    // Both pass the service's rules.
    EXPECT_TRUE(buildPaletteReportPayload("see attached", *model.pending()));

    ZUVEFeedbackChatVM nearlyFull;
    fill(nearlyFull, 5);
    // Five of six slots are taken and the document needs two, so it is refused whole: no preview
    // goes in without its original.
    nearlyFull.addFiles({pdf});
    EXPECT_EQ(nearlyFull.pending()->size(), 5u);
    EXPECT_EQ(notice(nearlyFull),
              "“cmyktest.pdf” needs 2 attachment slots and only 1 are left — send it in a separate message.");
}

TEST(FeedbackAttachments, FixtureFilesOfOtherToolsConvert) {
    test::TempDir dir;
    // Extensions are compared lower-cased.
    const fs::path heic = dir / "IMG_3578.HEIC";
    fs::copy_file(fixture("exiv2-0.27.6/IMG_3578.heic"), heic);
    ZUVEFeedbackChatVM model;
    model.addFiles({heic, fixture("ghostscript-10.0.0/tiger.eps")});
    // The photo gives one attachment and the EPS file two, its preview and its zipped original.
    ASSERT_EQ(model.pending()->size(), 3u) << notice(model);
    const ZUVEFeedbackAttachment& photo = model.pending()->at(0);
    const std::string kind = photo.mime == "image/jpeg" ? "JPEG" : "PNG";
    EXPECT_EQ(photo.name, kind == "JPEG" ? "IMG_3578.jpg" : "IMG_3578.png");
    ASSERT_TRUE(photo.note);
    // Just the start is compared, because the note may go on after the format's name.
    EXPECT_EQ(photo.note->rfind("converted from .heic to " + kind, 0), 0u) << *photo.note;

    const ZUVEFeedbackAttachment& tiger = model.pending()->at(1);
    EXPECT_EQ(tiger.note, "preview rasterized to PNG");
    EXPECT_EQ(tiger.name, "tiger.png");
    auto drawn = ImageSource::fromBytes(std::string(tiger.data.begin(), tiger.data.end()));
    ASSERT_TRUE(drawn);
    // Its bounding box is 0 0 550 568 (points), which is its size in pixels here.
    EXPECT_NEAR(drawn->properties().pixelWidth, 550, 2);
    EXPECT_NEAR(drawn->properties().pixelHeight, 568, 2);
    EXPECT_EQ(model.pending()->at(2).name, "tiger.eps.zip");
    // The notice has one line for each file, so the text up to the first newline is the photo's.
    // The file keeps its upper-case name here, while the note gives the extension in lower case.
    EXPECT_EQ(notice(model).substr(0, notice(model).find('\n')),
              "“IMG_3578.HEIC”: " + *photo.note + ".");
}

TEST(FeedbackAttachments, FilesThatCannotBeSentAreNamedWithTheirReason) {
    test::TempDir dir;
    test::writeFile(dir / "empty.pdf", "");
    // The 12 bytes are the JPEG 2000 signature box. Their length is passed because the first byte
    // is a NUL, which would otherwise end the string at once.
    test::writeFile(dir / "scan.jp2", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + std::string(100, 'x'));
    // Refused by its extension: the notice quotes ".pict" in lower case but keeps the file's name
    // as it is on disk.
    test::writeFile(dir / "old.PICT", std::string(600, '\0'));
    test::writeFile(dir / "mystery.psd", "8BPS not really a Photoshop file");
    ZUVEFeedbackChatVM model;
    // A file that is refused doesn't stop the ones after it: the notice has a line for each of the
    // five, in the order given, and the last one is still added.
    model.addFiles({dir / "missing.png", dir / "empty.pdf", dir / "scan.jp2", dir / "old.PICT", dir / "mystery.psd"});
    EXPECT_EQ(notice(model),
              "“missing.png”: could not be read.\n"
              "“empty.pdf”: could not be read.\n"
              "“scan.jp2”: “.jp2” is not an image format we can send — attach a PNG, JPEG or SVG (or paste a "
              "screenshot).\n"
              "“old.PICT”: “.pict” is not an image format we can send — attach a PNG, JPEG or SVG (or paste a "
              "screenshot).\n"
              "“mystery.psd”: original sent zipped as “mystery.psd.zip” (" +
                  attachmentSizeText(model.pending()->empty() ? 0 : model.pending()->back().data.size()) + ").");
    // A document that does not open as a picture travels zipped, without a preview.
    ASSERT_EQ(model.pending()->size(), 1u);
    EXPECT_TRUE(model.pending()->at(0).isArchive);
    EXPECT_FALSE(model.pending()->at(0).preview);

    // A document too large to ever zip below the limit is turned away before it is read.
    {
        ZUVEFeedbackChatVM big;
        const fs::path huge = dir / "huge.pdf";
        test::writeFile(huge, "%PDF");
        fs::resize_file(huge, documentReadLimit + 1);  // sparse: nothing is written
        big.addFiles({huge});
        EXPECT_EQ(notice(big), "“huge.pdf”: is " + attachmentSizeText(documentReadLimit + 1) + ", too large to attach (" +
                                   attachmentSizeText(documentReadLimit) +
                                   " at most) — zip it yourself and send it another way.");
        EXPECT_TRUE(big.pending()->empty());
    }

    // A full composer names the first file it turns away and looks at no more.
    fill(model, 5);
    // The archive from above and five images make six. The empty file would be refused as
    // unreadable too, but the notice gives the limit, so free slots are checked before the file
    // is.
    model.addFiles({dir / "empty.pdf", dir / "scan.jp2"});
    EXPECT_EQ(notice(model), "Only 6 attachments per message — “empty.pdf” was not added.");
}

TEST(FeedbackAttachments, SVGAtTheLimitIsKeptAndOneByteMoreIsRefused) {
    test::TempDir dir;
    const std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"><!--";
    const std::string tail = "--><rect width=\"20\" height=\"10\" fill=\"red\"/></svg>";
    // The padding sits inside an XML comment, so the picture stays valid at whatever length is
    // needed. Head, padding and tail add up to the limit exactly, 5 * 1024 * 1024 = 5242880 bytes.
    const std::string atLimit = head + std::string(attachmentByteLimit - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(atLimit.size(), 5242880u);
    const std::string over = head + std::string(attachmentByteLimit + 1 - head.size() - tail.size(), 'x') + tail;
    test::writeFile(dir / "exact.svg", atLimit);
    test::writeFile(dir / "over.SVG", over);

    ZUVEFeedbackChatVM model;
    model.addFiles({dir / "exact.svg", dir / "over.SVG"});
    ASSERT_EQ(model.pending()->size(), 1u);
    const ZUVEFeedbackAttachment& kept = model.pending()->at(0);
    EXPECT_EQ(kept.name, "exact.svg");
    EXPECT_EQ(kept.mime, "image/svg+xml");
    // An SVG is kept byte for byte and not rewritten, so its size can be compared with the limit
    // directly.
    EXPECT_EQ(std::string(kept.data.begin(), kept.data.end()), atLimit);
    ASSERT_TRUE(kept.preview);
    EXPECT_EQ(kept.preview->width(), 20);
    // Sizes are shown in decimal megabytes: 5242880 bytes are 5.24 MB and one byte more reads the
    // same, so both numbers in the text are 5.2.
    EXPECT_EQ(notice(model), "“over.SVG”: SVG is 5.2 MB, over the 5.2 MB per-file limit.");

    // The same limit for artwork handed over as bytes.
    EXPECT_FALSE(model.addArtwork(over, "selection-2.svg"));
    EXPECT_EQ(notice(model), "That piece of artwork is too large to attach (over 5 MB).");
    // Empty artwork is refused as well, with the same words as artwork over the limit.
    EXPECT_FALSE(model.addArtwork("", "selection-2.svg"));
    EXPECT_EQ(notice(model), "That piece of artwork is too large to attach (over 5 MB).");
    EXPECT_TRUE(model.addArtwork(atLimit, "selection-2.svg"));
    // Artwork that is accepted clears the notice left by the two refusals before it.
    EXPECT_EQ(notice(model), "<none>");
    EXPECT_EQ(model.pending()->back().name, "selection-2.svg");
    std::vector<AttachmentImage> four(4, smallImage());
    model.addPastedImages(four);
    // Two SVG files and four images fill the six slots. These bytes were accepted above, so the
    // refusal can come from the count alone.
    EXPECT_FALSE(model.addArtwork(atLimit, "selection-7.svg"));
    EXPECT_EQ(notice(model), "Only 6 attachments per message — the dropped artwork was not added.");
}

TEST(FeedbackAttachments, ImagesOverTheLimitAreReencodedUntilTheyFit) {
    test::TempDir dir;
    // A small picture with megabytes of trailing bytes: its PNG re-encoding fits at once.
    test::writeFile(dir / "padded.png", png(gradient(300, 200)) + std::string(attachmentByteLimit, '\0'));

    // Noise whose full-size JPEG just misses the limit and whose three-quarter one fits.
    const Picture tile = noise(256, 256);
    EncodeOptions jpeg80;
    jpeg80.quality = 0.8;
    // The size of a JPEG of noise grows with its area, so one small tile gives the bytes per pixel
    // from which the size of a large picture can be foretold.
    const double bytesPerPixel = double(ImageDestination::encode(tile, ImageFormat::jpeg, jpeg80)->size()) / (256.0 * 256.0);
    // Solves side * side * bytesPerPixel = 1.15 * limit. With 1 byte per pixel that is the root of
    // 6029312, or 2455. At three quarters of the side the area is 0.5625 as large, which gives
    // about 0.65 of the limit, so the first smaller step fits.
    const int side = int(std::sqrt(1.15 * double(attachmentByteLimit) / bytesPerPixel));
    const Picture big = noise(side, side);
    // The side rests on an estimate; if the full-size JPEG came in under the limit, no scaling
    // would be needed and the test would prove nothing.
    ASSERT_GT(ImageDestination::encode(big, ImageFormat::jpeg, jpeg80)->size(), attachmentByteLimit);
    test::writeFile(dir / "noise.png", png(big));

    ZUVEFeedbackChatVM model;
    model.addFiles({dir / "padded.png", dir / "noise.png"});
    ASSERT_EQ(model.pending()->size(), 2u) << notice(model);
    EXPECT_EQ(model.pending()->at(0).name, "padded.png");
    // It stays a PNG with its own name: the bytes after the picture's end are lost when it is
    // decoded and encoded again, and the rest is small.
    EXPECT_EQ(model.pending()->at(0).mime, "image/png");
    EXPECT_EQ(model.pending()->at(1).name, "noise.jpg");
    EXPECT_EQ(model.pending()->at(1).mime, "image/jpeg");
    EXPECT_LE(model.pending()->at(1).data.size(), attachmentByteLimit);
    EXPECT_EQ(notice(model),
              "“padded.png”: recompressed to fit 5.2 MB.\n“noise.png”: scaled to 75% JPEG to fit 5.2 MB.");
    auto scaled = ImageSource::fromBytes(
        std::string(model.pending()->at(1).data.begin(), model.pending()->at(1).data.end()));
    ASSERT_TRUE(scaled);
    // The scaled side is rounded to the nearest pixel, not cut off: a side of 2455 gives 1841.25
    // and so 1841.
    EXPECT_EQ(scaled->properties().pixelWidth, int(std::lround(side * 0.75)));
}

TEST(FeedbackAttachments, ImagesAreRasterisedAtTheirSizeInPoints) {
    // Two pixels for each point in both directions, as on a high-density screen: 200 by 100 pixels
    // shown at 100 by 50 points.
    AttachmentImage retina;
    retina.pixels = gradient(200, 100);
    retina.pointWidth = 100;
    retina.pointHeight = 50;
    const auto full = rasterizeImage(retina, 1);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width(), 100);
    EXPECT_EQ(full->height(), 50);
    // 100 points times 0.001 is a tenth of a pixel; each side is kept at one pixel or more, since
    // a picture without pixels couldn't be encoded.
    const auto tiny = rasterizeImage(retina, 0.001);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width(), 1);
    EXPECT_EQ(tiny->height(), 1);
    const auto fit = encodeImageToFit(retina);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->mime, "image/png");
    // No note means nothing was changed to make it fit: a picture that is small enough as a PNG
    // goes as it is.
    EXPECT_FALSE(fit->note);
    EXPECT_FALSE(encodeImageToFit(AttachmentImage{}));
}

TEST(FeedbackAttachments, PastingPrefersArtworkAndFallsBackToTheImage) {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>";
    ZUVEFeedbackChatVM model;
    // The empty first field is passed over in favour of the SVG text, and the image is left out
    // once artwork was taken, so one paste adds one attachment.
    EXPECT_TRUE(model.pasteImages({.publicSVGImage = "", .svgXML = svg, .images = {smallImage()}}));
    ASSERT_EQ(model.pending()->size(), 1u);
    EXPECT_EQ(model.pending()->at(0).name, "selection-1.svg");

    // Artwork over the limit: the image goes in instead, and its (empty) notice replaces
    // the artwork's.
    EXPECT_TRUE(model.pasteImages({.svgXML = std::string(attachmentByteLimit + 1, ' '), .images = {smallImage()}}));
    ASSERT_EQ(model.pending()->size(), 2u);
    // The number counts every attachment already there, not just screenshots: the SVG holds place
    // 1, so the image becomes 2.
    EXPECT_EQ(model.pending()->at(1).name, "screenshot-2.png");
    EXPECT_EQ(notice(model), "<none>");

    // No image objects: the PNG data.
    EXPECT_TRUE(model.pasteImages({.pngData = png(gradient(10, 10))}));
    EXPECT_EQ(model.pending()->size(), 3u);
    // With nothing to paste the answer is false, which tells the caller that the paste wasn't
    // used.
    EXPECT_FALSE(model.pasteImages({}));
}

TEST(FeedbackAttachments, DropsAreTakenByKindAndAddedFromTheMainQueue) {
    test::TempDir dir;
    test::writeFile(dir / "shot.png", png(gradient(10, 10)));
    ZUVEFeedbackChatVM model;
    // An item that carries none of the known kinds is turned down.
    EXPECT_FALSE(model.acceptDroppedItems({FeedbackDroppedItem{}}));
    // Another scheme is taken but nothing is fetched.
    EXPECT_TRUE(model.acceptDroppedItems({{.webAddress = "ftp://example.com/a.png"}}));
    // True means that the drop was taken, not that something will be added: this empty SVG leaves
    // no attachment behind.
    EXPECT_TRUE(model.acceptDroppedItems({{.svgData = ""}}));
    EXPECT_TRUE(model.acceptDroppedItems({{.file = dir / "shot.png"}, {.image = smallImage()}}));
    // Taking a drop returns before the list changes; the additions wait on the main queue until it
    // is drained.
    EXPECT_TRUE(model.pending()->empty());
    MainQueue::drain();
    // Two, although four items were taken: the ftp address and the empty SVG added nothing. The
    // order is that of the drop.
    ASSERT_EQ(model.pending()->size(), 2u);
    EXPECT_EQ(model.pending()->at(0).name, "shot.png");
    EXPECT_EQ(model.pending()->at(1).name, "screenshot-2.png");
}

TEST(FeedbackAttachments, DroppedAddressesAddOnlyRealAnswersAndLeaveNoFiles) {
    test::TempDir tmp;
    const char* previous = std::getenv("TMPDIR");
    // Copied at once, because the setenv below may change the memory that getenv returned;
    // afterwards `previous` just tells whether the variable was set.
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);

    const std::string picture = png(gradient(12, 12));
    httplib::Server server;
    server.Get("/missing.png", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content(picture, "image/png");  // an error page that happens to be a picture
    });
    server.Get("/pictures/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(picture, "image/png");
    });
    // The port is bound before the thread starts, so a request that comes early waits in the
    // backlog instead of being refused.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    ZUVEFeedbackChatVM model;
    EXPECT_TRUE(model.acceptDroppedItems({{.webAddress = base + "/missing.png"}}));
    MainQueue::drain();
    // The body is a valid picture, so it must be the 404 status that keeps it out; the failure
    // also leaves no notice.
    EXPECT_TRUE(model.pending()->empty());
    EXPECT_EQ(notice(model), "<none>");

    EXPECT_TRUE(model.acceptDroppedItems({{.webAddress = base + "/pictures/"}}));
    MainQueue::drain();
    ASSERT_EQ(model.pending()->size(), 1u);
    const std::string& name = model.pending()->at(0).name;
    // The address offers no file extension; the .png agrees with the type the server sent. What
    // stands before the suffix isn't foreseeable here, so just the end is compared.
    EXPECT_EQ(name.substr(name.size() - std::string("-dropped-image.png").size()), "-dropped-image.png");
    // TMPDIR points at a folder of the test's own, so a downloaded file that wasn't cleaned up
    // would show here.
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    // listen_after_bind() returns once the server is stopped, so stopping has to come before the
    // join.
    server.stop();
    thread.join();
    if (previous) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

TEST(FeedbackAttachments, NamesAndTypes) {
    struct MimeCase {
        std::optional<std::string> mime;
        std::optional<std::string> ext;
    };
    // Types are compared without regard to case, and aliases lead to one extension: image/jpg is
    // treated as image/jpeg, and image/heif gives heic. A type that isn't an image or document to
    // attach, or no type at all, gives none.
    for (const MimeCase& c : std::vector<MimeCase>{{"image/png", "png"},
                                                   {"IMAGE/JPEG", "jpg"},
                                                   {"image/jpg", "jpg"},
                                                   {"image/heif", "heic"},
                                                   {"application/postscript", "eps"},
                                                   {"application/vnd.adobe.illustrator", "ai"},
                                                   {"text/html", std::nullopt},
                                                   {std::nullopt, std::nullopt}})
        EXPECT_EQ(fileExtensionForMimeType(c.mime), c.ext) << c.mime.value_or("none");

    struct AddressCase {
        const char* address;
        const char* name;
    };
    // The query and the fragment are dropped, and a slash at the end is ignored. Escapes are
    // decoded before the last component is taken: "a%2Fb.png" becomes "a/b.png" and so gives
    // "b.png", which keeps slashes out of the name.
    for (const AddressCase& c : std::vector<AddressCase>{{"https://a.example/x/photo%20one.jpg?size=2#top", "photo one.jpg"},
                                                         {"https://a.example/x/dir/", "dir"},
                                                         {"https://a.example", ""},
                                                         {"https://a.example/a%2Fb.png", "b.png"}})
        EXPECT_EQ(lastPathComponentOfAddress(c.address), c.name) << c.address;

    using namespace std::string_literals;
    // The fields, each ended by a NUL, are rules, model, layouts, variants and options; the s
    // suffix keeps the NULs in the string. The index picks the same place in both lists: 1 gives
    // "de" and "nodeadkeys". At index 0 the variant is empty, so the next case expects plain "us"
    // without brackets.
    EXPECT_EQ(keyboardLayoutName("evdev\0pc105\0us,de\0,nodeadkeys\0grp:alt_shift_toggle\0"s, 1), "de(nodeadkeys)");
    EXPECT_EQ(keyboardLayoutName("evdev\0pc105\0us,de\0,nodeadkeys\0\0"s, 0), "us");
    // The property may stop after the layouts; missing variants count as empty.
    EXPECT_EQ(keyboardLayoutName("evdev\0pc105\0us\0"s, 0), "us");
    // Index 2 lies past the single layout, and the last case has an empty layout field; neither
    // gives a name.
    EXPECT_EQ(keyboardLayoutName("evdev\0pc105\0us\0\0\0"s, 2), std::nullopt);
    EXPECT_EQ(keyboardLayoutName("evdev\0pc105\0\0\0\0"s, 0), std::nullopt);
}
