// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Codec.h"
#include "Platform/Image/Detail/Exif.h"
#include "Platform/Image/Detail/HeifHandles.h"
#include "Platform/Image/Detail/HeifOrientation.h"
#include "Platform/Image/Orientation.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <libheif/heif.h>

namespace vt::platform::detail {

namespace {

// Larger sides than this are refused by libheif before it allocates anything.
constexpr int kMaxSide = 65535;

// The caller owns an nclx profile that libheif hands out and must return it through libheif's own
// free function.
struct NclxFree { void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); } };
using NclxPtr = std::unique_ptr<heif_color_profile_nclx, NclxFree>;

std::string decodeMessage(const heif_error& error) { return heifMessage(error, "unreadable data"); }

// Members are destroyed in reverse order, so the image handle is released before the context it
// came from.
struct Opened {
    HeifContextPtr context;
    HeifHandlePtr primary;
};

Result<Opened> openPrimary(ByteView bytes) {
    ensureHeifInitialized();
    Opened o;
    o.context.reset(heif_context_alloc());
    if (!o.context) return decodeError("HEIC", "out of memory");
    // Has to be set before the data is read, so that the limit already applies while the file is
    // parsed.
    heif_context_set_maximum_image_size_limit(o.context.get(), kMaxSide);
    // The context refers to the caller's bytes without copying them, so they must stay alive and
    // unchanged as long as the returned Opened is in use.
    heif_error err = heif_context_read_from_memory_without_copy(o.context.get(), bytes.data, bytes.size, nullptr);
    if (err.code != heif_error_Ok) return decodeError("HEIC", decodeMessage(err));
    heif_image_handle* handle = nullptr;
    err = heif_context_get_primary_image_handle(o.context.get(), &handle);
    if (err.code != heif_error_Ok || !handle) return decodeError("HEIC", decodeMessage(err));
    o.primary.reset(handle);
    return o;
}

ColorSpace spaceOfNclx(const heif_color_profile_nclx& n) {
    // The transfer function is tested before the primaries, because PQ and HLG decide the space by
    // themselves: BT.2020 primaries with PQ give rec2100PQ, not rec2020.
    if (n.transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_2100_0_PQ) return ColorSpace::rec2100PQ();
    if (n.transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_2100_0_HLG) return ColorSpace::rec2100HLG();
    switch (n.color_primaries) {
        case heif_color_primaries_SMPTE_EG_432_1: return ColorSpace::displayP3();
        case heif_color_primaries_ITU_R_BT_2020_2_and_2100_0: return ColorSpace::rec2020();
        case heif_color_primaries_ITU_R_BT_709_5:
            return n.transfer_characteristics == heif_transfer_characteristic_linear ? ColorSpace::linearSRGB()
                                                                                      : ColorSpace::sRGB();
        // Device RGB doubles as the mark for "not described", which decodeHandle and heicThumbnail
        // test for when they look for a better source.
        default: return ColorSpace::deviceRGB();
    }
}

// Returns the embedded ICC bytes, or an empty string both when there is no profile and when
// reading it fails.
std::string rawProfile(const heif_image_handle* handle) {
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0) return {};
    std::string icc(size, '\0');
    if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) return {};
    return icc;
}

ColorSpace spaceOfHandle(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    // Both ICC variants are handled alike and take precedence; the nclx description is consulted
    // only for images without an ICC profile.
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        return rgbColorSpace(rawProfile(handle));
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) {
        NclxPtr owned(nclx);
        return spaceOfNclx(*nclx);
    }
    return ColorSpace::deviceRGB();
}

// The Orientation tag of the image's EXIF block, 0 when there is none.
int exifOrientationTag(const heif_image_handle* handle) {
    heif_item_id id = 0;
    // Room for one ID is passed, so only the first EXIF block is looked at.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return 0;
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    // Four bytes are needed for the offset prefix, and the 64 MiB cap bounds the allocation that
    // follows, as the size comes from the file.
    if (size < 4 || size > (std::size_t(64) << 20)) return 0;
    std::vector<std::uint8_t> exif(size);
    if (heif_image_handle_get_metadata(handle, id, exif.data()).code != heif_error_Ok) return 0;
    // The block starts with the offset of the TIFF header after these four bytes.
    const std::size_t offset = 4 + (std::size_t(exif[0]) << 24 | std::size_t(exif[1]) << 16 |
                                    std::size_t(exif[2]) << 8 | exif[3]);
    // A prefix of 6 gives offset 10, past the four prefix bytes and a six-byte "Exif" marker. The
    // test also keeps the length passed below from wrapping.
    if (offset >= size) return 0;
    return exifOrientationOfPayload(exif.data() + offset, size - offset);
}

Result<ImageProperties> heicProperties(ByteView bytes) {
    auto opened = openPrimary(bytes);
    if (!opened) return opened.error();
    const heif_image_handle* h = opened->primary.get();
    ImageProperties props;
    props.format = ImageFormat::heic;
    // The handle's size is the displayed one; the stored size follows from the transform
    // (the spatial-extent box cannot be trusted: some writers give the turned size).
    props.pixelWidth = heif_image_handle_get_width(h);
    props.pixelHeight = heif_image_handle_get_height(h);
    // The floor of 8 also covers the negative result libheif gives when the depth is unknown.
    props.bitDepth = std::max(8, heif_image_handle_get_luma_bits_per_pixel(h));
    props.hasAlpha = heif_image_handle_has_alpha_channel(h);
    props.imageCount = std::max(1, heif_context_get_number_of_top_level_images(opened->context.get()));
    // 0 means that no transform was found; it is reported as orientation 1 with hasOrientation
    // left false.
    const int orientation = heifPrimaryOrientation(bytes.data, bytes.size);
    props.hasOrientation = orientation != 0;
    props.orientation = orientation != 0 ? orientation : 1;
    // A picture shown as 3000 by 4000 after a quarter turn is reported with its stored size, 4000
    // by 3000, together with the orientation that turns it.
    if (orientationSwapsAxes(props.orientation)) std::swap(props.pixelWidth, props.pixelHeight);
    // The transform decides how the image is shown; an EXIF orientation tag only tells that
    // the file carries one.
    if (!props.hasOrientation) props.hasOrientation = exifOrientationTag(h) != 0;
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(h);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        // With an ICC profile the name comes from the profile's own description; otherwise it is
        // the name of the colour space chosen for the handle.
        props.profileName = iccDescription(rawProfile(h));
    } else {
        props.profileName = spaceOfHandle(h).name();
    }
    if (auto s = checkDeclaredSize("HEIC", props.pixelWidth, props.pixelHeight); !s) return s.error();
    return props;
}

// Decodes a handle with its transformations applied, as 8-bit or 16-bit RGB(A).
Result<Decoded> decodeHandle(const heif_image_handle* handle, ColorSpace space) {
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    // Checked on the handle's declared size, before libheif spends time and memory on decoding.
    if (auto s = checkDeclaredSize("HEIC", width, height); !s) return s.error();
    const int depth = heif_image_handle_get_luma_bits_per_pixel(handle);
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    const bool deep = depth > 8;
    // Deep images are requested as two-byte little-endian samples, which the widening loop reads
    // as native 16-bit integers, so it relies on a little-endian host.
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* raw = nullptr;
    // Null options mean libheif's defaults, under which rotation, mirroring and cropping are
    // applied to the pixels.
    heif_error err = heif_decode_image(handle, &raw, heif_colorspace_RGB, chroma, nullptr);
    if (err.code != heif_error_Ok || !raw) return decodeError("HEIC", decodeMessage(err));
    // Owns the image from here on, so each later return frees it; raw stays in use as a plain
    // pointer.
    HeifImagePtr image(raw);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    // The copy follows the decoded image's own size, not the one declared by the handle, since
    // these are the dimensions of the plane being read.
    const int w = heif_image_get_width(raw, heif_channel_interleaved);
    const int h = heif_image_get_height(raw, heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0) return decodeError("HEIC", "no image data");
    // The range is the number of meaningful bits, such as 10, rather than the 16 each sample
    // occupies in storage.
    const int bits = deep ? heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved) : 8;

    // The bitstream's own colour description wins over none at all.
    if (space.kind() == ColorSpace::Kind::deviceRGB) {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_get_nclx_color_profile(raw, &nclx).code == heif_error_Ok && nclx) {
            NclxPtr owned(nclx);
            space = spaceOfNclx(*nclx);
        }
    }

    const PixelFormat format{alpha ? 4 : 3, deep ? 16 : 8};
    auto buffer = PictureBuffer::allocate(w, h, format);
    if (!buffer) return buffer.error();
    // Rows are copied one at a time because libheif's stride may include padding that the
    // picture's rows do not share.
    const std::size_t rowBytes = std::size_t(w) * format.bytesPerPixel();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = plane + std::size_t(y) * stride;
        if (!deep) {
            std::memcpy(buffer->row(y), in, rowBytes);
            continue;
        }
        // Widen 10 or 12 bits to 16 by bit replication, so that white stays white.
        const auto* in16 = reinterpret_cast<const std::uint16_t*>(in);
        std::uint16_t* out = buffer->row16(y);
        const int shift = 16 - bits;
        for (std::size_t i = 0; i < std::size_t(w) * format.channels; ++i) {
            const std::uint32_t v = in16[i];
            // For 10 bits the shift is 6: 1023 becomes 65472 | 63 = 65535, where the shift alone
            // would stop at 65472, and 0 stays 0. Samples that already have 16 bits pass
            // unchanged.
            out[i] = std::uint16_t(shift > 0 ? (v << shift) | (v >> (bits - shift)) : v);
        }
    }
    return Decoded{std::move(*buffer).freeze(std::move(space)), true};
}

Result<Decoded> heicDecode(ByteView bytes, int) {
    auto opened = openPrimary(bytes);
    if (!opened) return opened.error();
    // The handle is used only within this call, while the opened context and the input bytes are
    // still alive.
    return decodeHandle(opened->primary.get(), spaceOfHandle(opened->primary.get()));
}

Result<Decoded> heicThumbnail(ByteView bytes, int minLongSide) {
    auto opened = openPrimary(bytes);
    if (!opened) return opened.error();
    const heif_image_handle* primary = opened->primary.get();
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0) return decodeError("HEIC", "no embedded thumbnail");
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    HeifHandlePtr best;
    int bestSide = 0;
    for (heif_item_id id : ids) {
        heif_image_handle* thumb = nullptr;
        // A thumbnail that cannot be opened is passed over, so one damaged entry does not hide the
        // others.
        if (heif_image_handle_get_thumbnail(primary, id, &thumb).code != heif_error_Ok || !thumb) continue;
        HeifHandlePtr owned(thumb);
        const int side = std::max(heif_image_handle_get_width(thumb), heif_image_handle_get_height(thumb));
        // Picks the smallest thumbnail that is still large enough: with long sides of 160, 320 and
        // 640 and a minimum of 256, the one of 320 wins. Of two equal sizes the first is kept.
        if (side >= minLongSide && (!best || side < bestSide)) {
            // The move releases the previous best handle; a candidate that is not chosen is
            // released at the end of its iteration.
            best = std::move(owned);
            bestSide = side;
        }
    }
    if (!best) return decodeError("HEIC", "no embedded thumbnail of " + std::to_string(minLongSide) + " pixels");
    ColorSpace space = spaceOfHandle(best.get());
    // A thumbnail without a colour description of its own borrows that of the primary image, so
    // both are interpreted in the same space.
    if (space.kind() == ColorSpace::Kind::deviceRGB) space = spaceOfHandle(primary);
    return decodeHandle(best.get(), std::move(space));
}

}  // namespace

void ensureHeifInitialized() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until initialisation has finished, and later
    // calls do nothing.
    std::call_once(once, [] { heif_init(nullptr); });
}

// Each of the three entry points opens the data anew, so no state is carried from one call to the
// next.
const Codec heicCodec{&heicProperties, &heicDecode, &heicThumbnail};

}  // namespace vt::platform::detail
