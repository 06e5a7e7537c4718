// SPDX-License-Identifier: GPL-3.0-or-later
// The vector kernel against the plain per-pixel reference with every stage on, the
// instruction-set paths against each other, and the banded runner against one pass.
#include "DevelopTestSupport.h"
#include "Develop/Core/DevelopKernel.h"
#include "Develop/Core/DevelopReference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vt::test {
namespace {

// Renders made-up pictures through the develop kernel and compares the half-float results. A test
// pairs a source texture with adjustment values and binds them into a Bound, which carries the
// shader with the frame's size and origin. The kernel and the reference then draw that same Bound
// into tightly packed buffers. Agreement with the reference allows a small tolerance, while the
// kernel's own paths, thread counts and tiles must match bit for bit. Random sources use fixed
// seeds, so a failing picture can be drawn again.
TextureRef randomSource(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    return makeTexture(w, h, PixelFormat::rgba16f, [&](int x, int y) {
        const float pick = unit(rng);
        if (pick < 0.05f) return std::array<float, 4>{0, 0, 0, 1};  // black
        if (pick < 0.15f) {
            const float v = 1.0f + 8 * unit(rng);  // far above white
            return std::array<float, 4>{v, v * unit(rng), v * unit(rng), 1};
        }
        // Smooth gradients with some colour noise.
        const float base = 0.02f + 0.9f * float(x) / w;
        return std::array<float, 4>{base * (0.5f + unit(rng)), base * (0.3f + unit(rng)) + 0.05f * y / h,
                                    base * unit(rng), 1};
    });
}

// A curve far from the identity at the top: white lands at 0.7, with a gentle end slope.
TextureRef flatteningCurve() {
    // The last sample, i = 1023, gives exactly 0.7, and the slope there is 0.7 × 0.8 = 0.56.
    return makeTexture(1024, 1, PixelFormat::rgba16f, [](int i, int) {
        const float y = 0.7f * std::pow(i / 1023.0f, 0.8f);
        return std::array<float, 4>{y, y, y, 1};
    });
}

// Linear light from black to 1.6 times white across, a different hue on every row: near the
// bright end the wheels push some channels past 1 while their neighbours stay below.
TextureRef brightColourGradient(int w, int h) {
    return makeTexture(w, h, PixelFormat::rgba16f, [w, h](int x, int y) {
        // In a picture 64 wide, t passes 1 from column 40 on (1.6 × 40 / 63 = 1.016).
        const float t = 1.6f * float(x) / float(w - 1);
        const float hue = 6.2831853f * float(y) / float(h);
        // 2.0944 is a third of a full turn, so the channels peak at different hues. The factor
        // stays between 0.6 and 1, which keeps every channel from 0 up to t.
        return std::array<float, 4>{t * (0.8f + 0.2f * std::cos(hue)), t * (0.8f + 0.2f * std::cos(hue - 2.0944f)),
                                    t * (0.8f + 0.2f * std::cos(hue + 2.0944f)), 1};
    });
}

// Switches on every look at once, so a difference in one stage is also carried through the stages
// after it. Variant 1 replaces the slider set, turns on the CMYK simulation and uses LUT domain 2;
// any other number gives the first set. The slots follow the order of PBAdjustValues::values, so
// variant 1 leaves saturation, slot 5, at 0.
PBAdjustValues busyValues(int variant) {
    PBAdjustValues v;
    v.values = {0.7f, 30, -20, 35, 40, -20, 30, 40, -60, 25, 50, 60};
    if (variant == 1) v.values = {-0.4f, -70, 45, -50, -60, 0, -40, -80, -100, -30, -50, 100};
    v.preserveColors = true;
    v.printSimulation = true;
    v.printL0 = 0.1f;
    v.printL1 = 0.9f;
    v.desatWhiteMax = 0.7f;
    v.curveOn = true;
    v.curveLUT = flatteningCurve();
    v.wheels.x = {0.3f, -0.5f, 0.2f, 0.1f};
    v.wheels.y = {-0.4f, 0.2f, 0.6f, -0.1f};
    v.wheels.luma = {0.2f, -0.3f, 0.5f, 0.1f};
    v.wheels.sat = {1.4f, 0.7f, 1.2f, 0.9f};
    v.wheels.range = {0.15f, 0.2f, 0.3f};
    v.hslOn = true;
    // Six rows of 1024 samples, each a sine between 0.3 and 0.7 shifted by 0.17 of a period from
    // the row before, so reading the wrong row changes the colour.
    v.hslLUT = makeTexture(1024, 6, PixelFormat::rgba16f, [](int i, int row) {
        const float x = i / 1023.0f;
        const float y = 0.5f + 0.2f * std::sin(6.2831853f * (x + 0.17f * row));
        return std::array<float, 4>{y, y, y, 1};
    });
    const int n = 17;
    v.lutImage = makeTexture(n * n, n, PixelFormat::rgba16f, [n](int x, int y) {
        // The same atlas layout as a parsed cube: red runs inside a tile, blue picks the tile.
        // Column 40 is tile 2, red step 6, so b = 2 / 16 and r = 6 / 16. The divisions by n must
        // stay in integers to find the tile.
        const float r = float(x % n) / (n - 1), g = float(y) / (n - 1), b = float(x / n) / (n - 1);
        return std::array<float, 4>{std::sqrt(r) * 0.9f + 0.1f * g * b, g * g + 0.05f * r, 0.5f * (b + r * g), 1};
    });
    v.lutSize = n;
    v.lutDomain = variant == 1 ? 2 : 0;
    v.cmykSimulation = variant == 1;
    return v;
}

// x + y reaches 15 + 7 = 22 at the far corner, so the mask rises from 0.05 to 0.45 and differs
// along both axes.
TextureRef smallMask() {
    return makeTexture(16, 8, PixelFormat::rgba16f, [](int x, int y) {
        const float v = 0.05f + 0.4f * float(x + y) / 22.0f;
        return std::array<float, 4>{v, v, v, 1};
    });
}

// Everything needed to draw one frame or a part of it. The origin is the frame position of the
// buffer's first pixel, and the shared pointer keeps the shader alive for as many renders as a
// test makes.
struct Bound {
    std::shared_ptr<const DevelopShader> shader;
    int width, height, originX, originY;
};

// Binds like the editor views do: any local matrix, linear or nearest sampling.
Bound bindEditorLike(const TextureRef& source, const PBAdjustValues& values, const Matrix3& local, TextureFilter filter,
           bool outputLinear, float headroom, int width, int height, int originX = 0, int originY = 0,
           TextureTiling tiling = TextureTiling::decal) {
    DevelopShaderBuilder b;
    b.src = {source, tiling, filter, local};
    // The mask goes first because its result feeds the uniforms as hasMask. It gets the same local
    // matrix as the source, so both stay aligned under any view.
    const bool hasMask = PBSetDevelopMaskChild(b, smallMask(), local, source->width(), source->height());
    pbSetDevelopUniforms(b, values, outputLinear, true, hasMask, headroom);
    return {DevelopShader::make(b), width, height, originX, originY};
}

// Draws into a buffer with no gaps between rows: four channels of two bytes make 8 bytes a pixel,
// so 67 pixels take 536 bytes. Passing 1 thread gives the single pass that other runs are measured
// against.
std::vector<std::uint16_t> render(const Bound& s, int threads, DevelopKernelPath path = DevelopKernelPath::automatic) {
    std::vector<std::uint16_t> px(static_cast<std::size_t>(s.width) * s.height * 4);
    DevelopTarget t{px.data(), s.width, s.height, static_cast<std::size_t>(s.width) * 8, s.originX, s.originY};
    EXPECT_TRUE(runDevelopKernel(*s.shader, t, threads, path));
    return px;
}

void expectAgreesWithReference(const Bound& s, const std::string& what) {
    const auto kernel = render(s, 0);
    std::vector<std::uint16_t> ref(kernel.size());
    DevelopTarget t{ref.data(), s.width, s.height, static_cast<std::size_t>(s.width) * 8, s.originX, s.originY};
    developReferenceRows(*s.shader, t, 0, s.height);
    int mismatches = 0;
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const double a = halfToFloat(kernel[i]), b = halfToFloat(ref[i]);
        // The tolerance follows the larger of the two magnitudes, because the spacing of half
        // floats grows with the value.
        if (std::fabs(a - b) > halfStep(std::max(std::fabs(a), std::fabs(b)))) {
            // Details are printed for the first five differences only, but all are counted for the
            // final check.
            if (++mismatches <= 5) {
                ADD_FAILURE() << what << ": pixel " << (i / 4) % s.width << "," << (i / 4) / s.width << " channel "
                              << i % 4 << " kernel " << a << " reference " << b;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << what;
}

TEST(DevelopKernelAgreement, VectorKernelMatchesTheReferenceWithEveryStageOn) {
    // 67 is 8 × 8 + 3, so a row does not divide evenly into eight lanes.
    const TextureRef source = randomSource(67, 29, 7);
    for (int variant : {0, 1}) {
        const PBAdjustValues values = busyValues(variant);
        expectAgreesWithReference(bindEditorLike(source, values, Matrix3::identity(), TextureFilter::nearest, false, 1.0f, 67, 29),
                                  "SDR variant " + std::to_string(variant));
        expectAgreesWithReference(bindEditorLike(source, values, Matrix3::identity(), TextureFilter::nearest, true, 1.0f, 67, 29),
                                  "linear variant " + std::to_string(variant));
    }
}

TEST(DevelopKernelAgreement, ChannelsTheWheelsLiftPastWhiteAreStillCurved) {
    const TextureRef source = brightColourGradient(64, 24);
    PBAdjustValues values;
    values.curveOn = true;
    // White lands at 0.7 on this curve, so a kernel that left channels above 1 uncurved would be
    // far from the reference.
    values.curveLUT = flatteningCurve();
    // Only wheels 2 and 3 are moved; the first two stay neutral.
    values.wheels.x = {0, 0, 0.6f, 0.2f};
    values.wheels.y = {0, 0, 0.3f, 0};
    values.wheels.luma = {0, 0, 0.6f, 0.3f};
    for (const auto& [outputLinear, headroom] : {std::pair{false, 1.0f}, {false, 4.0f}, {true, 1.0f}}) {
        // Binds by hand instead of through the helper: no mask and no highlight preservation, so
        // the curve and the wheels are the only looks at work.
        DevelopShaderBuilder b;
        b.src = {source, TextureTiling::decal, TextureFilter::nearest, Matrix3::identity()};
        pbSetDevelopUniforms(b, values, outputLinear, false, false, headroom);
        expectAgreesWithReference({DevelopShader::make(b), 64, 24, 0, 0},
                                  std::string(outputLinear ? "linear" : "SDR") + " headroom " + std::to_string(headroom));
    }
}

TEST(DevelopKernelAgreement, EditorBindingWithScaledLinearSourceAndEDR) {
    const TextureRef source = randomSource(40, 24, 11);
    // The small off-diagonal terms tilt the image, so sampling positions shift along both axes.
    // Image corner (0, 0) lands at (-3.5, 2.25), inside a frame that starts at (-6, -9).
    const Matrix3 view{{1.7f, 0.2f, -3.5f, -0.1f, 1.6f, 2.25f, 0, 0, 1}};
    PBAdjustValues values = busyValues(0);
    // Covers a LUT domain that neither variant of the busy values uses.
    values.lutDomain = 3;
    // The frame reaches past the image on every side: taps outside are 0 (decal) or the edge (clamp).
    for (TextureTiling tiling : {TextureTiling::decal, TextureTiling::clamp})
        expectAgreesWithReference(bindEditorLike(source, values, view, TextureFilter::linear, false, 4.0f, 75, 41, -6, -9, tiling),
                                  tiling == TextureTiling::decal ? "editor view, decal" : "editor view, clamp");
}

TEST(DevelopKernelAgreement, InstructionSetPathsAreBitIdentical) {
    // The AVX2 path can run only on a processor that has those instructions.
    if (!developKernelHasAVX2()) GTEST_SKIP() << "no AVX2 on this processor";
    const TextureRef source = randomSource(53, 17, 3);
    for (int variant : {0, 1}) {
        const Bound s = bindEditorLike(source, busyValues(variant), Matrix3::identity(), TextureFilter::nearest, false, 1.0f, 53, 17);
        // The buffers hold raw 16-bit values, so even 0 and -0 count as different.
        EXPECT_EQ(render(s, 1, DevelopKernelPath::baseline), render(s, 1, DevelopKernelPath::avx2)) << variant;
    }
    // Every half-float value as a source channel, read directly and through linear sampling:
    // the eight-lane path widens halves with the processor's conversion.
    auto everyHalf = CPUTexture::make(256, 256, PixelFormat::rgba16f);
    std::uint16_t* bits = everyHalf->pixels<std::uint16_t>();
    // 256 × 256 is 65536 pixels, one for each 16-bit pattern, infinities and NaNs included.
    for (std::uint32_t i = 0; i < 65536; ++i) {
        bits[i * 4] = static_cast<std::uint16_t>(i);
        // 7919 is odd, so the product cut to 16 bits still meets each pattern once, in a scattered
        // order. Blue counts down, so the three channels of a pixel rarely share a value.
        bits[i * 4 + 1] = static_cast<std::uint16_t>(i * 7919u);
        bits[i * 4 + 2] = static_cast<std::uint16_t>(65535u - i);
        bits[i * 4 + 3] = 0x3C00;
    }
    for (TextureFilter filter : {TextureFilter::nearest, TextureFilter::linear}) {
        const Bound all = bindEditorLike(everyHalf, busyValues(1), Matrix3::identity(), filter, false, 1.0f, 256, 256);
        EXPECT_EQ(render(all, 1, DevelopKernelPath::baseline), render(all, 1, DevelopKernelPath::avx2));
    }
    // Shrinks the image this time: its 53 columns end near frame column 31 of a frame that runs to
    // 92, so many taps fall outside the source.
    const Matrix3 view{{0.6f, 0.05f, -1.5f, -0.02f, 0.55f, 0.75f, 0, 0, 1}};
    const Bound scaled = bindEditorLike(source, busyValues(0), view, TextureFilter::linear, false, 1.0f, 97, 35, -4, -3);
    EXPECT_EQ(render(scaled, 1, DevelopKernelPath::baseline), render(scaled, 1, DevelopKernelPath::avx2));
}

TEST(DevelopKernelAgreement, BandsAndTilesGiveTheSamePixelsAsOnePass) {
    const TextureRef source = randomSource(300, 130, 5);
    const PBAdjustValues values = busyValues(0);
    const Bound whole = bindEditorLike(source, values, Matrix3::identity(), TextureFilter::nearest, false, 1.0f, 300, 130);
    const auto single = render(whole, 1);
    EXPECT_EQ(render(whole, 0), single);

    // A tile of the frame gets exactly the frame's pixels, grain included.
    const Bound tile = bindEditorLike(source, values, Matrix3::identity(), TextureFilter::nearest, false, 1.0f, 37, 21, 101, 57);
    // Tile pixel (0, 0) is frame pixel (101, 57), at index 57 × 300 + 101 = 17201. Leaving the
    // origin out would shift the picture and the grain.
    const auto tilePixels = render(tile, 0);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(tilePixels[(y * 37 + x) * 4 + c], single[((y + 57) * 300 + x + 101) * 4 + c]) << x << "," << y;

    // An unusable target is refused with false: here one without a buffer, below one with rows too
    // short and one of zero width.
    DevelopTarget bad{nullptr, 10, 10, 80};
    EXPECT_FALSE(runDevelopKernel(*whole.shader, bad));
    std::vector<std::uint16_t> px(10 * 10 * 4);
    // Ten pixels need 80 bytes a row, and 40 would make the rows overlap.
    EXPECT_FALSE(runDevelopKernel(*whole.shader, DevelopTarget{px.data(), 10, 10, 40}));
    EXPECT_FALSE(runDevelopKernel(*whole.shader, DevelopTarget{px.data(), 0, 10, 80}));
}

}  // namespace
}  // namespace vt::test
