// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/RawFilter/PlatformRawFilter.h"

#include "Platform/Image/Exif/ExifReader.h"
#include "Platform/Image/Exif/ExivMetadata.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "Platform/RawFilter/WhiteBalanceTemperature.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace vt::platform {

namespace {

// Develops a camera RAW file through LibRaw and turns the result into half-float RGBA. Opening the
// file fills the LibRaw object, the camera's white balance and an optional DNG crop; the setters
// only store parameters, which outputImage passes to LibRaw when it develops. The resulting
// RawFilterOutput owns its 16-bit samples and a gain, so it does not depend on the filter
// afterwards. Resampling to the requested size and conversion to half floats wait until render.
const std::string kPPG = "8 (PPG)";
const std::string kAHD = "9 (AHD)";

// Round-to-nearest-even half float of a finite value in [0, 65504].
std::uint16_t toHalf(float value) {
    // Written as a negated test so that NaN also ends as 0, along with zero and negative values.
    if (!(value > 0.0f)) return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Moves the exponent from the float bias of 127 to the half bias of 15. For 1.0 the stored 127
    // becomes 15, and 15 << 10 is 0x3C00, the half float of 1.0.
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mantissa = (bits & 0x7FFFFF) | 0x800000;
    int shift;
    std::uint32_t base;
    if (exponent <= 0) {
        // Subnormal half.
        shift = 14 - exponent;
        // At shift 24 the value lies in [2^-25, 2^-24) and can still round up to the smallest
        // subnormal, 2^-24. Anything below is less than half of that and becomes 0.
        if (shift > 24) return 0;
        base = 0;
    } else {
        shift = 13;
        base = static_cast<std::uint32_t>(exponent) << 10;
        // A normal half implies its leading one, so the bit set above is taken out again; left in,
        // it would add one to the exponent.
        mantissa &= 0x7FFFFF;
    }
    std::uint32_t half = base + (mantissa >> shift);
    const std::uint32_t rest = mantissa & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    // Ties go to the even neighbour. A carry out of the mantissa runs into the exponent bits and
    // still gives the right value: 0x3BFF plus one is 0x3C00.
    if (rest > halfway || (rest == halfway && (half & 1))) ++half;
    return static_cast<std::uint16_t>(half);
}

// The half float of every 16-bit sample (0 … 65535 → 0 … gain).
std::vector<std::uint16_t> halfOfSample(float gain) {
    // Covers the full range of a 16-bit sample, so render can index it without a bounds check and
    // converts by lookup instead of per pixel.
    std::vector<std::uint16_t> t(65536);
    for (int i = 0; i < 65536; ++i) t[i] = toHalf(static_cast<float>(i) / 65535.0f * gain);
    return t;
}

// Failures are told by results only: LibRaw's default handlers would print to stderr.
void ignoreDataError(void*, const char*, const int) {}
void ignoreMemoryError(void*, const char*, const char*) {}

std::unique_ptr<LibRaw> quietLibRaw() {
    auto raw = std::make_unique<LibRaw>();
    raw->set_dataerror_handler(ignoreDataError, nullptr);
    raw->set_memerror_handler(ignoreMemoryError, nullptr);
    return raw;
}

bool isRawFile(LibRaw& raw) { return raw.imgdata.idata.raw_count > 0 || raw.imgdata.idata.dng_version != 0; }

}  // namespace

struct PlatformRawFilter::Impl {
    std::filesystem::path path;
    std::unique_ptr<LibRaw> raw = quietLibRaw();
    // Set by the first outputImage call; from then on the file is reopened before another develop.
    bool processed = false;
    // The as-shot white balance and the matrices between camera and sRGB, for temperature
    // and tint.
    CameraWhiteBalance camera;
    // In LibRaw's channel order: red, green, blue, second green. Meaningful only while
    // whiteBalanceSet_ is true.
    std::array<float, 4> userMul{};
    // A DNG's default crop, which the developed image is cut to.
    std::optional<detail::DngDefaultCrop> crop;
};

PlatformRawFilter::PlatformRawFilter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)), decoderVersion_(kAHD) {}

PlatformRawFilter::~PlatformRawFilter() = default;

std::unique_ptr<PlatformRawFilter> PlatformRawFilter::filterWithImageURL(const std::filesystem::path& path) {
    if (path.empty()) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    // open_file reads the metadata only; the pixels are decoded by unpack in outputImage.
    if (impl->raw->open_file(path.c_str()) != LIBRAW_SUCCESS || !isRawFile(*impl->raw)) return nullptr;
    const auto& color = impl->raw->imgdata.color;
    CameraWhiteBalance& wb = impl->camera;
    // Copied now because developing changes pre_mul to the multipliers it applied, which
    // outputImage reads for its gain. The daylight values would be lost after the first develop.
    for (int i = 0; i < 3; ++i) {
        wb.asShot[i] = color.cam_mul[i];
        wb.daylight[i] = color.pre_mul[i];
        for (int j = 0; j < 3; ++j) wb.srgbFromCamera[i][j] = color.rgb_cam[i][j];
    }
    wb.threeColour = impl->raw->imgdata.idata.colors == 3;
    if (impl->raw->imgdata.idata.dng_version != 0) impl->crop = detail::readDngDefaultCrop(path);
    std::unique_ptr<PlatformRawFilter> filter(new PlatformRawFilter(std::move(impl)));
    // Stored directly rather than through the setters, so whiteBalanceSet_ stays false and the
    // camera's own multipliers are used until a caller changes temperature or tint.
    const TemperatureTint asShot = filter->impl_->camera.asShotTemperature();
    filter->temperature_ = asShot.temperature;
    filter->tint_ = asShot.tint;
    return filter;
}

const std::vector<std::string>& PlatformRawFilter::supportedDecoderVersions() {
    static const std::vector<std::string> versions{kPPG, kAHD};
    return versions;
}

void PlatformRawFilter::setDecoderVersion(const std::string& version) {
    if (version == kPPG || version == kAHD) decoderVersion_ = version;
}

void PlatformRawFilter::setScaleFactor(float scale) {
    // NaN fails both comparisons, so it leaves the old value in place like any number out of
    // range.
    if (scale > 0.0f && scale <= 1.0f) scaleFactor_ = scale;
}

void PlatformRawFilter::setExposure(float stops) {
    if (std::isfinite(stops)) exposure_ = std::clamp(stops, -2.0f, 3.0f);
}

void PlatformRawFilter::setNeutralTemperature(float kelvin) {
    if (!std::isfinite(kelvin)) return;
    temperature_ = std::clamp(kelvin, kMinTemperature, kMaxTemperature);
    applyWhiteBalance();
}

void PlatformRawFilter::setNeutralTint(float tint) {
    if (!std::isfinite(tint)) return;
    tint_ = std::clamp(tint, -150.0f, 150.0f);
    applyWhiteBalance();
}

void PlatformRawFilter::applyWhiteBalance() {
    // The multipliers need both values, so setting one combines it with the current other: a first
    // change of tint keeps the as-shot temperature. Without a result the flag goes back to false
    // and the next develop uses the camera's balance, even if an earlier setting had worked.
    const auto mul = impl_->camera.multipliersFor({temperature_, tint_});
    whiteBalanceSet_ = mul.has_value();
    if (mul) impl_->userMul = {(*mul)[0], (*mul)[1], (*mul)[2], (*mul)[1]};
}

void PlatformRawFilter::setLuminanceNoiseReductionAmount(float amount) {
    if (std::isfinite(amount)) noiseReduction_ = std::clamp(amount, 0.0f, 1.0f);
}

ValueMap PlatformRawFilter::properties() const {
    // Metadata without an Exif dictionary is passed over as a whole, even if it holds other
    // entries, and the values LibRaw read are returned instead.
    if (auto props = ExifReader::imageProperties(impl_->path); props.ok()) {
        if (props.value().count(imageproperty::kExifDictionary)) return props.value();
    }
    const auto& d = impl_->raw->imgdata;
    ValueMap tiff;
    tiff[imageproperty::kTIFFMake] = std::string(d.idata.make);
    tiff[imageproperty::kTIFFModel] = std::string(d.idata.model);
    ValueMap exif;
    // Values that are not positive are left out, so a reader sees a missing key rather than an
    // aperture of 0.
    if (d.other.aperture > 0) exif[imageproperty::kExifFNumber] = static_cast<double>(d.other.aperture);
    if (d.other.shutter > 0) exif[imageproperty::kExifExposureTime] = static_cast<double>(d.other.shutter);
    if (d.other.iso_speed > 0)
        exif[imageproperty::kExifISOSpeedRatings] = ValueArray{static_cast<long long>(std::lround(d.other.iso_speed))};
    ValueMap out;
    out[imageproperty::kTIFFDictionary] = std::move(tiff);
    out[imageproperty::kExifDictionary] = std::move(exif);
    return out;
}

int PlatformRawFilter::orientation() const {
    const auto props = ExifReader::imageProperties(impl_->path);
    if (!props.ok()) return 1;
    const auto it = props.value().find(imageproperty::kOrientation);
    if (it == props.value().end()) return 1;
    const auto value = it->second.asInt().value_or(1);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

std::vector<std::uint8_t> PlatformRawFilter::embeddedJPEG(const std::filesystem::path& path) {
    auto raw = quietLibRaw();
    if (path.empty() || raw->open_file(path.c_str()) != LIBRAW_SUCCESS) return {};
    if (raw->unpack_thumb() != LIBRAW_SUCCESS) return {};
    const auto& thumb = raw->imgdata.thumbnail;
    // The length test comes before the signature bytes are read below.
    if (thumb.tformat != LIBRAW_THUMBNAIL_JPEG || !thumb.thumb || thumb.tlength < 4) return {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(thumb.thumb);
    // Only a whole JPEG stream counts.
    if (bytes[0] != 0xFF || bytes[1] != 0xD8) return {};
    // Copies the bytes, because the thumbnail belongs to the local LibRaw object and goes away
    // with it.
    return {bytes, bytes + thumb.tlength};
}

std::shared_ptr<const RawFilterOutput> PlatformRawFilter::outputImage() {
    LibRaw& raw = *impl_->raw;
    // LibRaw develops once per open file: a second request opens the file afresh.
    if (impl_->processed) {
        raw.recycle();
        if (raw.open_file(impl_->path.c_str()) != LIBRAW_SUCCESS) return nullptr;
    }
    // Set before the develop, so that a failed attempt also makes the next call reopen the file.
    impl_->processed = true;

    auto& p = raw.imgdata.params;
    // Linear 16-bit output in sRGB primaries, white at 65535, not rescaled to the data.
    p.output_bps = 16;
    p.gamm[0] = p.gamm[1] = 1.0;
    p.no_auto_bright = 1;
    p.adjust_maximum_thr = 0.0f;
    p.output_color = 1;
    p.user_flip = 0;  // orientation is applied by the caller from the sidecar
    p.highlight = 2;  // blend clipped channels instead of clipping them to white
    // LibRaw's user_qual 2 selects PPG and 3 selects AHD.
    p.user_qual = decoderVersion_ == kPPG ? 2 : 3;
    // Half size leaves less to resample: a scale of 0.25 is a half-size develop followed by a
    // further 0.5.
    p.half_size = scaleFactor_ <= 0.5f ? 1 : 0;
    // Parameters outlive recycle(): every one is set for each develop.
    p.use_camera_wb = whiteBalanceSet_ ? 0 : 1;
    for (int i = 0; i < 4; ++i) p.user_mul[i] = whiteBalanceSet_ ? impl_->userMul[i] : 0.0f;
    p.exp_correc = exposure_ != 0.0f ? 1 : 0;
    // exp_shift is a linear factor, so the clamp of -2 to 3 stops gives 0.25 to 8, the range
    // LibRaw accepts.
    p.exp_shift = std::exp2(exposure_);
    p.exp_preser = 0.0f;
    // At 0 LibRaw skips the noise reduction; an amount of 0.5 gives a threshold of 400.
    p.threshold = noiseReduction_ * 800.0f;

    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS) return nullptr;
    int error = 0;
    libraw_processed_image_t* image = raw.dcraw_make_mem_image(&error);
    if (!image) return nullptr;
    // The buffer has to go back through LibRaw's own function, so the deleter also covers the
    // early return below.
    std::shared_ptr<libraw_processed_image_t> owned(image, [](libraw_processed_image_t* i) { LibRaw::dcraw_clear_mem(i); });
    // The copy below assumes three 16-bit channels; a single-channel result, as from a monochrome
    // sensor, is refused.
    if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 16 || image->width == 0 ||
        image->height == 0)
        return nullptr;
    // The visible area, cut to a DNG's default crop (scaled with a half-size develop).
    const double cropScale = p.half_size ? 0.5 : 1.0;
    int cx = 0, cy = 0, sw = image->width, sh = image->height;
    if (const auto& crop = impl_->crop) {
        // The origin is clamped first, so at least one column remains and the bounds for the width
        // stay in order. With a half-size image 3010 wide, a crop at x 12 and width 6000 gives cx
        // 6 and sw 3000, within the 3004 columns left.
        cx = std::clamp(static_cast<int>(std::lround(crop->x * cropScale)), 0, sw - 1);
        cy = std::clamp(static_cast<int>(std::lround(crop->y * cropScale)), 0, sh - 1);
        sw = std::clamp(static_cast<int>(std::lround(crop->width * cropScale)), 1, sw - cx);
        sh = std::clamp(static_cast<int>(std::lround(crop->height * cropScale)), 1, sh - cy);
    }
    std::vector<std::uint16_t> rgb(static_cast<std::size_t>(sw) * sh * 3);
    const auto* data = reinterpret_cast<const std::uint16_t*>(image->data);
    // Copied row by row because the source stride remains image->width while the result is packed
    // to sw pixels. The 6 is three samples of two bytes.
    for (int y = 0; y < sh; ++y)
        std::memcpy(rgb.data() + static_cast<std::size_t>(y) * sw * 3,
                    data + (static_cast<std::size_t>(y + cy) * image->width + cx) * 3, static_cast<std::size_t>(sw) * 6);
    // Frees LibRaw's copy before the rest of the work; image and data must not be used from here
    // on.
    owned.reset();
    // To keep highlights, LibRaw scales the channel multipliers down until the largest is 1,
    // which puts white below 1.0; the output is brought back to white at 1.0 and the recovered
    // highlights above it (extended range).
    float smallest = 1.0f;
    // Has to run after the develop and before recycle(), while pre_mul holds the multipliers that
    // were applied.
    for (int c = 0; c < 3; ++c) {
        const float m = raw.imgdata.color.pre_mul[c];
        if (m > 0.0f && m < smallest) smallest = m;
    }
    // A smallest multiplier of 0.5 gives a gain of 2, so a sample near 32768 becomes 1.0. The
    // floor of 1/16 limits the gain to 16, well inside the range toHalf takes.
    const float gain = 1.0f / std::max(smallest, 1.0f / 16.0f);
    raw.recycle();

    // The half-size decode already is the 0.5 scale; other scales are resampled from it.
    const double base = p.half_size ? scaleFactor_ * 2.0 : scaleFactor_;
    // For a scale of 0.3 on 6000 columns, the half-size image has 3000 and base is 0.6, giving
    // 1800. At least one pixel is kept however small the scale.
    const int width = std::max(1, static_cast<int>(std::lround(sw * base)));
    const int height = std::max(1, static_cast<int>(std::lround(sh * base)));
    return std::make_shared<RawFilterOutput>(std::move(rgb), sw, sh, std::min(width, sw), std::min(height, sh), gain);
}

RawFilterOutput::RawFilterOutput(std::vector<std::uint16_t> rgb16, int sourceWidth, int sourceHeight, int width,
                                 int height, float gain)
    : rgb16_(std::move(rgb16)), sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), width_(width),
      height_(height), gain_(gain) {}

void RawFilterOutput::render(void* pixels, std::size_t rowBytes) const {
    const auto half = halfOfSample(gain_);
    const std::uint16_t one = toHalf(1.0f);
    auto* base = static_cast<std::uint8_t*>(pixels);
    const bool same = width_ == sourceWidth_ && height_ == sourceHeight_;
    const double sx = static_cast<double>(sourceWidth_) / width_;
    const double sy = static_cast<double>(sourceHeight_) / height_;
    for (int y = 0; y < height_; ++y) {
        // Rows are placed by rowBytes, so padding after the last pixel of a row is left untouched.
        auto* out = reinterpret_cast<std::uint16_t*>(base + rowBytes * static_cast<std::size_t>(y));
        if (same) {
            const std::uint16_t* in = rgb16_.data() + static_cast<std::size_t>(y) * sourceWidth_ * 3;
            for (int x = 0; x < width_; ++x, in += 3, out += 4) {
                out[0] = half[in[0]];
                out[1] = half[in[1]];
                out[2] = half[in[2]];
                out[3] = one;
            }
            continue;
        }
        // Area average of the source pixels the output pixel covers.
        const int y0 = static_cast<int>(y * sy);
        // Edges are truncated to whole pixels, without weights for partly covered ones: 5 rows
        // into 2 gives rows 0 to 1, then 2 to 4. The lower bound keeps n from being zero, the
        // upper one stops at the last source row.
        const int y1 = std::max(y0 + 1, std::min(sourceHeight_, static_cast<int>((y + 1) * sy)));
        for (int x = 0; x < width_; ++x, out += 4) {
            const int x0 = static_cast<int>(x * sx);
            const int x1 = std::max(x0 + 1, std::min(sourceWidth_, static_cast<int>((x + 1) * sx)));
            // A 32-bit sum could overflow beyond 65537 full-scale pixels, which a strong reduction
            // can reach.
            std::uint64_t sum[3] = {0, 0, 0};
            for (int yy = y0; yy < y1; ++yy) {
                const std::uint16_t* in = rgb16_.data() + (static_cast<std::size_t>(yy) * sourceWidth_ + x0) * 3;
                for (int xx = x0; xx < x1; ++xx, in += 3) {
                    sum[0] += in[0];
                    sum[1] += in[1];
                    sum[2] += in[2];
                }
            }
            const std::uint64_t n = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
            // Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives 3. The mean cannot
            // exceed 65535, so it stays inside the table. Averaging comes before the lookup, on
            // linear samples.
            for (int c = 0; c < 3; ++c) out[c] = half[static_cast<std::size_t>((sum[c] + n / 2) / n)];
            out[3] = one;
        }
    }
}

}  // namespace vt::platform
