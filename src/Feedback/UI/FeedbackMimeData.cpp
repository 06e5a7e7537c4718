// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackMimeData.h"

#include "Feedback/ZUVEFeedbackChatVM.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <cstring>

namespace vt {

namespace {

// Translates Qt clipboard and drag data into the forms the chat model takes. Pasting gathers the
// formats side by side in one pasteboard. Dropping picks by priority: SVG data, then URLs with a
// local file among them, then an image, then web addresses. Both routes turn bitmaps into
// attachment images through attachmentImageFromQImage, which refuses empty and oversized ones.
std::optional<std::string> formatData(const QMimeData& data, const char* format) {
    // An absent format gives no value, while one that is present but empty gives an empty string.
    if (!data.hasFormat(QString::fromLatin1(format))) return std::nullopt;
    const QByteArray bytes = data.data(QString::fromLatin1(format));
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Requires a host besides the scheme, so a bare "https:" does not pass.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

}  // namespace

std::optional<AttachmentImage> attachmentImageFromQImage(const QImage& source) {
    if (source.isNull() || source.width() <= 0 || source.height() <= 0) return std::nullopt;
    // Widening before the multiplication avoids int overflow: 70000 by 70000 is 4.9 billion. The
    // test precedes the conversion, so an oversized image is not copied first.
    if (std::int64_t(source.width()) * source.height() > attachmentMaxPixels) return std::nullopt;
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);  // straight alpha
    auto buffer = platform::PictureBuffer::allocate(rgba.width(), rgba.height(), platform::PixelFormat::rgba8());
    if (!buffer) return std::nullopt;
    for (int y = 0; y < rgba.height(); ++y) std::memcpy(buffer->row(y), rgba.constScanLine(y), buffer->bytesPerRow());
    AttachmentImage image;
    // The size in points follows the source's ratio, while the pixels stay at full resolution: 400
    // pixels at ratio 2 are 200 points.
    const double ratio = source.devicePixelRatio() > 0 ? source.devicePixelRatio() : 1.0;
    image.pointWidth = source.width() / ratio;
    image.pointHeight = source.height() / ratio;
    // Freezing consumes the buffer, so its rows must be filled before this.
    image.pixels = std::move(*buffer).freeze(platform::ColorSpace::sRGB());
    return image;
}

FeedbackPasteboard feedbackPasteboardFrom(const QMimeData& data) {
    FeedbackPasteboard pasteboard;
    pasteboard.publicSVGImage = formatData(data, "public.svg-image");
    pasteboard.svgXML = formatData(data, "image/svg+xml");
    if (data.hasImage())
        if (auto image = attachmentImageFromQImage(qvariant_cast<QImage>(data.imageData())))
            pasteboard.images.push_back(std::move(*image));
    pasteboard.pngData = formatData(data, "image/png");
    pasteboard.tiffData = formatData(data, "image/tiff");
    return pasteboard;
}

std::vector<FeedbackDroppedItem> feedbackDroppedItemsFrom(const QMimeData& data) {
    std::vector<FeedbackDroppedItem> items;
    std::optional<std::string> svg = formatData(data, "public.svg-image");
    // An empty "public.svg-image" entry counts as missing here and gives way to "image/svg+xml" if
    // that is offered.
    if (!svg || svg->empty()) {
        if (auto xml = formatData(data, "image/svg+xml")) svg = std::move(xml);
    }
    if (svg) {
        items.push_back({.svgData = std::move(svg)});
        // SVG data is returned alone, so a bitmap or address offered with it does not become a
        // second item.
        return items;
    }

    const QList<QUrl> urls = data.hasUrls() ? data.urls() : QList<QUrl>();
    bool anyFile = false;
    for (const QUrl& url : urls) anyFile = anyFile || url.isLocalFile();
    auto addressItem = [](const QUrl& url) {
        return FeedbackDroppedItem{.webAddress = url.toString(QUrl::FullyEncoded).toStdString()};
    };
    // One local file is enough to take the whole URL list in its order; the other URLs become web
    // addresses, and image data is ignored.
    if (anyFile) {
        for (const QUrl& url : urls)
            items.push_back(url.isLocalFile()
                                ? FeedbackDroppedItem{.file = std::filesystem::path(url.toLocalFile().toStdString())}
                                : addressItem(url));
        return items;
    }
    // Image data goes before addresses, as a picture dragged from a browser can carry both. If the
    // image is refused, the list comes back empty and the address is not tried.
    if (data.hasImage()) {
        if (auto image = attachmentImageFromQImage(qvariant_cast<QImage>(data.imageData())))
            items.push_back({.image = std::move(*image)});
        return items;
    }
    for (const QUrl& url : urls) items.push_back(addressItem(url));
    // Text counts only when there are no URLs, and only if all of it, trimmed, is one web address;
    // an ordinary sentence adds nothing.
    if (urls.isEmpty() && data.hasText()) {
        const QUrl url(data.text().trimmed(), QUrl::StrictMode);
        if (isWebAddress(url)) items.push_back(addressItem(url));
    }
    return items;
}

bool pasteClipboardImages(ZUVEFeedbackChatVM& model) {
    const QMimeData* data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    // Without a clipboard or data the model still gets a pasteboard, an empty one, and its answer
    // is returned.
    return model.pasteImages(data ? feedbackPasteboardFrom(*data) : FeedbackPasteboard{});
}

// Tests the offered formats without decoding them, so true does not promise that the drop will
// yield an item.
bool offersFeedbackDropContent(const QMimeData* data) {
    if (!data) return false;
    return data->hasFormat(QStringLiteral("public.svg-image")) || data->hasFormat(QStringLiteral("image/svg+xml")) ||
           data->hasUrls() || data->hasImage();
}

bool acceptFeedbackDrop(const QMimeData& data, ZUVEFeedbackChatVM& model) {
    return model.acceptDroppedItems(feedbackDroppedItemsFrom(data));
}

}  // namespace vt
