// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ColorConversion.h"

#include "Platform/Image/Detail/Lcms.h"
#include "Platform/Image/Resampler.h"

#include <cerrno>
#include <algorithm>
#include <new>
#include <thread>
#include <vector>

namespace vt::platform {

namespace {

// Converts pictures with lcms2, either to sRGB at a chosen depth or to linear BT.2020 floats. Both
// conversions open a source profile from the picture's color space, build one transform and run it
// row by row, on several threads when the picture is large. The transform is shared by those
// threads, and each writes only its own rows. This function picks the lcms sample layout, treating
// depths other than 16 as 8 bits.
cmsUInt32Number lcmsType(PixelFormat format) {
    if (format.bitsPerComponent == 16) return format.hasAlpha() ? TYPE_RGBA_16 : TYPE_RGB_16;
    return format.hasAlpha() ? TYPE_RGBA_8 : TYPE_RGB_8;
}

// Rows in bands on several threads for large pictures; a transform made without the
// one-pixel cache may be shared between threads.
template <class RowFunction>
void forEachRow(int height, std::int64_t pixels, const RowFunction& convertRow) {
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int bands = pixels < 1'000'000 ? 1 : int(std::min<unsigned>(cores, 8));
    if (bands <= 1) {
        for (int y = 0; y < height; ++y) convertRow(y);
        return;
    }
    std::vector<std::thread> threads;
    for (int b = 0; b < bands; ++b) {
        // Neighboring bands share their boundary, so no row is missed or done twice: 10 rows in 4
        // bands split at 0, 2, 5, 7 and 10. The 64 bit product avoids overflow.
        const int y0 = int(std::int64_t(height) * b / bands), y1 = int(std::int64_t(height) * (b + 1) / bands);
        // The bounds are captured by value because they change with each iteration. The row
        // function is captured by reference, which holds because the threads are joined before
        // returning.
        threads.emplace_back([&, y0, y1] {
            for (int y = y0; y < y1; ++y) convertRow(y);
        });
    }
    for (auto& t : threads) t.join();
}

}  // namespace

Result<Picture> convertToSRGB(const Picture& picture, int bitsPerComponent) {
    if (picture.isNull()) return Error{EINVAL, "no picture to convert"};
    if (bitsPerComponent == 0) bitsPerComponent = picture.bitsPerComponent();
    const PixelFormat outFormat{picture.channels(), bitsPerComponent};
    // No transform is needed here, so the sample values go through a depth change at most.
    if (picture.colorSpace().isSRGB()) {
        auto same = convertPixelFormat(picture, outFormat);
        if (!same) return same.error();
        return same->withColorSpace(ColorSpace::sRGB());
    }
    detail::ProfilePtr source = detail::profileFor(picture.colorSpace());
    detail::ProfilePtr target = detail::sRGBProfile();
    // Without the copy flag lcms would leave the alpha of the new buffer unwritten. Turning off
    // the cache is what allows forEachRow to share the transform.
    detail::TransformPtr transform(cmsCreateTransform(source.get(), lcmsType(picture.format()), target.get(),
                                                      lcmsType(outFormat), INTENT_PERCEPTUAL,
                                                      cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE));
    if (!transform) return Error{EINVAL, "cannot convert from colour space \"" + picture.colorSpace().name() + "\""};
    auto buffer = PictureBuffer::allocate(picture.width(), picture.height(), outFormat);
    if (!buffer) return buffer.error();
    forEachRow(picture.height(), std::int64_t(picture.width()) * picture.height(), [&](int y) {
        cmsDoTransform(transform.get(), picture.row(y), buffer->row(y), cmsUInt32Number(picture.width()));
    });
    return std::move(*buffer).freeze(ColorSpace::sRGB());
}

Result<std::vector<float>> linearRec2020Samples(const Picture& picture) {
    if (picture.isNull()) return Error{EINVAL, "no picture to convert"};
    detail::ProfilePtr source = detail::profileFor(picture.colorSpace());
    detail::ProfilePtr target = detail::linearRec2020Profile();
    // The input type includes alpha so that pixels are stepped over correctly; the output type has
    // none, so alpha is dropped.
    const cmsUInt32Number inType = lcmsType(picture.format());
    detail::TransformPtr transform(cmsCreateTransform(source.get(), inType, target.get(), TYPE_RGB_FLT,
                                                      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    if (!transform) return Error{EINVAL, "cannot convert from colour space \"" + picture.colorSpace().name() + "\""};
    std::vector<float> out;
    try {
        // Three floats per pixel: 1920x1080 needs 6220800 of them.
        out.resize(std::size_t(picture.width()) * picture.height() * 3);
    } catch (const std::bad_alloc&) {
        return Error{ENOMEM, "out of memory"};
    }
    forEachRow(picture.height(), std::int64_t(picture.width()) * picture.height(), [&](int y) {
        // Each row has its own fixed place in the output, so bands can finish in any order.
        cmsDoTransform(transform.get(), picture.row(y), out.data() + std::size_t(y) * picture.width() * 3,
                       cmsUInt32Number(picture.width()));
    });
    return out;
}

}  // namespace vt::platform
