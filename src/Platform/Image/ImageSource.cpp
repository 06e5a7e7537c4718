// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ImageSource.h"

#include "Platform/Image/Detail/Codec.h"
#include "Platform/Image/Orientation.h"
#include "Platform/Image/Resampler.h"

#include <cerrno>

namespace vt::platform {

// Opens image data, picks a codec by its content and decodes full or reduced pictures on request.
// Opening leads from bytes to format, codec and properties, and only when all of these succeed is
// a source made. Copies of a source point to this one state, which is not changed afterwards, and
// decodes read the bytes through a view of it. Decoded pictures pass through a shared orientation
// step before they are returned.
struct ImageSource::Shared {
    std::shared_ptr<const ImageBytes> bytes;
    const detail::Codec* codec = nullptr;
    ImageProperties properties;

    // The view does not own the bytes, so it must not outlive this object.
    detail::ByteView view() const { return {bytes->data(), bytes->size()}; }
};

namespace {

const detail::Codec* codecFor(ImageFormat format) {
    switch (format) {
        case ImageFormat::jpeg: return &detail::jpegCodec;
        case ImageFormat::png: return &detail::pngCodec;
        case ImageFormat::tiff: return &detail::tiffCodec;
        case ImageFormat::webp: return &detail::webpCodec;
        case ImageFormat::gif: return &detail::gifCodec;
        case ImageFormat::bmp: return &detail::bmpCodec;
        case ImageFormat::heic: return &detail::heicCodec;
        case ImageFormat::unknown: break;
    }
    return nullptr;
}

// Brings a decoded picture into the orientation the caller asked for.
Result<Picture> orient(detail::Decoded decoded, int orientation, bool upright) {
    // Nothing is left to do when the decoder's result already has the wanted state, or when
    // orientation 1 makes both states the same.
    if (upright == decoded.oriented || orientation == 1) return std::move(decoded.picture);
    // A decoder may have applied the orientation itself; if the stored layout is wanted, the
    // inverse undoes it. For example, code 6 is undone by code 8.
    return applyOrientation(decoded.picture, upright ? orientation : inverseOrientation(orientation));
}

}  // namespace

std::string colorModelName(ColorModel model) {
    switch (model) {
        case ColorModel::rgb: return "RGB";
        case ColorModel::gray: return "Gray";
        case ColorModel::cmyk: return "CMYK";
    }
    return "RGB";
}

Result<ImageSource> ImageSource::open(const std::filesystem::path& path) {
    auto bytes = ImageBytes::mapFile(path);
    if (!bytes) return bytes.error();
    return fromBytes(std::move(*bytes));
}

Result<ImageSource> ImageSource::fromBytes(std::string bytes) {
    if (bytes.empty()) return Error{EINVAL, "no image data"};
    return fromBytes(ImageBytes::copyOf(std::move(bytes)));
}

Result<ImageSource> ImageSource::fromBytes(std::shared_ptr<const ImageBytes> bytes) {
    if (!bytes || bytes->size() == 0) return Error{EINVAL, "no image data"};
    auto shared = std::make_shared<Shared>();
    shared->bytes = std::move(bytes);
    const ImageFormat format = detectImageFormat(shared->bytes->data(), shared->bytes->size());
    shared->codec = codecFor(format);
    // Past this check the codec is never null, which decode and thumbnail rely on when they call
    // through it.
    if (!shared->codec) return Error{EILSEQ, "not an image format that can be read"};
    auto properties = shared->codec->properties(shared->view());
    if (!properties) return properties.error();
    shared->properties = std::move(*properties);
    return ImageSource(std::move(shared));
}

ImageFormat ImageSource::format() const {
    return shared_->properties.format;
}

const ImageProperties& ImageSource::properties() const {
    return shared_->properties;
}

std::size_t ImageSource::byteSize() const {
    return shared_->bytes->size();
}

Result<Picture> ImageSource::decode(bool applyOrientation) const {
    // A target of 0 asks the codec for full size.
    auto decoded = shared_->codec->decode(shared_->view(), 0);
    if (!decoded) return decoded.error();
    return orient(std::move(*decoded), shared_->properties.orientation, applyOrientation);
}

Result<Picture> ImageSource::thumbnail(const ThumbnailOptions& options) const {
    const ImageProperties& props = shared_->properties;
    const int longSide = std::max(props.pixelWidth, props.pixelHeight);
    // Zero means no reduction. For a 6000 by 4000 image, a limit of 512 gives target 512, while a
    // limit of 8000 gives 0, so the image is not enlarged.
    const int target = options.maxPixelSize > 0 && options.maxPixelSize < longSide ? options.maxPixelSize : 0;

    // This error is only a placeholder; one of the two branches below replaces it before it is
    // checked.
    Result<detail::Decoded> decoded = Error{};
    bool haveDecoded = false;
    // The codec's thumbnail entry may be null. A failed embedded thumbnail is not an error either,
    // since the normal decode then takes over.
    if (options.allowEmbeddedThumbnail && target > 0 && shared_->codec->thumbnail) {
        decoded = shared_->codec->thumbnail(shared_->view(), target);
        haveDecoded = decoded.ok();
    }
    if (!haveDecoded) decoded = shared_->codec->decode(shared_->view(), target);
    if (!decoded) return decoded.error();

    // The codec may return more pixels than the target, so the rest of the reduction happens here;
    // a smaller picture is left alone.
    if (target > 0 && decoded->picture.longSide() > target) {
        const PixelSize size = fittedSize(decoded->picture.width(), decoded->picture.height(), target);
        auto reduced = resizePicture(decoded->picture, size.width, size.height);
        if (!reduced) return reduced.error();
        decoded->picture = std::move(*reduced);
    }
    // Turning comes last, when there are fewer pixels to move. Quarter turns swap the sides but
    // keep the long side's length, so the limit still holds.
    return orient(std::move(*decoded), props.orientation, options.applyOrientation);
}

}  // namespace vt::platform
