// SPDX-License-Identifier: GPL-3.0-or-later
// The per-format decoders behind ImageSource.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/ImageProperties.h"
#include "Platform/Image/Picture.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vt::platform::detail {

struct ByteView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

struct Decoded {
    Picture picture;
    bool oriented = false;  // the file's orientation is already applied
};

struct Codec {
    Result<ImageProperties> (*properties)(ByteView bytes);
    // Image 0. With minLongSide > 0 the decoder may deliver a reduced picture whose long side
    // is still at least minLongSide (when the format can reduce while decoding).
    Result<Decoded> (*decode)(ByteView bytes, int minLongSide);
    // An embedded thumbnail whose long side is at least minLongSide; null when the format
    // has none.
    Result<Decoded> (*thumbnail)(ByteView bytes, int minLongSide);
};

extern const Codec jpegCodec;
extern const Codec pngCodec;
extern const Codec tiffCodec;
extern const Codec webpCodec;
extern const Codec gifCodec;
extern const Codec bmpCodec;
extern const Codec heicCodec;

// libheif's plugins are loaded once per process, before the first context is made.
void ensureHeifInitialized();

// Common checks and texts.
Error decodeError(const std::string& format, const std::string& detail);
// Refuses declared sizes of 0 or above kMaxPicturePixels before anything is allocated.
Status checkDeclaredSize(const std::string& format, std::int64_t width, std::int64_t height);

// Grey samples (1 channel, or 2 with alpha; 8 or 16 bits, native order) to an RGB(A)
// picture: through the grey profile into sRGB when there is one, else copied into R, G, B.
Result<Picture> grayToPicture(const std::uint8_t* samples, int width, int height, int bits, bool alpha,
                              const std::string& icc);
// CMYK samples (0 = no ink; `inverted` for Adobe files, where 0 = full ink) to sRGB through
// the embedded profile, the system's default CMYK profile, or plain arithmetic.
Result<Picture> cmykToPicture(const std::uint8_t* samples, int width, int height, int bits, bool inverted,
                              const std::string& icc);
// The colour space of RGB samples that come with this ICC profile (empty: `fallback`).
ColorSpace rgbColorSpace(const std::string& icc, ColorSpace fallback = ColorSpace::deviceRGB());
// True for a readable grey ICC profile.
bool iccIsGray(const std::string& icc);
// The description of an ICC profile (any colour model), or empty.
std::string iccDescription(const std::string& icc);

}  // namespace vt::platform::detail
