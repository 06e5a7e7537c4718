// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Resampler.h"

#include "Platform/Dispatch/BandThreadPool.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace vt::platform {

namespace {

// Resizes pictures with a separable three-lobe Lanczos filter and converts between 8 and 16 bits
// and between RGB and RGBA. A resize computes one weight table per axis, then bands of output rows
// are each produced by loading source rows as premultiplied floats, filtering them horizontally,
// combining them vertically and storing the rounded result. The bands share the tables and the
// source for reading and write separate rows of the target. A resize to the same size skips
// filtering and goes straight to format conversion.
constexpr double kLobes = 3.0;

// The product of sinc(x) and sinc(x / 3), written as one fraction. The value at 0 is returned
// directly because the formula would divide 0 by 0. Between the lobes it goes negative, about
// -0.135 at 1.5, so filtered samples can overshoot and storeRow has to clamp them.
double lanczos(double x) {
    x = std::abs(x);
    if (x < 1e-9) return 1.0;
    if (x >= kLobes) return 0.0;
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// For each output coordinate, the first source index and the normalised weights.
struct Contributions {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // count[i] weights starting at i * stride
    int stride = 0;
};

Contributions contributions(int inSize, int outSize) {
    const double scale = double(outSize) / double(inSize);
    // Reducing 4000 to 1000 gives a filterScale of 4 and a support of 12 source pixels on either
    // side, so that all source detail is averaged in and does not alias. Enlarging keeps the plain
    // support of 3.
    const double filterScale = scale < 1.0 ? 1.0 / scale : 1.0;  // widen when reducing
    const double support = kLobes * filterScale;
    Contributions c;
    // Rounding the window outwards at both ends gives at most ceil(2 x support) + 1 taps, so a
    // stride with 2 added holds any coordinate. A support of 12 gives a stride of 26.
    c.stride = int(std::ceil(support * 2.0)) + 2;
    c.first.resize(outSize);
    c.count.resize(outSize);
    c.weights.assign(std::size_t(outSize) * c.stride, 0.0f);
    // One scratch for all coordinates: a vector grown tap by tap for each was thousands of
    // allocations per resize.
    std::vector<double> w;
    w.reserve(std::size_t(c.stride));  // at least the taps of any coordinate
    for (int i = 0; i < outSize; ++i) {
        // Pixel centres lie at half coordinates. Halving 4 pixels to 2 puts output 0 at 1.0, the
        // border between source pixels 0 and 1, so both weigh the same.
        const double center = (i + 0.5) / scale;
        int lo = int(std::floor(center - support));
        int hi = int(std::ceil(center + support));
        // Taps outside the picture are dropped here. Dividing by the sum of the remaining ones
        // below makes up for them, so the edges do not darken.
        lo = std::max(lo, 0);
        hi = std::min(hi, inSize - 1);
        double sum = 0.0;
        w.clear();
        for (int j = lo; j <= hi; ++j) {
            const double v = lanczos((j + 0.5 - center) / filterScale);
            w.push_back(v);
            sum += v;
        }
        // Trim zero weights at both ends so the inner loops stay short.
        int start = 0, end = int(w.size());
        while (start < end && w[start] == 0.0) ++start;
        while (end > start && w[end - 1] == 0.0) --end;
        // With no usable weight, the nearest source pixel is taken whole, which also avoids a
        // division by zero.
        if (start == end || sum == 0.0) {
            const int nearest = std::clamp(int(center), 0, inSize - 1);
            c.first[i] = nearest;
            c.count[i] = 1;
            c.weights[std::size_t(i) * c.stride] = 1.0f;
            continue;
        }
        end = std::min(end, start + c.stride);
        // The first index moves by the trimmed taps, and the weights are stored from the start of
        // the slot to match; the two must stay in step.
        c.first[i] = lo + start;
        c.count[i] = end - start;
        for (int k = start; k < end; ++k) c.weights[std::size_t(i) * c.stride + (k - start)] = float(w[k] / sum);
    }
    return c;
}

// Reads one source row into premultiplied floats (always 4 channels).
void loadRow(const Picture& src, int y, float* out, const float* lut8) {
    const int w = src.width();
    const bool alpha = src.hasAlphaChannel();
    // Colour is multiplied by alpha before filtering so that the hidden colour of transparent
    // pixels does not bleed into their neighbours. A sample of 200 with alpha 128 becomes 0.784 x
    // 0.502, about 0.394. Without alpha the fourth channel is 1, so the filters handle one layout.
    // The output needs four floats for each source pixel.
    if (src.bitsPerComponent() == 8) {
        const std::uint8_t* p = src.row(y);
        if (alpha) {
            for (int x = 0; x < w; ++x, p += 4, out += 4) {
                const float a = lut8[p[3]];
                out[0] = lut8[p[0]] * a; out[1] = lut8[p[1]] * a; out[2] = lut8[p[2]] * a; out[3] = a;
            }
        } else {
            for (int x = 0; x < w; ++x, p += 3, out += 4) {
                out[0] = lut8[p[0]]; out[1] = lut8[p[1]]; out[2] = lut8[p[2]]; out[3] = 1.0f;
            }
        }
    } else {
        const std::uint16_t* p = src.row16(y);
        constexpr float k = 1.0f / 65535.0f;
        if (alpha) {
            for (int x = 0; x < w; ++x, p += 4, out += 4) {
                const float a = p[3] * k;
                out[0] = p[0] * k * a; out[1] = p[1] * k * a; out[2] = p[2] * k * a; out[3] = a;
            }
        } else {
            for (int x = 0; x < w; ++x, p += 3, out += 4) {
                out[0] = p[0] * k; out[1] = p[1] * k; out[2] = p[2] * k; out[3] = 1.0f;
            }
        }
    }
}

// One premultiplied pixel: the four channels are filtered in one vector operation, each lane
// adding its taps in the same order as a plain loop would (the same bits).
using Float4 = float __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    // Copying through memcpy avoids the alignment and aliasing demands of reading a float array
    // through a vector pointer.
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Float4 v) {
    std::memcpy(p, &v, sizeof v);
}

void horizontal(const float* in, float* out, const Contributions& c) {
    const int outW = int(c.first.size());
    for (int i = 0; i < outW; ++i) {
        // The weights of output pixel i start at i x stride, and its taps are consecutive source
        // pixels from first[i], so both are simply walked forward.
        const float* w = &c.weights[std::size_t(i) * c.stride];
        const float* p = in + std::size_t(c.first[i]) * 4;
        Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < c.count[i]; ++k, p += 4) sum += load4(p) * w[k];
        store4(out + 4 * i, sum);
    }
}

// out[i] = sum over k of rows[k][i] * weights[k], each element adding in the order of k.
void vertical(const float* const* rows, const float* weights, int taps, float* out, std::size_t count) {
    // Works on four floats at a time, so count must be a multiple of 4; the caller passes four
    // floats per output pixel.
    for (std::size_t i = 0; i < count; i += 4) {
        Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < taps; ++k) sum += load4(rows[k] + i) * weights[k];
        store4(out + i, sum);
    }
}

template <class T>
void storeRow(const float* in, T* out, int width, int channels, float maxValue) {
    for (int x = 0; x < width; ++x, in += 4, out += channels) {
        // Alpha is clamped before it is used as a divisor, since the filter's negative lobes can
        // push it below 0 or above 1.
        float a = std::clamp(in[3], 0.0f, 1.0f);
        float r = in[0], g = in[1], b = in[2];
        if (channels == 4) {
            if (a > 0.0f) {
                // Undoes the premultiplication, because stored pictures hold straight alpha. Where
                // alpha is 0 there is no colour to recover, and black is stored to avoid the
                // division.
                const float inv = 1.0f / a;
                r *= inv; g *= inv; b *= inv;
            } else {
                r = g = b = 0.0f;
            }
            out[3] = T(a * maxValue + 0.5f);
        }
        // Clamping first keeps the value in the range of T, and adding 0.5 turns the truncating
        // conversion into rounding: 1.0 gives 255.5, stored as 255.
        out[0] = T(std::clamp(r, 0.0f, 1.0f) * maxValue + 0.5f);
        out[1] = T(std::clamp(g, 0.0f, 1.0f) * maxValue + 0.5f);
        out[2] = T(std::clamp(b, 0.0f, 1.0f) * maxValue + 0.5f);
    }
}

// Produces output rows [y0, y1) with a ring of horizontally filtered source rows.
void resampleBand(const Picture& src, PictureBuffer& dst, const Contributions& ch, const Contributions& cv,
                  int y0, int y1, const float* lut8) {
    const int outW = dst.width();
    int maxTaps = 1;
    for (int y = y0; y < y1; ++y) maxTaps = std::max(maxTaps, cv.count[y]);
    // One slot more than the largest tap count, so the consecutive source rows needed for one
    // output row never share a slot.
    const int ringSize = maxTaps + 1;
    std::vector<float> ring(std::size_t(ringSize) * outW * 4);
    // -1 marks an empty slot; it can match no source row, as those start at 0.
    std::vector<int> ringRow(ringSize, -1);
    std::vector<float> source(std::size_t(src.width()) * 4);
    std::vector<float> accum(std::size_t(outW) * 4);
    const int channels = dst.format().channels;
    std::vector<const float*> rows(ringSize);
    for (int y = y0; y < y1; ++y) {
        const float* w = &cv.weights[std::size_t(y) * cv.stride];
        // The rows of one output row are distinct ring slots (fewer taps than slots).
        for (int k = 0; k < cv.count[y]; ++k) {
            const int sy = cv.first[y] + k;
            const int slot = sy % ringSize;
            float* filtered = &ring[std::size_t(slot) * outW * 4];
            // Neighbouring output rows use overlapping source rows, so a filtered row is kept
            // until another takes its slot. With 7 slots, row 9 sits in slot 2 and replaces row 2.
            // Comparing the stored row number prevents using a stale one.
            if (ringRow[slot] != sy) {
                loadRow(src, sy, source.data(), lut8);
                horizontal(source.data(), filtered, ch);
                ringRow[slot] = sy;
            }
            rows[k] = filtered;
        }
        vertical(rows.data(), w, cv.count[y], accum.data(), accum.size());
        if (dst.format().bitsPerComponent == 8) {
            storeRow(accum.data(), dst.row(y), outW, channels, 255.0f);
        } else {
            storeRow(accum.data(), dst.row16(y), outW, channels, 65535.0f);
        }
    }
}

int bandCount(std::int64_t work) {
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1.
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    if (work < 2'000'000) return 1;
    return int(std::min<unsigned>(hw, 8));
}

}  // namespace

Result<Picture> resizePicture(const Picture& picture, int width, int height, int bitsPerComponent) {
    if (picture.isNull()) return Error{EINVAL, "no picture to resize"};
    // Zero means keeping the source's bit depth.
    if (bitsPerComponent == 0) bitsPerComponent = picture.bitsPerComponent();
    const PixelFormat format{picture.channels(), bitsPerComponent};
    if (width == picture.width() && height == picture.height()) {
        return convertPixelFormat(picture, format);
    }
    // Also rejects sizes of 0 or less, so the weight tables below are built only for positive
    // sizes.
    auto buffer = PictureBuffer::allocate(width, height, format);
    if (!buffer) return buffer.error();

    float lut8[256];
    for (int i = 0; i < 256; ++i) lut8[i] = float(i) / 255.0f;
    const Contributions ch = contributions(picture.width(), width);
    const Contributions cv = contributions(picture.height(), height);

    const std::int64_t work = std::int64_t(picture.width()) * picture.height() + std::int64_t(width) * height;
    // No more bands than rows, so that none is empty.
    const int bands = std::min(bandCount(work), height);
    if (bands <= 1) {
        resampleBand(picture, *buffer, ch, cv, 0, height, lut8);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(bands);
        for (int b = 0; b < bands; ++b) {
            // The end of one band is computed like the start of the next, leaving no gap or
            // overlap: 10 rows in 4 bands split at 0, 2, 5, 7 and 10. The 64-bit product cannot
            // overflow for these sizes.
            const int y0 = int(std::int64_t(height) * b / bands);
            const int y1 = int(std::int64_t(height) * (b + 1) / bands);
            // The row limits are captured by value because they change with each pass of the loop;
            // the rest is captured by reference and must outlive the threads, which the joins
            // below ensure.
            threads.emplace_back([&, y0, y1] { resampleBand(picture, *buffer, ch, cv, y0, y1, lut8); });
        }
        for (auto& t : threads) t.join();
    }
    return std::move(*buffer).freeze(picture.colorSpace());
}

namespace {

// One row from In samples of inC channels to Out samples of outC channels: 16 to 8 bits
// rounds to nearest, 8 to 16 bits replicates, a missing alpha is opaque.
template <class In, class Out, int inC, int outC>
void convertRow(const In* in, Out* out, int width) {
    constexpr bool in16 = sizeof(In) == 2, out16 = sizeof(Out) == 2;
    for (int x = 0; x < width; ++x, in += inC, out += outC) {
        // Going from 4 to 3 channels ends the loop before alpha, which is dropped without blending
        // the colour.
        for (int c = 0; c < outC; ++c) {
            std::uint32_t v;
            if (c < inC) {
                v = in[c];
                // Adding half the divisor rounds to nearest: 32768 becomes 128. The largest
                // intermediate value is about 16.7 million and fits in 32 bits. The other way, 257
                // maps 255 exactly to 65535.
                if constexpr (in16 && !out16) v = (v * 255u + 32767u) / 65535u;
                else if constexpr (!in16 && out16) v *= 257u;
            } else {
                v = out16 ? 65535u : 255u;  // opaque alpha added
            }
            out[c] = Out(v);
        }
    }
}

template <class In, class Out>
void convertRows(const Picture& picture, int y0, int y1, int outC, std::uint8_t* out, std::size_t outBytesPerRow) {
    const int inC = picture.channels(), w = picture.width();
    for (int y = y0; y < y1; ++y, out += outBytesPerRow) {
        const auto* from = reinterpret_cast<const In*>(picture.row(y));
        auto* to = reinterpret_cast<Out*>(out);
        // Turns the channel counts into template arguments once per row, so the sample loop runs
        // with constant counts.
        if (inC == 4 && outC == 3) convertRow<In, Out, 4, 3>(from, to, w);
        else if (inC == 3 && outC == 4) convertRow<In, Out, 3, 4>(from, to, w);
        else if (inC == 4) convertRow<In, Out, 4, 4>(from, to, w);
        else convertRow<In, Out, 3, 3>(from, to, w);
    }
}

}  // namespace

// The out pointer is where row y0 goes, not row 0, so a caller converting a band passes the
// address of that band's first row.
void convertPixelRows(const Picture& picture, int y0, int y1, PixelFormat format, std::uint8_t* out,
                      std::size_t outBytesPerRow) {
    const bool in16 = picture.bitsPerComponent() == 16, out16 = format.bitsPerComponent == 16;
    const int outC = format.channels;
    if (in16 && out16) convertRows<std::uint16_t, std::uint16_t>(picture, y0, y1, outC, out, outBytesPerRow);
    else if (in16) convertRows<std::uint16_t, std::uint8_t>(picture, y0, y1, outC, out, outBytesPerRow);
    else if (out16) convertRows<std::uint8_t, std::uint16_t>(picture, y0, y1, outC, out, outBytesPerRow);
    else convertRows<std::uint8_t, std::uint8_t>(picture, y0, y1, outC, out, outBytesPerRow);
}

Result<Picture> convertPixelFormat(const Picture& picture, PixelFormat format) {
    if (picture.isNull()) return Error{EINVAL, "no picture to convert"};
    // Nothing to convert, so the returned picture shares the same pixels.
    if (picture.format() == format) return picture;
    auto buffer = PictureBuffer::allocate(picture.width(), picture.height(), format);
    if (!buffer) return buffer.error();
    const int height = picture.height();
    constexpr int kBandRows = 32;
    const auto convertBand = [&](int y0, int y1) {
        convertPixelRows(picture, y0, y1, format, buffer->row(y0), buffer->bytesPerRow());
    };
    if (std::int64_t(picture.width()) * height < 1'000'000) {
        convertBand(0, height);
    } else {
        // The band count is rounded up and the last band cut at the height: 1000 rows make 32
        // bands, the last covering rows 992 to 999.
        BandThreadPool::shared().parallelFor((height + kBandRows - 1) / kBandRows, 0, [&](int band) {
            convertBand(band * kBandRows, std::min(height, (band + 1) * kBandRows));
        });
    }
    return std::move(*buffer).freeze(picture.colorSpace());
}

// The longer side becomes exactly longSide, enlarging if need be, and the other follows in
// proportion: 6000 x 4000 at 1500 gives 1500 x 1000. The short side is at least 1, so 10000 x 2 at
// 100 gives 100 x 1. Input of 0 or less yields a value-initialised size.
PixelSize fittedSize(int width, int height, int longSide) {
    if (width <= 0 || height <= 0 || longSide <= 0) return {};
    if (width >= height) {
        return {longSide, std::max(1, int(std::lround(double(height) * longSide / width)))};
    }
    return {std::max(1, int(std::lround(double(width) * longSide / height))), longSide};
}

}  // namespace vt::platform
