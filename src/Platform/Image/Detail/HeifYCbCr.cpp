// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/HeifYCbCr.h"

#include "Platform/Image/Detail/Encoders.h"
#include "Platform/Image/Detail/HeifHandles.h"

#include <cstdint>
#include <cstring>
#include <tuple>

namespace vt::platform::detail {

namespace {

// BT.601 weights, in single precision as libheif's own conversion takes them, so that the
// files come out as they did when libheif converted the RGB samples itself.
struct Weights {
    // Factors for R, G and B, in that order.
    float y[3], cb[3], cr[3];
};

// The chroma rows are (B - Y) / (2 * (1 - kb)) and (R - Y) / (2 * (1 - kr)) multiplied out. Each
// sums to zero, so a gray pixel gets no chroma.
Weights bt601() {
    const float kr = 0.299f, kb = 0.114f, kg = 1.0f - kr - kb;
    return {{kr, kg, kb},
            {-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5f},
            {0.5f, -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))}};
}

std::uint8_t toSample(float value) {
    const long v = static_cast<long>(value + 0.5f);
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

float weigh(const float (&w)[3], int r, int g, int b) { return r * w[0] + g * w[1] + b * w[2]; }

}  // namespace

// Fills the luma and alpha planes in one pass over the rows and the half-size chroma planes in a
// second. On success the caller owns the returned image and must release it.
Result<heif_image*> makeYCbCr420Image(const Picture& picture) {
    const int width = picture.width(), height = picture.height(), channels = picture.channels();
    if (picture.bitsPerComponent() != 8 || channels < 3) return encodeError("HEIC", "not an 8-bit RGB picture");
    const bool alpha = picture.hasAlphaChannel();
    heif_image* raw = nullptr;
    heif_error err = heif_image_create(width, height, heif_colorspace_YCbCr, heif_chroma_420, &raw);
    if (err.code != heif_error_Ok || !raw) return encodeError("HEIC", heifMessage(err, "no image"));
    // Owned from here on, so the error returns below free the image.
    HeifImagePtr image(raw);
    // Rounded up so that a last odd column or row gets a chroma sample: a width of 5 needs 3.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    for (auto [channel, w, h] : {std::tuple{heif_channel_Y, width, height}, std::tuple{heif_channel_Cb, chromaWidth, chromaHeight},
                                 std::tuple{heif_channel_Cr, chromaWidth, chromaHeight}}) {
        err = heif_image_add_plane(image.get(), channel, w, h, 8);
        if (err.code != heif_error_Ok) return encodeError("HEIC", heifMessage(err, "no image plane"));
    }
    if (alpha) {
        err = heif_image_add_plane(image.get(), heif_channel_Alpha, width, height, 8);
        if (err.code != heif_error_Ok) return encodeError("HEIC", heifMessage(err, "no alpha plane"));
    }
    // libheif chooses the strides, which may exceed the plane's width, so each row is located
    // through them.
    int yStride = 0, cbStride = 0, crStride = 0, aStride = 0;
    std::uint8_t* yPlane = heif_image_get_plane(image.get(), heif_channel_Y, &yStride);
    std::uint8_t* cbPlane = heif_image_get_plane(image.get(), heif_channel_Cb, &cbStride);
    std::uint8_t* crPlane = heif_image_get_plane(image.get(), heif_channel_Cr, &crStride);
    std::uint8_t* aPlane = alpha ? heif_image_get_plane(image.get(), heif_channel_Alpha, &aStride) : nullptr;
    if (!yPlane || !cbPlane || !crPlane || (alpha && !aPlane)) return encodeError("HEIC", "no image plane");

    const Weights w = bt601();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = picture.row(y);
        std::uint8_t* out = yPlane + std::size_t(y) * yStride;
        for (int x = 0; x < width; ++x, p += channels) out[x] = toSample(weigh(w.y, p[0], p[1], p[2]));
        if (alpha) {
            std::uint8_t* a = aPlane + std::size_t(y) * aStride;
            p = picture.row(y);
            // Alpha is the fourth sample of a pixel and is copied unchanged.
            for (int x = 0; x < width; ++x) a[x] = p[x * channels + 3];
        }
    }
    for (int cy = 0; cy < chromaHeight; ++cy) {
        const std::uint8_t* top = picture.row(2 * cy);
        // Chroma from the mean of the (up to four) pixels a sample covers, truncated as
        // libheif's was; a last odd row or column pairs with itself.
        const bool twoRows = 2 * cy + 1 < height;
        // On a last odd row `bottom` only aliases `top`, so that no row past the picture is asked
        // for; the sums below then leave it out.
        const std::uint8_t* bottom = twoRows ? picture.row(2 * cy + 1) : top;
        std::uint8_t* cbRow = cbPlane + std::size_t(cy) * cbStride;
        std::uint8_t* crRow = crPlane + std::size_t(cy) * crStride;
        for (int cx = 0; cx < chromaWidth; ++cx) {
            const int left = 2 * cx * channels;
            const bool twoColumns = 2 * cx + 1 < width;
            const int right = twoColumns ? left + channels : left;
            // Pixels under this sample: 4 inside the picture, 2 on an odd edge, 1 in an odd
            // corner.
            const int count = (twoRows ? 2 : 1) * (twoColumns ? 2 : 1);
            int sum[3];
            for (int c = 0; c < 3; ++c) {
                sum[c] = top[left + c];
                if (twoColumns) sum[c] += top[right + c];
                if (twoRows) sum[c] += bottom[left + c];
                if (twoRows && twoColumns) sum[c] += bottom[right + c];
                // Integer division drops the fraction: 10, 11, 11 and 11 add up to 43 and give 10.
                // Rounding here would change the encoded colours.
                sum[c] /= count;
            }
            // Chroma is signed around zero; 128 moves it to the middle of the 8-bit range.
            cbRow[cx] = toSample(weigh(w.cb, sum[0], sum[1], sum[2]) + 128);
            crRow[cx] = toSample(weigh(w.cr, sum[0], sum[1], sum[2]) + 128);
        }
    }
    // Gives up ownership without freeing the image.
    return image.release();
}

}  // namespace vt::platform::detail
