// SPDX-License-Identifier: GPL-3.0-or-later
// The per-format encoders behind ImageDestination. Pictures arrive prepared (the depth the
// format will write, no opaque alpha channel), except for JPEG.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/Picture.h"

#include <string>

namespace vt::platform::detail {

// `icc` is the profile to embed (empty: none, the picture is sRGB).
// JPEG takes a picture of any depth, with or without alpha: a large one is turned into 8-bit
// RGB a few rows at a time rather than as a whole second picture.
Result<std::string> encodeJpeg(const Picture& picture, const EncodeOptions& options, const std::string& icc);
// The two ways encodeJpeg codes a picture, whose files decode to the same pixels. In one
// pass on the caller's thread, with Huffman tables fitted to the picture (8-bit RGB only);
// or on the band threads in stripes of `cyclesPerStripe` times eight MCU rows, with tables
// fitted to the whole picture too and a restart marker after every MCU row.
Result<std::string> encodeJpegInOnePass(const Picture& picture, const EncodeOptions& options, const std::string& icc);
Result<std::string> encodeJpegInStripes(const Picture& picture, const EncodeOptions& options, const std::string& icc,
                                        int cyclesPerStripe);
Result<std::string> encodePng(const Picture& picture, const EncodeOptions& options, const std::string& icc);
Result<std::string> encodeTiff(const Picture& picture, const EncodeOptions& options, const std::string& icc);
Result<std::string> encodeHeic(const Picture& picture, const EncodeOptions& options, const std::string& icc);

Error encodeError(const std::string& format, const std::string& detail);

}  // namespace vt::platform::detail
