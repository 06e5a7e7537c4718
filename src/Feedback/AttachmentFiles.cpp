// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/AttachmentFiles.h"

#include "Feedback/AttachmentImageReader.h"
#include "Feedback/AttachmentTypes.h"
#include "Feedback/EncodeImageToFit.h"
#include "Feedback/ZipWriter.h"
#include "Platform/Files/BoundedRead.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ByteCountFormatter.h"

#include <cerrno>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Turns a picked file into attachments that respect a per-file byte limit, each with an optional
// preview and a note on what was changed. Image extensions go through convertImageFile, which
// passes the bytes on unchanged or re-encodes them. Other files are read up to a separate limit,
// drawn as a preview when they open as a picture, and zipped by zippedOriginalAttachment. Failures
// travel as error values with text for a notice. When a preview exists but the zip fails, that
// error text moves into the preview's note.
Bytes bytesOf(std::string_view text) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                 reinterpret_cast<const std::uint8_t*>(text.data()) + text.size());
}

std::string limitText() {
    return attachmentSizeText(attachmentByteLimit);
}

// Any type other than image/jpeg counts as PNG, here and in renamedFor; a further output format
// would need both changed.
const char* formatWord(const FittedImage& fit) {
    return fit.mime == "image/jpeg" ? "JPEG" : "PNG";
}

// The file's name without its extension, with the fit's extension.
std::string renamedFor(const fs::path& file, const FittedImage& fit) {
    // Only the last extension is replaced: "scan.v2.tiff" becomes "scan.v2.png".
    return file.stem().string() + (fit.mime == "image/jpeg" ? ".jpg" : ".png");
}

// Builds the attachment from the encoder's output, but takes the preview from the source image, so
// the preview is not limited to the size of the encoded one.
ZUVEFeedbackAttachment fitted(std::string name, FittedImage fit, const AttachmentImage& image,
                              std::optional<std::string> note) {
    ZUVEFeedbackAttachment attachment;
    attachment.name = std::move(name);
    attachment.mime = std::move(fit.mime);
    attachment.data = bytesOf(fit.bytes);
    attachment.preview = attachmentPreview(image);
    attachment.note = std::move(note);
    return attachment;
}

// Folds "opened but has no pixels or no size" into "did not open", so callers have one condition
// to test before encoding.
std::optional<AttachmentImage> opened(std::optional<AttachmentImage> image) {
    if (image && image->isEmpty()) return std::nullopt;
    return image;
}

}  // namespace

std::string attachmentSizeText(std::uint64_t bytes) {
    return platform::fileStyleByteCount(std::int64_t(bytes));
}

std::shared_ptr<const platform::Picture> attachmentPreview(const std::optional<AttachmentImage>& image) {
    if (!image || image->pixels.isNull()) return nullptr;
    return std::make_shared<const platform::Picture>(image->pixels);
}

AttachResult convertImageFile(const fs::path& file) {
    auto read = platform::readFile(file);
    // An empty file gets the same error as an unreadable one, so the code below can count on at
    // least one byte.
    if (!read || read->empty()) return ZUVEAttachError{"could not be read"};
    const std::string& bytes = *read;
    const std::string ext = platform::lowercaseExtension(file);
    const std::string name = file.filename().string();

    // The extension alone picks this branch and the MIME type; the content is not compared with
    // it.
    if (const auto mime = mimeTypeForSendableExtension(ext)) {
        // A file of exactly the limit still goes out byte for byte. Its preview may be null, since
        // failing to decode does not stop the sending.
        if (bytes.size() <= attachmentByteLimit) {
            ZUVEFeedbackAttachment attachment;
            attachment.name = name;
            attachment.mime = *mime;
            attachment.data = bytesOf(bytes);
            attachment.preview = attachmentPreview(openAttachmentImage(bytes));
            return attachment;
        }
        // An oversized SVG is refused here, before the re-encoding below could turn it into a
        // bitmap.
        if (*mime == "image/svg+xml")
            return ZUVEAttachError{"SVG is " + attachmentSizeText(bytes.size()) + ", over the " + limitText() +
                                   " per-file limit"};
        // Failing to open and failing to fit both fall through to the one error below.
        if (const auto image = opened(openAttachmentImage(bytes)))
            if (auto fit = encodeImageToFit(*image)) {
                // The encoder's own note, when there is one, replaces the general wording.
                std::optional<std::string> note = fit->note ? fit->note : "recompressed to fit " + limitText();
                // Computed before the call because renamedFor reads fit->mime; as an argument next
                // to std::move(*fit) it could be evaluated after the move.
                std::string newName = renamedFor(file, *fit);
                return fitted(std::move(newName), std::move(*fit), *image, std::move(note));
            }
        return ZUVEAttachError{"is " + attachmentSizeText(bytes.size()) + ", over the " + limitText() +
                               " limit, and could not be recompressed"};
    }

    if (const auto image = opened(openAttachmentImage(bytes)))
        if (auto fit = encodeImageToFit(*image)) {
            // A .heic file encoded as JPEG gives "converted from .heic to JPEG"; an encoder note
            // follows after a comma.
            std::string note = "converted from ." + ext + " to " + formatWord(*fit);
            if (fit->note) note += ", " + *fit->note;
            std::string newName = renamedFor(file, *fit);
            return fitted(std::move(newName), std::move(*fit), *image, std::move(note));
        }
    return ZUVEAttachError{"“." + ext +
                           "” is not an image format we can send — attach a PNG, JPEG or SVG (or paste a screenshot)"};
}

AttachResult zippedOriginalAttachment(const std::string& name, std::string_view bytes,
                                      const std::optional<AttachmentImage>& preview) {
    const auto archive = zipSingleFile(name, bytes);
    if (!archive) return ZUVEAttachError{"could not be zipped"};
    // The limit applies to the archive, not to the original, so a document larger than the limit
    // passes if it compresses well enough.
    if (archive->size() > attachmentByteLimit)
        return ZUVEAttachError{"zipped it is " + attachmentSizeText(archive->size()) + " (from " +
                               attachmentSizeText(bytes.size()) + "), over the " + limitText() +
                               " per-attachment limit — zip it yourself and send it another way"};
    ZUVEFeedbackAttachment attachment;
    attachment.name = name + ".zip";
    // Labelled as an image type so that the service takes it; the name and isArchive tell.
    attachment.mime = "image/png";
    attachment.data = Bytes(archive->begin(), archive->end());
    attachment.preview = attachmentPreview(preview);
    attachment.isArchive = true;
    attachment.note = "original sent zipped as “" + name + ".zip” (" + attachmentSizeText(archive->size()) + ")";
    return attachment;
}

AttachListResult makeFileAttachments(const fs::path& file) {
    const std::string ext = platform::lowercaseExtension(file);
    // These files yield exactly one attachment or an error; the preview-and-zip route below is for
    // all other extensions.
    if (mimeTypeForSendableExtension(ext) || isConvertibleImageExtension(ext)) {
        auto one = convertImageFile(file);
        if (!one) return one.error();
        return std::vector<ZUVEFeedbackAttachment>{std::move(*one)};
    }

    auto read = platform::readFileAtMost(file, documentReadLimit);
    // EFBIG is handled apart from other read failures so that the notice can state the size.
    if (!read && read.error().code == EFBIG) {
        std::error_code ec;
        const std::uint64_t size = fs::file_size(file, ec);
        // If the size cannot be queried, one byte over the read limit stands in, the least it can
        // be after EFBIG.
        return ZUVEAttachError{"is " + attachmentSizeText(ec ? documentReadLimit + 1 : size) + ", too large to attach (" +
                               attachmentSizeText(documentReadLimit) + " at most) — zip it yourself and send it another way"};
    }
    if (!read || read->empty()) return ZUVEAttachError{"could not be read"};
    const std::string& bytes = *read;

    std::optional<ZUVEFeedbackAttachment> preview;
    const auto image = opened(openDocumentImage(file, bytes));
    if (image)
        if (auto fit = encodeImageToFit(*image)) {
            std::string note = std::string("preview rasterized to ") + formatWord(*fit);
            std::string name = renamedFor(file, *fit);
            preview = fitted(std::move(name), std::move(*fit), *image, std::move(note));
        }

    // The zip gets the picture only if the preview was also encoded; otherwise it goes without
    // one.
    auto zipped = zippedOriginalAttachment(file.filename().string(), bytes, preview ? image : std::nullopt);
    if (!zipped) {
        if (!preview) return zipped.error();
        // The preview is still worth sending, so the zip error becomes part of its note instead of
        // failing the whole file.
        preview->note = preview->note.value_or("") + "; original NOT sent — " + zipped.error().description;
        return std::vector<ZUVEFeedbackAttachment>{std::move(*preview)};
    }
    std::vector<ZUVEFeedbackAttachment> list;
    // The preview goes ahead of the archive; with no preview the list holds the archive alone.
    if (preview) list.push_back(std::move(*preview));
    list.push_back(std::move(*zipped));
    return list;
}

}  // namespace vt
