// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Render/RawPreviewDeveloper.h"

#include "Develop/Core/DevelopBinding.h"
#include "Develop/Core/DevelopKernelRunner.h"
#include "Develop/Core/DevelopShader.h"
#include "Develop/Core/DitheredOutput.h"
#include "Develop/Core/HalfFloat.h"
#include "SkiaRaw/Model/OutputProfileColorSpace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vt {

namespace {

// Develops the visible part of a preview and keeps the result for the next call. A request is
// flattened into a key of 64-bit words, and an equal key is answered from what was kept, be it a
// frame or a failure. Otherwise the visible rectangle is turned into device pixels, a mip level is
// chosen and the shader renders half floats, which are kept as they are or dithered to 8 bits,
// with any output profile applied last. The returned pointer refers to the kept result, so its
// content lasts only until a different request or a clear.
struct KeyWriter {
    std::vector<std::uint64_t>& out;
    // Compares bits rather than values: a NaN matches itself, while 0 and -0 differ and merely
    // cost one more develop.
    void f(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        out.push_back(bits);
    }
    // Only the address enters the key, so changed content is noticed only when it arrives in a new
    // object.
    void p(const void* ptr) { out.push_back(reinterpret_cast<std::uintptr_t>(ptr)); }
    void b(bool v) { out.push_back(v ? 1 : 0); }
    void i(std::int64_t v) { out.push_back(static_cast<std::uint64_t>(v)); }
    template <std::size_t N> void fs(const std::array<float, N>& a) {
        for (float v : a) f(v);
    }
};

// Writes the same number of words in the same order for each request, so comparing two keys
// compares field by field. A new field that affects the pixels must be added here too, or an
// outdated frame would be served.
std::vector<std::uint64_t> makeKey(const PreviewDevelopRequest& r) {
    std::vector<std::uint64_t> key;
    KeyWriter k{key};
    k.p(r.image.empty() ? nullptr : r.image.base().get());
    for (const PBRawRect& rect : {r.dst, r.clip}) {
        k.f(rect.left);
        k.f(rect.top);
        k.f(rect.right);
        k.f(rect.bottom);
    }
    k.f(r.scale);
    const PBAdjustValues& v = r.values;
    k.fs(v.values);
    k.b(v.preserveColors);
    k.b(v.printSimulation);
    k.f(v.printL0);
    k.f(v.printL1);
    k.f(v.desatWhiteMax);
    k.p(v.curveLUT.get());
    k.b(v.curveOn);
    k.fs(v.wheels.x);
    k.fs(v.wheels.y);
    k.fs(v.wheels.luma);
    k.fs(v.wheels.sat);
    k.fs(v.wheels.range);
    k.p(v.hslLUT.get());
    k.b(v.hslOn);
    k.b(v.cmykSimulation);
    k.i(v.cmykDebug);
    k.p(v.lutImage.get());
    k.i(v.lutSize);
    k.i(v.lutDomain);
    k.b(r.preserveHighlights);
    k.p(r.highlightMask.get());
    k.f(r.edrHeadroom);
    k.p(r.profile.get());
    k.b(r.deepColor);
    k.b(r.screenByteOrder);
    return key;
}

}  // namespace

// Makes the next call develop even for an equal request; the develop count and the side limit are
// left alone.
void RawPreviewDeveloper::clear() {
    valid_ = false;
    key_.clear();
    result_ = {};
    halfScratch_ = {};
}

const PreviewDevelopResult* RawPreviewDeveloper::develop(const PreviewDevelopRequest& request) {
    if (request.image.empty() || request.dst.isEmpty()) return nullptr;
    auto key = makeKey(request);
    // An empty kept result means this same request failed or had nothing to show, so it is not
    // tried again.
    if (valid_ && key == key_) return result_.empty() ? nullptr : &result_;

    // The visible part of the image in device pixels.
    const PBRawRect r{std::max(request.dst.left, request.clip.left), std::max(request.dst.top, request.clip.top),
                      std::min(request.dst.right, request.clip.right),
                      std::min(request.dst.bottom, request.clip.bottom)};
    const float k = request.scale;
    // Rounds outwards so that partly covered edge pixels are included: at scale 1.5, a span of
    // 10.5 to 20.5 becomes 15.75 to 30.75 and then 15 to 31.
    const int left = static_cast<int>(std::floor(k * r.left));
    const int top = static_cast<int>(std::floor(k * r.top));
    const int right = static_cast<int>(std::ceil(k * r.right));
    const int bottom = static_cast<int>(std::ceil(k * r.bottom));
    PreviewDevelopResult result;
    // The last frame's buffers serve again (resizing to the same size touches nothing).
    result.rgba8 = std::move(result_.rgba8);
    result.half = std::move(result_.half);
    // The key is stored before anything below can fail and result_ is emptied, so each early
    // return leaves a remembered failure. The buffers had to be moved out before that reset.
    key_ = std::move(key);
    valid_ = true;
    result_ = {};
    if (r.isEmpty() || right <= left || bottom <= top || right - left > maxRegionSide_ ||
        bottom - top > maxRegionSide_)
        return nullptr;

    const float dstW = request.dst.width() * k;
    const float dstH = request.dst.height() * k;
    // Chosen by the drawn size of the whole image, not of its visible part, so zooming in moves to
    // a finer level.
    const TextureRef& level = request.image.level(request.image.levelFor(dstW, dstH));
    // Level pixels onto the device pixels of the destination.
    const Matrix3 local = Matrix3::translate(request.dst.left * k, request.dst.top * k) *
                          Matrix3::scale(dstW / level->width(), dstH / level->height());

    DevelopShaderBuilder builder;
    builder.src.image = level;
    builder.src.tiling = TextureTiling::decal;
    builder.src.filter = TextureFilter::linear;
    builder.src.localMatrix = local;
    // The mask gets the matrix and size of the chosen level so that it lines up with the image at
    // any level.
    const bool hasMask = PBSetDevelopMaskChild(builder, request.highlightMask, local, level->width(), level->height());
    pbSetDevelopUniforms(builder, request.values, false, request.preserveHighlights, hasMask, request.edrHeadroom);
    const auto shader = DevelopShader::make(builder);
    if (!shader) return nullptr;

    result.left = left;
    result.top = top;
    result.width = right - left;
    result.height = bottom - top;
    const std::size_t count = static_cast<std::size_t>(result.width) * result.height;
    // A deep frame is developed straight into the result, an 8-bit one into the scratch that stays
    // with the object.
    std::vector<std::uint16_t>& half = request.deepColor ? result.half : halfScratch_;
    half.resize(count * 4);
    // `left` and `top` place the region in the frame, so the buffer starts at the first visible
    // pixel rather than at the frame's origin.
    const DevelopTarget target{half.data(), result.width, result.height, static_cast<std::size_t>(result.width) * 8,
                               left, top};
    if (request.deepColor) {
        result.rgba8 = {};  // nothing of an 8-bit frame is kept for a deep one
        halfScratch_ = {};
        if (!runDevelopKernel(*shader, target)) return nullptr;
        if (request.profile) {
            std::vector<float> f(count * 4);
            // The conversion works on floats, so the halves are widened, converted in place and
            // narrowed again.
            for (std::size_t i = 0; i < f.size(); ++i) f[i] = halfToFloat(result.half[i]);
            request.profile->toSRGB(f.data(), f.data(), count);
            for (std::size_t i = 0; i < f.size(); ++i) result.half[i] = floatToHalfNearestEven(f[i]);
        }
    } else {
        // Each band is dithered to 8 bits by the thread that developed it, while it is hot.
        result.half = {};
        result.rgba8.resize(count * 4);
        // With a profile the bytes stay red-first, as the conversion below requires.
        result.blueFirst = request.screenByteOrder && !request.profile;
        const auto dither = [&](int begin, int end) {
            pbHalfRGBARowsToRGBA8Dithered(half.data(), result.width, begin, end, result.rgba8.data(), result.blueFirst);
        };
        if (!runDevelopKernel(*shader, target, dither)) return nullptr;
        // Runs after the kernel call has returned, because it converts the whole frame in place.
        if (request.profile) request.profile->toSRGB(result.rgba8.data(), result.rgba8.data(), count);
    }
    // Only a completed develop is counted and kept.
    ++developCount_;
    result_ = std::move(result);
    return &result_;
}

}  // namespace vt
