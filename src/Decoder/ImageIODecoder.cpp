// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/ImageIODecoder.h"

#include "Decoder/CameraRawThumbnail.h"
#include "Decoder/DiagnosticOutput.h"
#include "Decoder/VectorDocumentExtensions.h"
#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/ImageBytes.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Image/Resampler.h"
#include "RawBridge/RawBridge.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

namespace vt {

namespace {

// Decodes image files into thumbnails, sending camera RAW files to the RAW path and the rest to
// the platform's image source. A file counts as RAW by its extension, or by a probe when the
// platform does not recognise its content. The entry points that read files call initialize
// themselves, so callers need not, and use after a shutdown sets the flag again. This lock guards
// that flag alone and is not held while decoding; as a function-local static it is created on
// first use.
std::mutex& decoderLock() {
    static std::mutex lock;
    return lock;
}

bool initialized = false;  // guarded by decoderLock()

std::string nameOf(const std::filesystem::path& url) {
    return url.filename().string();
}

// Files whose content the platform layer does not recognise may still be camera RAW files
// with an unusual extension.
bool routeToRawBridge(const std::filesystem::path& url, const Error& sourceError) {
    // The probe runs only for the unrecognised-content error, so other failures, such as an
    // unreadable file, are not retried as RAW.
    return sourceError.code == EILSEQ && rawbridge_probe(url.c_str()) != 0;
}

}  // namespace

void ImageIODecoder::initialize() {
    std::lock_guard<std::mutex> lock(decoderLock());
    // Repeated calls do nothing, so the message appears once until the next shutdown.
    if (!initialized) {
        printDiagnosticLine("✅ ImageIODecoder: Initialized (this build's image libraries)");
        initialized = true;
    }
}

void ImageIODecoder::shutdown() {
    std::lock_guard<std::mutex> lock(decoderLock());
    if (initialized) {
        initialized = false;
        printDiagnosticLine("🔌 ImageIODecoder: Shutdown");
    }
}

bool ImageIODecoder::isInitialized() {
    std::lock_guard<std::mutex> lock(decoderLock());
    return initialized;
}

bool ImageIODecoder::canOpen(const std::filesystem::path& url) {
    initialize();
    // A RAW extension is decided by the bridge alone, without trying the platform's reader first.
    if (isCameraRawExtension(lowercaseExtension(url))) return cameraRawCanOpen(url);
    auto source = platform::ImageSource::open(url);
    if (source) return source->properties().imageCount > 0;
    return routeToRawBridge(url, source.error());
}

platform::Picture ImageIODecoder::decodeThumbnail(const std::filesystem::path& url, int maxPixelSize) {
    initialize();
    const bool raw = isCameraRawExtension(lowercaseExtension(url));
    // For a RAW extension this only checks that the file can be read; cameraRawThumbnail opens it
    // again by its path.
    auto bytes = platform::ImageBytes::mapFile(url);
    if (!bytes) {
        printDiagnosticLine("❌ ImageIODecoder: Failed to memory-map file: " + nameOf(url));
        return {};
    }
    std::optional<platform::ImageSource> source;
    if (!raw) {
        auto opened = platform::ImageSource::fromBytes(std::move(*bytes));
        if (opened) {
            source = std::move(*opened);
        } else if (!routeToRawBridge(url, opened.error())) {
            printDiagnosticLine("❌ ImageIODecoder: Failed to create image source: " + nameOf(url));
            return {};
        }
    }
    // The source is empty here for a RAW extension or for content that the bridge's probe
    // accepted; the other failures have already returned.
    if (!source) {
        CameraRawThumbnail rawThumbnail = cameraRawThumbnail(url, maxPixelSize);
        if (rawThumbnail.failure == CameraRawFailure::unreadable) {
            printDiagnosticLine("❌ ImageIODecoder: Failed to memory-map file: " + nameOf(url));
        } else if (rawThumbnail.failure == CameraRawFailure::notRaw) {
            printDiagnosticLine("❌ ImageIODecoder: Failed to create image source: " + nameOf(url));
        } else if (rawThumbnail.picture.isNull()) {
            printDiagnosticLine("❌ ImageIODecoder: Failed to generate thumbnail: " + nameOf(url));
        }
        return rawThumbnail.picture;
    }
    platform::ThumbnailOptions options;
    options.maxPixelSize = maxPixelSize;
    options.applyOrientation = true;
    // An embedded thumbnail may be smaller than the size asked for, so the picture is made from
    // the main image.
    options.allowEmbeddedThumbnail = false;
    // A size of zero or less becomes an error here without reaching the source.
    auto thumbnail = maxPixelSize > 0 ? source->thumbnail(options) : Result<platform::Picture>(Error{EINVAL, "size"});
    if (!thumbnail) {
        printDiagnosticLine("❌ ImageIODecoder: Failed to generate thumbnail: " + nameOf(url));
        return {};
    }
    return std::move(*thumbnail);
}

platform::Picture ImageIODecoder::resize(const platform::Picture& image, int targetLongSide) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    const double scale = double(targetLongSide) / double(std::max(image.width(), image.height()));
    // Fractions are cut off: 2048 by 1365 at a target of 1024 gives 1024 by 682. A very narrow
    // picture can reach zero, as 10000 by 4 does at 1024, and then yields a null picture.
    const int width = int(scale * image.width());
    const int height = int(scale * image.height());
    if (width <= 0 || height <= 0) return {};
    auto resized = platform::resizePicture(image, width, height);
    if (!resized) return {};
    // The depth stays: a 16-bit picture's 1024 px level, drawn from its 2048 px one, is
    // still written with ten bits.
    auto srgb = platform::convertToSRGB(*resized);
    return srgb ? std::move(*srgb) : platform::Picture();
}

PictureMap ImageIODecoder::generateThumbnails(const std::filesystem::path& url, std::vector<int> sizes) {
    initialize();
    PictureMap map;
    if (sizes.empty()) return map;
    // Largest first, because each level is drawn from the one before it; ascending order would
    // enlarge small pictures.
    std::stable_sort(sizes.begin(), sizes.end(), std::greater<int>());
    platform::Picture current = decodeThumbnail(url, sizes.front());
    // Without the largest picture there is nothing to derive the others from, so the map stays
    // empty.
    if (current.isNull()) return map;
    map[sizes.front()] = current;
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        platform::Picture next = resize(current, sizes[i]);
        // A level that fails is left out of the map, and the next one is drawn from the last that
        // succeeded. Callers must therefore expect missing sizes.
        if (next.isNull()) continue;
        // Keyed by the size requested, not by the picture's actual long side; a repeated size
        // replaces its earlier entry.
        map[sizes[i]] = next;
        current = std::move(next);
    }
    return map;
}

}  // namespace vt
