// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/QuickDevelopFilters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vt {

namespace {

// Implements the tone and colour filters on a float RGBA copy of a picture. FloatPicture::from
// scales 8-bit or 16-bit samples to 0..1, the filters change the colour samples in place and leave
// alpha alone, and toPicture rounds back to the stored depth. Samples may leave 0..1 between
// filters, as they are clamped only in toPicture. Exposure is computed in linear light, the other
// filters directly on the encoded values.
float decodeSRGB(float v) {
    const float a = std::fabs(v);
    const float linear = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return std::copysign(linear, v);
}

// Inverse of decodeSRGB. Both work on the magnitude and restore the sign, so a negative sample
// doesn't reach pow, which would return NaN.
float encodeSRGB(float v) {
    const float a = std::fabs(v);
    const float encoded = a <= 0.0031308f ? a * 12.92f : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return std::copysign(encoded, v);
}

// Rec. 709 luma weights. They sum to 1, so the luma of a grey pixel equals its sample value.
constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

}  // namespace

FloatPicture FloatPicture::from(const platform::Picture& picture) {
    FloatPicture out;
    out.width = picture.width();
    out.height = picture.height();
    out.samples.resize(std::size_t(out.width) * out.height * 4);
    const int channels = picture.channels();
    const bool deep = picture.bitsPerComponent() == 16;
    out.bitsPerComponent = deep ? 16 : 8;
    const float scale = deep ? 1.0f / 65535.0f : 1.0f / 255.0f;
    float* dst = out.samples.data();
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* row8 = picture.row(y);
        const std::uint16_t* row16 = picture.row16(y);
        for (int x = 0; x < out.width; ++x, dst += 4) {
            for (int c = 0; c < 4; ++c) {
                // Three-channel pictures have no alpha to read, so they become opaque.
                if (c == 3 && channels == 3) {
                    dst[3] = 1.0f;
                    continue;
                }
                const std::size_t i = std::size_t(x) * channels + c;
                dst[c] = (deep ? row16[i] : row8[i]) * scale;
            }
        }
    }
    return out;
}

Result<platform::Picture> FloatPicture::toPicture() const {
    const bool deep = bitsPerComponent == 16;
    auto buffer = platform::PictureBuffer::allocate(width, height,
                                                    deep ? platform::PixelFormat::rgba16() : platform::PixelFormat::rgba8());
    if (!buffer) return buffer.error();
    const float* src = samples.data();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row8 = buffer->row(y);
        std::uint16_t* row16 = buffer->row16(y);
        for (int i = 0; i < width * 4; ++i, ++src) {
            // Clamping before the cast keeps bright samples from wrapping: 1.2 is stored as 255,
            // not as a small number.
            const float v = std::clamp(*src, 0.0f, 1.0f);
            if (deep) row16[i] = static_cast<std::uint16_t>(std::lround(v * 65535.0f));
            else row8[i] = static_cast<std::uint8_t>(std::lround(v * 255.0f));
        }
    }
    return std::move(buffer).value().freeze(platform::ColorSpace::sRGB());
}

void exposureAdjust(FloatPicture& picture, double ev) {
    // Each stop doubles the light: at ev = 1, an encoded 0.5 decodes to about 0.214, doubles to
    // 0.428 and encodes to about 0.686.
    const float gain = static_cast<float>(std::exp2(ev));
    if (gain == 1.0f) return;
    float* p = picture.samples.data();
    for (std::size_t i = 0; i < picture.samples.size(); i += 4)
        for (int c = 0; c < 3; ++c) p[i + c] = encodeSRGB(decodeSRGB(p[i + c]) * gain);
}

void highlightShadowAdjust(FloatPicture& picture, double shadowAmount, double highlightAmount) {
    const float s = static_cast<float>(shadowAmount);
    const float h = static_cast<float>(highlightAmount - 1.0);
    if (s == 0 && h == 0) return;
    float* p = picture.samples.data();
    for (std::size_t i = 0; i < picture.samples.size(); i += 4) {
        const float luma = std::clamp(kLumaR * p[i] + kLumaG * p[i + 1] + kLumaB * p[i + 2], 0.0f, 1.0f);
        // Guards the division by luma below; pixels this dark stay unchanged.
        if (luma <= 1e-6f) continue;
        // Shadow weight L(1-L)^2 peaks in the dark quarter, highlight weight L^2(1-L) in the
        // bright one; both vanish at black and white, so the ends of the range stay put.
        const float inv = 1.0f - luma;
        // With s = 1 and h = 0, a luma of 0.25 becomes 0.25 + 0.25 * 0.5625 = 0.39, a ratio of
        // 1.5625. Using one ratio for all three channels keeps their proportions.
        const float adjusted = luma + s * luma * inv * inv + h * luma * luma * inv;
        const float ratio = adjusted / luma;
        for (int c = 0; c < 3; ++c) p[i + c] *= ratio;
    }
}

void colorControls(FloatPicture& picture, std::optional<double> saturation, std::optional<double> brightness,
                   std::optional<double> contrast) {
    const float sat = static_cast<float>(saturation.value_or(1.0));
    const float bright = static_cast<float>(brightness.value_or(0.0));
    const float con = static_cast<float>(contrast.value_or(1.0));
    if (sat == 1.0f && bright == 0.0f && con == 1.0f) return;
    float* p = picture.samples.data();
    for (std::size_t i = 0; i < picture.samples.size(); i += 4) {
        const float luma = kLumaR * p[i] + kLumaG * p[i + 1] + kLumaB * p[i + 2];
        for (int c = 0; c < 3; ++c) {
            // Moves each channel away from luma or towards it: 0 gives grey, 1 changes nothing.
            float v = luma + (p[i + c] - luma) * sat;
            v += bright;
            // Contrast pivots on mid-grey: at 1.25, 0.7 becomes 0.75 and 0.5 stays put. Brightness
            // was added before, so contrast scales it too.
            p[i + c] = (v - 0.5f) * con + 0.5f;
        }
    }
}

}  // namespace vt
