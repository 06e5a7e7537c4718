// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Codec.h"

#include "Platform/Image/Detail/Lcms.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vt::platform::detail {

// Shared back end for decoders: it checks a declared size, settles which colour space an embedded
// profile gives, and turns gray or CMYK samples into RGB pictures. The two converters work alike:
// allocate the buffer, convert row by row through lcms to sRGB, and fall back to plain arithmetic
// when no fitting profile or transform is available. The size check stands apart from them, so a
// caller has to run it itself before converting. Failures come back as Error values, with EILSEQ
// for undecodable data and EFBIG for too many pixels.
Error decodeError(const std::string& format, const std::string& detail) {
    return Error{EILSEQ, "cannot decode " + format + " image: " + detail};
}

Status checkDeclaredSize(const std::string& format, std::int64_t width, std::int64_t height) {
    // Tested before the product, since two negative sides would multiply to a positive pixel
    // count.
    if (width <= 0 || height <= 0) {
        return decodeError(format, "invalid size " + std::to_string(width) + "x" + std::to_string(height));
    }
    // Both sides are 64-bit, so the product is not cut to int; a picture of exactly the limit
    // still passes.
    if (width * height > kMaxPicturePixels) {
        return Error{EFBIG, "cannot decode " + format + " image: " + std::to_string(width) + "x" +
                                std::to_string(height) + " pixels exceeds the limit of " +
                                std::to_string(kMaxPicturePixels) + " pixels"};
    }
    return {};
}

// The fallback also covers bytes that ColorSpace::fromICC turns into some kind other than icc.
ColorSpace rgbColorSpace(const std::string& icc, ColorSpace fallback) {
    if (icc.empty()) return fallback;
    ColorSpace space = ColorSpace::fromICC(icc);
    return space.kind() == ColorSpace::Kind::icc ? space : fallback;
}

// Empty or unreadable bytes give a null profile and so count as not gray.
bool iccIsGray(const std::string& icc) {
    ProfilePtr profile = openProfile(icc);
    return profile && cmsGetColorSpace(profile.get()) == cmsSigGrayData;
}

std::string iccDescription(const std::string& icc) {
    ProfilePtr profile = openProfile(icc);
    return profileDescription(profile.get());
}

// Expects tightly packed rows, with alpha interleaved after each gray sample and 16-bit samples in
// host byte order. The result is RGB or RGBA at the same depth.
Result<Picture> grayToPicture(const std::uint8_t* samples, int width, int height, int bits, bool alpha,
                              const std::string& icc) {
    const PixelFormat format{alpha ? 4 : 3, bits};
    auto buffer = PictureBuffer::allocate(width, height, format);
    if (!buffer) return buffer.error();
    const int inChannels = alpha ? 2 : 1;
    // Bytes per row: 100 pixels of 16-bit gray with alpha take 100 * 2 * 2 = 400.
    const std::size_t inRow = std::size_t(width) * inChannels * (bits / 8);

    ProfilePtr grayProfile = openProfile(icc);
    // The gray input types below fit only a gray profile, so any other kind goes to the plain
    // copy.
    if (grayProfile && cmsGetColorSpace(grayProfile.get()) == cmsSigGrayData) {
        ProfilePtr srgb = sRGBProfile();
        const cmsUInt32Number inType = bits == 16 ? (alpha ? TYPE_GRAYA_16 : TYPE_GRAY_16)
                                                  : (alpha ? TYPE_GRAYA_8 : TYPE_GRAY_8);
        const cmsUInt32Number outType = bits == 16 ? (alpha ? TYPE_RGBA_16 : TYPE_RGB_16)
                                                   : (alpha ? TYPE_RGBA_8 : TYPE_RGB_8);
        // lcms converts colour channels only; without COPY_ALPHA the output's alpha samples would
        // not be written.
        TransformPtr transform(cmsCreateTransform(grayProfile.get(), inType, srgb.get(), outType,
                                                  INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA));
        if (transform) {
            for (int y = 0; y < height; ++y) {
                cmsDoTransform(transform.get(), samples + inRow * y, buffer->row(y), cmsUInt32Number(width));
            }
            // The samples are now sRGB values, so the picture is tagged as such and not with the
            // source profile.
            return std::move(*buffer).freeze(ColorSpace::sRGB());
        }
    }
    // No gray profile or no transform: the gray value is repeated in R, G and B, unconverted, and
    // the picture is tagged deviceRGB.
    for (int y = 0; y < height; ++y) {
        if (bits == 8) {
            const std::uint8_t* in = samples + inRow * y;
            std::uint8_t* out = buffer->row(y);
            for (int x = 0; x < width; ++x, in += inChannels, out += format.channels) {
                out[0] = out[1] = out[2] = in[0];
                if (alpha) out[3] = in[1];
            }
        } else {
            const auto* in = reinterpret_cast<const std::uint16_t*>(samples + inRow * y);
            std::uint16_t* out = buffer->row16(y);
            // These pointers step in 16-bit samples, not bytes, so the channel counts are used as
            // they are.
            for (int x = 0; x < width; ++x, in += inChannels, out += format.channels) {
                out[0] = out[1] = out[2] = in[0];
                if (alpha) out[3] = in[1];
            }
        }
    }
    return std::move(*buffer).freeze(ColorSpace::deviceRGB());
}

// Expects packed rows of four samples in C, M, Y, K order; `inverted` means that the highest value
// stands for no ink.
Result<Picture> cmykToPicture(const std::uint8_t* samples, int width, int height, int bits, bool inverted,
                              const std::string& icc) {
    auto buffer = PictureBuffer::allocate(width, height, PixelFormat{3, bits});
    if (!buffer) return buffer.error();
    const std::size_t inRow = std::size_t(width) * 4 * (bits / 8);

    ProfilePtr cmyk = openProfile(icc);
    // A missing, unreadable or non-CMYK profile is replaced by the system's default, which may be
    // null as well.
    if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) cmyk = defaultCMYKProfile();
    if (cmyk) {
        ProfilePtr srgb = sRGBProfile();
        // FLAVOR (the _REV types) reads 0 as full ink, which is how Adobe stores CMYK.
        const cmsUInt32Number inType = bits == 16 ? (inverted ? TYPE_CMYK_16_REV : TYPE_CMYK_16)
                                                  : (inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8);
        // Black point compensation maps the darkest CMYK black to sRGB black, so that shadows do
        // not come out as washed-out gray.
        TransformPtr transform(cmsCreateTransform(cmyk.get(), inType, srgb.get(),
                                                  bits == 16 ? TYPE_RGB_16 : TYPE_RGB_8, INTENT_PERCEPTUAL,
                                                  cmsFLAGS_BLACKPOINTCOMPENSATION));
        if (transform) {
            for (int y = 0; y < height; ++y) {
                cmsDoTransform(transform.get(), samples + inRow * y, buffer->row(y), cmsUInt32Number(width));
            }
            return std::move(*buffer).freeze(ColorSpace::sRGB());
        }
    }
    // No usable profile: the textbook formula.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Ink coverage from 0 (none) to 1 (full), whatever the depth and polarity of the
            // samples.
            double ink[4];
            for (int c = 0; c < 4; ++c) {
                const double v = bits == 16
                    ? reinterpret_cast<const std::uint16_t*>(samples + inRow * y)[4 * x + c] / 65535.0
                    : samples[inRow * y + 4 * x + c] / 255.0;
                ink[c] = inverted ? 1.0 - v : v;
            }
            for (int c = 0; c < 3; ++c) {
                // Each ink removes its share of the light and black scales what is left. With
                // 8-bit C = 51 and K = 128, red is 0.8 * 127 / 255, or 101.6 of 255, stored as
                // 102.
                const double v = (1.0 - ink[c]) * (1.0 - ink[3]);
                if (bits == 16) buffer->row16(y)[3 * x + c] = std::uint16_t(v * 65535.0 + 0.5);
                else buffer->row(y)[3 * x + c] = std::uint8_t(v * 255.0 + 0.5);
            }
        }
    }
    return std::move(*buffer).freeze(ColorSpace::sRGB());
}

}  // namespace vt::platform::detail
