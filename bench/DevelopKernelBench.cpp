// SPDX-License-Identifier: GPL-3.0-or-later
// Develop kernel throughput: a 24 MP frame on all cores and on one, neutral and with every
// stage on, and a 2048 px editor preview. Reported as megapixels per second.
#include "Develop/Core/AdjustValues.h"
#include "Platform/Dispatch/BandThreadPool.h"
#include "Develop/Core/DevelopBinding.h"
#include "Develop/Core/DevelopKernelRunner.h"
#include "Develop/Core/DevelopShader.h"
#include "Develop/Core/HalfFloat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using namespace vt;

// Builds a half-float RGBA texture by calling fill for each pixel, row by row. The four floats in
// v are neither initialised nor reset between pixels, so fill must write all four each time.
TextureRef makeTexture(int w, int h, const std::function<void(int, int, float*)>& fill) {
    auto t = CPUTexture::make(w, h, PixelFormat::rgba16f);
    std::uint16_t* p = t->pixels<std::uint16_t>();
    float v[4];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            fill(x, y, v);
            // Rows are packed without padding, four halves per pixel: in a 6000 px wide texture,
            // pixel x = 1, y = 2 starts at (2 × 6000 + 1) × 4 = 48004. The cast makes the index
            // arithmetic size_t rather than int.
            for (int c = 0; c < 4; ++c) p[(static_cast<std::size_t>(y) * w + x) * 4 + c] = pbFloatToHalf(v[c]);
        }
    }
    return t;
}

// A photo-like frame: smooth gradients, saturated patches and clipped highlights.
TextureRef frame(int w, int h) {
    return makeTexture(w, h, [w, h](int x, int y, float* v) {
        const float fx = float(x) / w, fy = float(y) / h;
        // The fractional part of a large sine serves as grain between 0 and 0.02. It depends on x
        // and y alone, so the frame needs no random generator and no seed.
        const float hash = std::sin(x * 12.9898f + y * 78.233f) * 43758.5453f;
        const float noise = (hash - std::floor(hash)) * 0.02f;
        // Red passes 1.0 once fx exceeds about 0.78, since 1.6 × 0.78 × 0.78 is about 0.97. This
        // gives the clipped highlights on the right side.
        v[0] = 0.02f + 1.6f * fx * fx + noise;
        v[1] = 0.03f + 0.8f * fy * (1 - fx) + noise;
        v[2] = 0.01f + 0.5f * std::fabs(std::sin(6.0f * fx + 3.0f * fy)) + noise;
        v[3] = 1.0f;
    });
}

const TextureRef& frame24MP() {
    // Filled on first use and then shared by the four 24 MP benchmarks, as filling 24 million
    // pixels through a std::function is slow. The callers reach it before their timed loop.
    static const TextureRef t = frame(6000, 4000);
    return t;
}
const TextureRef& framePreview() {
    static const TextureRef t = frame(2048, 1365);
    return t;
}

// Switches on the optional stages and gives them non-neutral values. The curve, HSL and LUT
// textures are made anew on each call, so it belongs in the set-up and not in a timed loop.
PBAdjustValues everyStage() {
    PBAdjustValues v;
    v.values = {0.6f, 25, -10, 30, 35, -15, 25, 30, -50, 20, 40, 35};
    v.preserveColors = true;
    v.printSimulation = true;
    v.printL0 = 0.08f;
    v.printL1 = 0.92f;
    v.desatWhiteMax = 0.8f;
    v.curveOn = true;
    v.curveLUT = makeTexture(1024, 1, [](int i, int, float* c) {
        const float x = i / 1023.0f;
        // The identity plus a sine that fades towards white: x = 0.25 gives 0.25 + 0.1 × 0.75 =
        // 0.325, and x = 0.75 gives 0.725. The ends stay at 0 and, within rounding, 1.
        c[0] = c[1] = c[2] = x + 0.1f * std::sin(6.2831853f * x) * (1 - x);
        c[3] = 1;
    });
    v.wheels.x = {0.2f, -0.3f, 0.25f, 0.05f};
    v.wheels.y = {-0.3f, 0.1f, 0.4f, 0.0f};
    v.wheels.luma = {0.1f, -0.2f, 0.2f, 0.0f};
    v.wheels.sat = {1.2f, 0.9f, 1.1f, 1.05f};
    v.hslOn = true;
    v.hslLUT = makeTexture(1024, 6, [](int i, int row, float* c) {
        // Each of the six rows holds the same wave, shifted by a fifth of a period from the row
        // before, with values from 0.35 to 0.65.
        c[0] = c[1] = c[2] = 0.5f + 0.15f * std::sin(6.2831853f * (i / 1023.0f + 0.2f * row));
        c[3] = 1;
    });
    v.cmykSimulation = true;
    const int n = 33;
    // The 33-point cube is laid out as 33 tiles side by side, 1089 × 33 texels. Red runs along x
    // within a tile, green along y, and blue picks the tile: x = 40, y = 5 is red 40 % 33 = 7,
    // green 5, blue 40 / 33 = 1, each over 32.
    v.lutImage = makeTexture(n * n, n, [n](int x, int y, float* c) {
        const float r = float(x % n) / (n - 1), g = float(y) / (n - 1), b = float(x / n) / (n - 1);
        c[0] = std::sqrt(r) * 0.9f + 0.1f * g;
        c[1] = g * g * 0.8f + 0.2f * b;
        c[2] = 0.5f * (b + r * g);
        c[3] = 1;
    });
    // Has to equal the n used for the atlas above, because the tile width and the tile count both
    // follow from it.
    v.lutSize = n;
    v.lutDomain = 0;
    return v;
}

// Binds the source and, with all stages on, a synthetic highlight mask. Otherwise the mask stays a
// null reference. The mask is bound before the uniforms are set because they take the hasMask
// result.
std::shared_ptr<const DevelopShader> shaderFor(const TextureRef& source, bool allStages) {
    DevelopShaderBuilder b;
    b.src = {source, TextureTiling::decal, TextureFilter::nearest, Matrix3::identity()};
    TextureRef mask;
    // The width is taken as the long edge, which holds for both landscape frames here: 4000 × 256
    // / 6000 and 1365 × 256 / 2048 both round down to 170. The max keeps a very wide source from
    // giving a height of zero.
    if (allStages) {
        // The highlight base mask is at most 256 px on its long edge.
        const int mw = 256, mh = std::max(1, source->height() * 256 / source->width());
        mask = makeTexture(mw, mh, [mw](int x, int, float* c) {
            c[0] = c[1] = c[2] = 0.05f + 0.8f * float(x) / mw;
            c[3] = 1;
        });
    }
    const bool hasMask = PBSetDevelopMaskChild(b, mask, Matrix3::identity(), source->width(), source->height());
    pbSetDevelopUniforms(b, allStages ? everyStage() : PBAdjustValues{}, false, allStages, hasMask, 1.0f);
    return DevelopShader::make(b);
}

// Times the kernel alone: the shader and the output buffer are made once before the loop, and each
// iteration overwrites the same pixels. The row stride is 8 bytes per pixel, four halves of two
// bytes.
void runDevelop(benchmark::State& state, const TextureRef& source, bool allStages, int threads) {
    const auto shader = shaderFor(source, allStages);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(source->width()) * source->height() * 4);
    const DevelopTarget target{out.data(), source->width(), source->height(),
                               static_cast<std::size_t>(source->width()) * 8};
    for (auto _ : state) {
        runDevelopKernel(*shader, target, threads);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the pixels written through out as observed, so the stores can't
        // be dropped.
        benchmark::ClobberMemory();
    }
    const double megapixels = double(source->width()) * source->height() / 1e6;
    // kIsRate divides by the elapsed time, which is wall time here because of UseRealTime: ten 24
    // MP iterations in 2 s report 120 MP/s.
    state.counters["MP/s"] = benchmark::Counter(megapixels * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads == 1 ? 1 : platform::BandThreadPool::shared().threadCount();
}

void BM_Develop24MP_Neutral_AllCores(benchmark::State& s) { runDevelop(s, frame24MP(), false, 0); }
void BM_Develop24MP_Neutral_OneCore(benchmark::State& s) { runDevelop(s, frame24MP(), false, 1); }
void BM_Develop24MP_EveryStage_AllCores(benchmark::State& s) { runDevelop(s, frame24MP(), true, 0); }
void BM_Develop24MP_EveryStage_OneCore(benchmark::State& s) { runDevelop(s, frame24MP(), true, 1); }
void BM_DevelopPreview2048_Neutral_AllCores(benchmark::State& s) { runDevelop(s, framePreview(), false, 0); }
void BM_DevelopPreview2048_EveryStage_AllCores(benchmark::State& s) { runDevelop(s, framePreview(), true, 0); }

// Wall time is needed for the runs on the pool, because the CPU time of the calling thread would
// leave out what the other threads do.
BENCHMARK(BM_Develop24MP_Neutral_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Develop24MP_Neutral_OneCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Develop24MP_EveryStage_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Develop24MP_EveryStage_OneCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DevelopPreview2048_Neutral_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DevelopPreview2048_EveryStage_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
