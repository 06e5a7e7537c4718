// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/QtAttachmentImageReader.h"

#include "Feedback/UI/FeedbackMimeData.h"

#include <QBuffer>
#include <QImageReader>

namespace vt {

// Decodes an image held in memory with Qt, after checking its format and its size.
std::optional<AttachmentImage> readAttachmentImageWithQt(std::string_view bytes) {
    QByteArray data(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (format != "bmp" && format != "ico" && format != "cur") return std::nullopt;
    const QSize size = reader.size();
    // Tested before decoding, so an oversized image costs no pixel memory. The product is 64-bit
    // because 50000 × 50000 already overflows an int. An unknown size passes here and is checked
    // after decoding.
    if (size.isValid() && std::int64_t(size.width()) * size.height() > attachmentMaxPixels) return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return attachmentImageFromQImage(image);
}

}  // namespace vt
