// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/QuickDevelop.h"

#include "Cache/Generation/QuickDevelopFilters.h"
#include "Metadata/OrientationService/ApplyOrientationToImage.h"
#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/Resampler.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace vt {

namespace {

// Approximates a develop state on a plain bitmap. applyQuickDevelop crops, rotates, and then
// passes the result to applyCoreImageApproximation, which converts it to sRGB, turns the sliders
// into QuickDevelopAmounts and runs the filters on a float copy. These steps fall back to the
// picture they were given when they fail, so an edit may be partly applied, whereas cropped and
// drawScaled return a null picture that the caller has to check.
void printLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Shortest round-trip text in the C locale, with ".0" for whole numbers ("0.5", "-20.0").
std::string decimal(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // Large values such as 1e+30 already carry an exponent and stay as they are; infinity and NaN
    // get no suffix either.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Copies the rectangle row by row, keeping pixel format and colour space. Nothing is checked
// against the picture's bounds, so the caller must pass a rectangle that lies inside it. Null when
// the buffer can't be allocated.
platform::Picture cropped(const platform::Picture& picture, int x, int y, int width, int height) {
    auto buffer = platform::PictureBuffer::allocate(width, height, picture.format());
    if (!buffer) return {};
    const std::size_t bytesPerPixel = picture.format().bytesPerPixel();
    for (int row = 0; row < height; ++row)
        std::copy_n(picture.row(y + row) + std::size_t(x) * bytesPerPixel, std::size_t(width) * bytesPerPixel,
                    buffer->row(row));
    return std::move(buffer).value().freeze(picture.colorSpace());
}

// The tolerance is absolute: 0.01 radians is about 0.57 degrees, so rotateImage treats a turn of
// 0.005 as no turn at all.
bool near(double a, double b) { return std::fabs(a - b) <= 0.01; }

}  // namespace

const platform::ColorSpace& cacheSRGBColorSpace() {
    static const platform::ColorSpace space = platform::ColorSpace::sRGB();
    return space;
}

platform::Picture convertToSRGBIfNeeded(const platform::Picture& picture, const std::optional<std::string>& label) {
    if (picture.isNull()) return picture;
    const platform::ColorSpace& space = picture.colorSpace();
    // An embedded profile that is sRGB in all but name: the same pixels under the plain sRGB
    // description, as the levels redrawn from it get, so that no level carries a profile of
    // its own that viewers then honour differently.
    if (space.kind() == platform::ColorSpace::Kind::icc && space.isSRGB())
        return picture.withColorSpace(platform::ColorSpace::sRGB());
    // Device RGB counts as untagged, and its numbers are taken for sRGB. The ICC case above has to
    // come first, because isSRGB() would also match here and return the picture with its profile
    // still attached.
    if (space.kind() == platform::ColorSpace::Kind::deviceRGB || space.isSRGB() || space == cacheSRGBColorSpace())
        return picture;
    auto converted = platform::convertToSRGB(picture, 8);
    if (!converted) return picture;
    if (label) {
        const std::string name = space.name();
        VT_BLOG("🎨 COLOR: " + *label + " — " + (name.empty() ? std::string("embedded ICC") : name) + " → sRGB");
    }
    return std::move(converted).value();
}

platform::Picture drawScaled(const platform::Picture& picture, int width, int height) {
    if (picture.isNull() || width <= 0 || height <= 0) return {};
    auto scaled = platform::resizePicture(picture, width, height, 8);
    if (!scaled) return {};
    // No colours are converted here: device RGB is only labelled as sRGB, and any other space is
    // carried over from the source.
    return scaled->withColorSpace(picture.colorSpace().kind() == platform::ColorSpace::Kind::deviceRGB
                                      ? cacheSRGBColorSpace()
                                      : picture.colorSpace());
}

// Maps slider values onto filter parameters. A field missing from the state leaves its amount
// absent, and applyCoreImageApproximation uses that to decide which filters to call.
QuickDevelopAmounts QuickDevelopAmounts::from(const XMPTransformState& state) {
    QuickDevelopAmounts amounts;
    if (state.exposure) amounts.exposureEV = *state.exposure;
    // Both sliders are neutral at 0: a sidecar that writes "Shadows2012=0" (as most do) must
    // not lift the shadows of an unadjusted photo, nor dim its highlights. ±100 maps onto the
    // filter's full range, the sign as in the editor (positive brightens).
    if (state.shadows) amounts.shadowAmount = *state.shadows / 100.0;
    // Highlights of -40 give 0.6, which highlightShadowAdjust turns back into an offset of -0.4.
    if (state.highlights) amounts.highlightAmount = 1.0 + *state.highlights / 100.0;
    if (state.contrast || state.whites || state.blacks) {
        amounts.runsToneControls = true;
        if (state.contrast) amounts.contrast = *state.contrast / 100.0 + 1.0;
        // Whites and blacks share one brightness offset, each adding at most half of its slider
        // fraction: whites 40 and blacks -10 give 0.2 - 0.05 = 0.15. When they cancel out,
        // brightness stays absent.
        const double brightness = state.whites.value_or(0) / 200.0 + state.blacks.value_or(0) / 200.0;
        if (brightness != 0) amounts.brightness = brightness;
    }
    if (state.saturation || state.vibrance) {
        amounts.runsSaturation = true;
        // Saturation 20 with vibrance 30 gives (20 + 15) / 100 + 1 = 1.35; a plain saturation of
        // -100 gives 0, which is grey.
        amounts.saturation = (state.saturation.value_or(0) + 0.5 * state.vibrance.value_or(0)) / 100.0 + 1.0;
    }
    return amounts;
}

platform::Picture applyCoreImageApproximation(const platform::Picture& picture, const XMPTransformState& state) {
    const QuickDevelopAmounts amounts = QuickDevelopAmounts::from(state);
    // The conversion has to precede the filters, since exposureAdjust decodes samples with the
    // sRGB curve and toPicture labels its result sRGB.
    FloatPicture working = FloatPicture::from(convertToSRGBIfNeeded(picture));
    if (amounts.exposureEV) exposureAdjust(working, *amounts.exposureEV);
    // One call serves both sliders, so a missing one is passed at its neutral value: 0 for
    // shadows, 1 for highlights.
    if (amounts.shadowAmount || amounts.highlightAmount)
        highlightShadowAdjust(working, amounts.shadowAmount.value_or(0), amounts.highlightAmount.value_or(1));
    // Tone runs before saturation. Values pushed outside 0..1 here stay in the float copy, so the
    // saturation step still sees them unclipped.
    if (amounts.runsToneControls) colorControls(working, std::nullopt, amounts.brightness, amounts.contrast);
    if (amounts.runsSaturation) colorControls(working, amounts.saturation, std::nullopt, std::nullopt);

    auto rendered = working.toPicture();
    if (!rendered) {
        printLine("⚠️ Failed to render the quick develop filters, returning original");
        return picture;
    }
    printLine("🎨 Applied the quick develop filters: exp=" + decimal(state.exposure.value_or(0)) +
              " con=" + decimal(state.contrast.value_or(0)) + " hi=" + decimal(state.highlights.value_or(0)) +
              " sh=" + decimal(state.shadows.value_or(0)) + " wh=" + decimal(state.whites.value_or(0)) +
              " bl=" + decimal(state.blacks.value_or(0)) + " sat=" + decimal(state.saturation.value_or(0)) +
              " vib=" + decimal(state.vibrance.value_or(0)));
    return std::move(rendered).value();
}

platform::Picture rotateImage(const platform::Picture& picture, double radians) {
    if (picture.isNull()) return picture;
    // Counter-clockwise quarter turns: exact pixel moves.
    constexpr double quarter = 1.5707963;
    constexpr double threeQuarters = 4.712389;
    // The angle counts counter-clockwise but applyOrientationToImageOrSame takes clockwise quarter
    // turns, so +1.5707963 becomes 3 and -1.5707963 becomes 1. A value of -1 means that no quarter
    // turn matched.
    int clockwiseTurns = -1;
    if (near(radians, 0)) clockwiseTurns = 0;
    else if (near(radians, quarter)) clockwiseTurns = 3;
    else if (near(radians, -quarter) || near(radians, threeQuarters)) clockwiseTurns = 1;
    else if (near(std::fabs(radians), std::numbers::pi)) clockwiseTurns = 2;
    if (clockwiseTurns >= 0) return applyOrientationToImageOrSame(picture, false, clockwiseTurns);

    // Any other angle about the centre, same size, bilinear, corners transparent.
    const int width = picture.width(), height = picture.height();
    FloatPicture source = FloatPicture::from(picture);
    FloatPicture out;
    out.width = width;
    out.height = height;
    // Starting from zeros gives the pixels skipped below an alpha of 0, which makes the corners
    // transparent.
    out.samples.assign(std::size_t(width) * height * 4, 0.0f);
    const double c = std::cos(radians), s = std::sin(radians);
    const double cx = width * 0.5, cy = height * 0.5;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Inverse map; image rows grow downwards, so a counter-clockwise turn on screen is
            // (dx, dy) -> (dx c + dy s, -dx s + dy c) forwards.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            // Each output pixel looks up its source position, so the turned picture has no holes.
            // The halves convert between pixel indices and pixel centres: with no turn and a width
            // of 4, x = 1 gives dx = -0.5 and sx = 1 again.
            const double sx = dx * c - dy * s + cx - 0.5, sy = dx * s + dy * c + cy - 0.5;
            // Positions up to half a pixel beyond the outermost centres still count as inside. The
            // clamps below then repeat the edge pixel: sx = -0.3 gives x0 = 0 and fx = 0.
            if (sx < -0.5 || sy < -0.5 || sx > width - 0.5 || sy > height - 0.5) continue;
            const int x0 = std::clamp(int(std::floor(sx)), 0, width - 1), y0 = std::clamp(int(std::floor(sy)), 0, height - 1);
            const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
            const float fx = float(std::clamp(sx - x0, 0.0, 1.0)), fy = float(std::clamp(sy - y0, 0.0, 1.0));
            float* dst = &out.samples[(std::size_t(y) * width + x) * 4];
            auto at = [&](int px, int py) { return &source.samples[(std::size_t(py) * width + px) * 4]; };
            for (int k = 0; k < 4; ++k)
                dst[k] = (at(x0, y0)[k] * (1 - fx) + at(x1, y0)[k] * fx) * (1 - fy) +
                         (at(x0, y1)[k] * (1 - fx) + at(x1, y1)[k] * fx) * fy;
        }
    }
    auto rendered = out.toPicture();
    if (!rendered) return picture;
    // The samples were never converted, so the label that toPicture sets is replaced by the
    // source's own colour space.
    return rendered->withColorSpace(picture.colorSpace());
}

platform::Picture applyQuickDevelop(const platform::Picture& input, const XMPTransformState& state) {
    platform::Picture picture = input;
    // The crop needs the flag and all four edges; with one missing, the picture stays whole.
    if (state.hasCrop && state.cropLeft && state.cropTop && state.cropRight && state.cropBottom && !picture.isNull()) {
        const double left = *state.cropLeft, top = *state.cropTop, right = *state.cropRight, bottom = *state.cropBottom;
        const double W = picture.width(), H = picture.height();
        // Edges are fractions of the picture. Capping the origin at W - 1 leaves at least one
        // column even for a left edge of 1.
        const double x = std::max(0.0, std::min(left * W, W - 1));
        const double y = std::max(0.0, std::min(top * H, H - 1));
        const double cw = (right - left) * W, ch = (bottom - top) * H;
        // Limits the size to what remains right of x, and to at least 1 when the edges are
        // reversed. With W = 4000, left 0.25 and right 1.25, cw is 4000 but the width becomes
        // 3000. Truncating both origin and size keeps the rectangle inside the picture, as cropped
        // requires.
        const int width = int(std::max(1.0, std::min(W - x, cw)));
        const int height = int(std::max(1.0, std::min(H - y, ch)));
        platform::Picture cut = cropped(picture, int(x), int(y), width, height);
        if (cut.isNull()) {
            printLine("⚠️ Failed to crop image, returning original");
        } else {
            picture = cut;
            printLine("✂️ Applied XMP crop: (" + decimal(left) + "," + decimal(top) + ") to (" + decimal(right) + "," +
                      decimal(bottom) + ") → " + std::to_string(int(cw)) + "x" + std::to_string(int(ch)) + "px");
        }
    }
    // Must follow the crop, whose fractions refer to the unrotated picture; a quarter turn would
    // swap the axes they are measured on.
    if (state.rotation != 0) picture = rotateImage(picture, state.rotation);
    // Tests presence, not value: a slider stored as 0 still sends the picture through the sRGB
    // conversion, while a state without any of these fields keeps its colour space.
    if (state.exposure || state.contrast || state.highlights || state.shadows || state.whites || state.blacks ||
        state.saturation || state.vibrance)
        return applyCoreImageApproximation(picture, state);
    return picture;
}

}  // namespace vt
