// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/AttachmentImageReader.h"
#include "Feedback/UI/FeedbackMimeData.h"
#include "Feedback/UI/FeedbackPlatformSupport.h"
#include "Feedback/UI/QtAttachmentImageReader.h"
#include "Feedback/ZUVEFeedbackChatVM.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

using namespace vt;
namespace fs = std::filesystem;

namespace {

// Tests how clipboard and drop data turn into feedback attachments. One test fills QMimeData
// objects and checks which of their formats wins: artwork, files, picture, web address or text.
// The other encodes small icons and bitmaps in memory, reads them through the Qt reader, and then
// follows them as files into the chat model, which renames them as PNG. Both end at the model's
// pending list, where pasted or added images wait to be sent.
class FeedbackMimeDataTest : public ::testing::Test {
protected:
    FeedbackMimeDataTest() { test::uiTestApplication(); }
};

QImage filled(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Encodes in memory, so the tests need no sample files. The result may hold zero bytes, hence the
// string is built from pointer and size.
std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Lowest byte first, as bitmap headers need on every machine: 70 is written as 46 00 00 00 in hex.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, std::uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

// A 4×2 run-length-encoded 8-bit bitmap: bottom row red, top row blue.
std::string rle8Bitmap() {
    // The length is given because the bytes contain zeros; without it the string would end at the
    // first one.
    const std::string pixels("\x04\x00\x00\x00\x04\x01\x00\x01", 8);
    std::string bmp = "BM";
    // Total file size: a 14-byte file header, a 40-byte info header, two colours of 4 bytes and 8
    // bytes of pixel data make 70.
    put32(bmp, 14 + 40 + 8 + std::uint32_t(pixels.size()));
    put32(bmp, 0);
    // Where the pixel data starts: 62 bytes in, right after the two colours. It must change with
    // the number of colours.
    put32(bmp, 14 + 40 + 8);
    put32(bmp, 40);
    put32(bmp, 4);
    // A positive height means that rows are stored from the bottom up, so the first run belongs to
    // the bottom row.
    put32(bmp, 2);
    put16(bmp, 1);
    put16(bmp, 8);
    put32(bmp, 1);  // BI_RLE8
    put32(bmp, std::uint32_t(pixels.size()));
    put32(bmp, 2835);
    put32(bmp, 2835);
    put32(bmp, 2);
    put32(bmp, 0);
    bmp += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);  // red, blue (B G R 0)
    return bmp + pixels;
}

}  // namespace

TEST_F(FeedbackMimeDataTest, ClipboardContentsBecomePlainItemsAtTheirSizeInPoints) {
    QMimeData data;
    data.setData("image/svg+xml", "<svg/>");
    QImage retina = filled(200, 100, Qt::red);
    // At a ratio of 2, the 200×100 pixels measure 100×50 points. The pixels themselves must stay
    // as they are.
    retina.setDevicePixelRatio(2.0);
    data.setImageData(retina);
    const FeedbackPasteboard pasteboard = feedbackPasteboardFrom(data);
    EXPECT_FALSE(pasteboard.publicSVGImage);
    EXPECT_EQ(pasteboard.svgXML, "<svg/>");
    ASSERT_EQ(pasteboard.images.size(), 1u);
    EXPECT_EQ(pasteboard.images[0].pixels.width(), 200);
    EXPECT_DOUBLE_EQ(pasteboard.images[0].pointWidth, 100);
    EXPECT_DOUBLE_EQ(pasteboard.images[0].pointHeight, 50);
    // Bytes run red, green, blue, so index 0 is red and index 2 is blue.
    const std::uint8_t* red = pasteboard.images[0].pixels.row(0);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[2], 0);

    // A drop: artwork first, alone.
    const auto artwork = feedbackDroppedItemsFrom(data);
    ASSERT_EQ(artwork.size(), 1u);
    EXPECT_EQ(artwork[0].svgData, "<svg/>");

    // Once a local file is among the URLs, the list wins over the picture, and the web address
    // beside it is kept as an item of its own.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a b.pdf"), QUrl("https://example.com/x.png")});
    files.setImageData(filled(4, 4, Qt::blue));
    const auto listed = feedbackDroppedItemsFrom(files);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].file, fs::path("/tmp/a b.pdf"));
    EXPECT_EQ(listed[1].webAddress, "https://example.com/x.png");

    QMimeData web;
    web.setUrls({QUrl("https://example.com/x.png")});
    web.setImageData(filled(4, 4, Qt::blue));
    const auto picture = feedbackDroppedItemsFrom(web);  // the image comes before the address
    ASSERT_EQ(picture.size(), 1u);
    ASSERT_TRUE(picture[0].image);
    EXPECT_DOUBLE_EQ(picture[0].image->pointWidth, 4);

    QMimeData text;
    // The blanks and the line break around the address have to be trimmed away; text that is no
    // address gives no item at all.
    text.setText(" https://example.com/y.jpg \n");
    const auto typed = feedbackDroppedItemsFrom(text);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].webAddress, "https://example.com/y.jpg");
    QMimeData words;
    words.setText("just words");
    EXPECT_TRUE(feedbackDroppedItemsFrom(words).empty());

    // The composer's paste reads the system clipboard.
    auto* clipboardData = new QMimeData;
    clipboardData->setImageData(filled(30, 20, Qt::red));
    // The clipboard takes ownership of the data, so it is neither deleted here nor held in a smart
    // pointer.
    QGuiApplication::clipboard()->setMimeData(clipboardData);
    ZUVEFeedbackChatVM model;
    EXPECT_TRUE(pasteClipboardImages(model));
    ASSERT_EQ(model.pending()->size(), 1u);
    // A pasted picture has no file name, so the model makes up a numbered one.
    EXPECT_EQ(model.pending()->at(0).name, "screenshot-1.png");
}

TEST_F(FeedbackMimeDataTest, QtReadsBitmapsAndIconsOnlyAndTheAttachmentsUseIt) {
    const std::string icon = encoded(filled(16, 16, Qt::green), "ico");
    const std::string bmp = rle8Bitmap();
    const std::string pngBytes = encoded(filled(3, 3, Qt::red), "png");

    const auto readIcon = readAttachmentImageWithQt(icon);
    ASSERT_TRUE(readIcon);
    EXPECT_EQ(readIcon->pixels.width(), 16);
    const auto readBitmap = readAttachmentImageWithQt(bmp);
    ASSERT_TRUE(readBitmap);
    EXPECT_EQ(readBitmap->pixels.width(), 4);
    const std::uint8_t* top = readBitmap->pixels.row(0);
    // Checks both the colour order and that the bottom-up rows were turned over: row 0 is the top
    // one.
    EXPECT_EQ(top[2], 255);  // blue on top
    EXPECT_EQ(top[0], 0);
    EXPECT_FALSE(readAttachmentImageWithQt(pngBytes));

    // With no reader lent, the bitmap cannot be opened. That shows the later success comes from
    // the reader that installFeedbackPlatformSupport puts in place.
    setLentImageReader({});
    EXPECT_FALSE(openAttachmentImage(bmp));
    installFeedbackPlatformSupport();
    EXPECT_TRUE(openAttachmentImage(bmp));

    test::TempDir dir;
    test::writeFile(dir / "favicon.ico", icon);
    test::writeFile(dir / "scan.bmp", bmp);
    ZUVEFeedbackChatVM model;
    model.addFiles({dir / "favicon.ico", dir / "scan.bmp"});
    ASSERT_EQ(model.pending()->size(), 2u) << model.attachNotice()->value_or("");
    // Only the extension changes with the conversion; the notice below still names the original
    // files.
    EXPECT_EQ(model.pending()->at(0).name, "favicon.png");
    EXPECT_EQ(model.pending()->at(1).name, "scan.png");
    EXPECT_EQ(model.attachNotice().get(),
              "“favicon.ico”: converted from .ico to PNG.\n“scan.bmp”: converted from .bmp to PNG.");
    // The lent reader is kept outside this test, so it is taken back for the tests that follow.
    setLentImageReader({});
}
