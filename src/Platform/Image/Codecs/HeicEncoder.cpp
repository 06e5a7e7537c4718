// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/Detail/Codec.h"
#include "Platform/Image/Detail/Encoders.h"
#include "Platform/Image/Detail/Exif.h"
#include "Platform/Image/Detail/HeifHandles.h"
#include "Platform/Image/Detail/HeifYCbCr.h"
#include "Platform/Image/Detail/Lcms.h"
#include "Platform/Image/Resampler.h"
#include "Platform/System/AllocatorRetention.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libheif/heif.h>

#include <cerrno>
#include <sys/resource.h>

// x265 lowers each thread of its pool by ten steps of nice as the thread starts, which on a
// busy machine leaves a picture the user waits for to crawl, and cannot be undone without
// privileges. The program gives each piece of work its priority itself (the idle class for
// work nobody waits for), so a library's request to lower a thread is not carried out: the
// thread keeps the priority it was started with. Nothing else in the process calls nice.
extern "C" int nice(int) noexcept {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, 0);  // this thread's own value on Linux
}

namespace vt::platform {

HeicEncoderSettings heicEncoderSettings() {
    // "ultrafast" costs
    // about 0.2 dB PSNR at quality 85 against "medium" (and writes slightly smaller files) for
    // less than half the time of a 2048 px level (bench/ImageCodecBench.cpp). Its default of
    // no SAO filter is turned back on: x265 3.5 leaks memory on every encode without it.
    // Thumbnails are coded in blocks of at most 16 px: at quality 85 (a low quantiser) the
    // encoder's time goes into weighing 32 px blocks it seldom keeps, and the small blocks
    // cost a quarter to a third less CPU on 256 and 512 px levels of real photos for 0.6 %
    // larger files at the same PSNR (a smallest block of 32 px saved a little more but cost
    // 10 % in size and 0.23 dB). HEVC allows 16 px blocks only up to level 4.1's 2.2 MP.
    // Larger pictures (the 1024 and 2048 px levels, which cost nine tenths of a photo's
    // encoding) are coded in blocks of at least 32 px: half the CPU, for 0.2 dB at the 53 dB
    // a level has at quality 85 and files up to a tenth larger.
    // The transform of an intra block is split at most once, as "ultrafast" itself has it:
    // libheif sets two splits whatever the preset, which cost a seventh to a fifth more CPU on
    // 512 px levels of photos and a tenth on 2048 px ones, for PSNR and sizes within
    // 0.01 dB and 1 %.
    return {"ultrafast", "ssim", true, 16, 32, 1};
}

}  // namespace vt::platform

namespace vt::platform::detail {

namespace {

struct EncoderRelease { void operator()(heif_encoder* e) const { heif_encoder_release(e); } };
struct OptionsFree { void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); } };

heif_error appendBytes(heif_context*, const void* data, size_t size, void* userData) {
    static_cast<std::string*>(userData)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// Pictures up to this many pixels are coded as thumbnails (see heicEncoderSettings).
constexpr int kThumbnailPixels = 512 * 512;
// Pictures above this many pixels (the 2048 px level, exports) are coded by a pool of threads:
// one of them is what the user waits for, while smaller ones are made many at a time, each
// on one thread, which costs the least CPU per picture.
constexpr int kPooledPixels = 1024 * 1024;

std::string encodeMessage(const heif_error& error) { return heifMessage(error, "encoder failure"); }

// Until one encode has run, encoders start one at a time: x265 asks libnuma for the CPUs of
// each node whenever it sets up (or declines) its thread pool, and libnuma fills its cache of those masks on
// the first call without a lock, so two first encoders at once would read a half-made mask.
class FirstEncodeGate {
public:
    // True when this caller runs alone as the first encoder and must call `leave`.
    bool enter() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return encoderHasRun_ || !running_; });
        if (encoderHasRun_) return false;
        running_ = true;
        return true;
    }
    void leave(bool encoded) {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            if (encoded) encoderHasRun_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool encoderHasRun_ = false;
};

FirstEncodeGate& firstEncode() {
    static FirstEncodeGate gate;
    return gate;
}

// Held while an encoder is set up and runs: the first one runs alone (see FirstEncodeGate).
class EncoderSlot {
public:
    EncoderSlot() : first_(firstEncode().enter()) {}
    ~EncoderSlot() { leave(false); }
    EncoderSlot(const EncoderSlot&) = delete;
    EncoderSlot& operator=(const EncoderSlot&) = delete;

    // `encoded`: the encoder ran, so libnuma's cache is filled.
    void leave(bool encoded) {
        if (first_) firstEncode().leave(encoded);
        first_ = false;
    }

private:
    bool first_;
};

// The x265 threads all large encodes at once may run. Each encoder starts a pool of its own,
// and the cache encodes about one picture per processor at once, so a pool of one thread per
// processor for each would leave the square of the processor count alive, each thread with
// megabytes of stacks and buffers, for no more work done: the processors are already busy.
// A large encode takes what is free, up to one thread per processor; with fewer than two free,
// it is coded on its frame thread alone, as a smaller picture is.
class PoolThreadBudget {
public:
    explicit PoolThreadBudget(int threads) : free_(threads), most_(threads) {}
    int take() {
        std::lock_guard lock(mutex_);
        if (free_ < 2) return 0;
        const int granted = std::min(free_, most_);
        free_ -= granted;
        return granted;
    }
    void giveBack(int threads) {
        std::lock_guard lock(mutex_);
        free_ += threads;
    }

private:
    std::mutex mutex_;
    int free_;
    const int most_;
};

PoolThreadBudget& poolThreadBudget() {
    static PoolThreadBudget budget(int(std::max(1u, std::thread::hardware_concurrency())));
    return budget;
}

// Pool threads taken from the budget for one encode, given back once its encoder has closed.
class PoolThreads {
public:
    explicit PoolThreads(bool large) : count_(large ? poolThreadBudget().take() : 0) {}
    ~PoolThreads() { release(); }
    PoolThreads(const PoolThreads&) = delete;
    PoolThreads& operator=(const PoolThreads&) = delete;

    int count() const { return count_; }
    void release() {
        if (count_ > 0) poolThreadBudget().giveBack(count_);
        count_ = 0;
    }

private:
    int count_;
};

// The nclx description of a named colour space; false for ICC and untagged pictures.
bool nclxFor(const ColorSpace& space, bool pq, heif_color_profile_nclx& n) {
    n.matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    n.full_range_flag = 1;
    if (pq) {
        n.color_primaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
        n.transfer_characteristics = heif_transfer_characteristic_ITU_R_BT_2100_0_PQ;
        n.matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
        return true;
    }
    switch (space.kind()) {
        case ColorSpace::Kind::sRGB:
            n.color_primaries = heif_color_primaries_ITU_R_BT_709_5;
            n.transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
            return true;
        case ColorSpace::Kind::linearSRGB:
            n.color_primaries = heif_color_primaries_ITU_R_BT_709_5;
            n.transfer_characteristics = heif_transfer_characteristic_linear;
            return true;
        case ColorSpace::Kind::displayP3:
            n.color_primaries = heif_color_primaries_SMPTE_EG_432_1;
            n.transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
            return true;
        case ColorSpace::Kind::rec2020:
            n.color_primaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
            n.transfer_characteristics = heif_transfer_characteristic_ITU_R_BT_2020_2_10bit;
            n.matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
            return true;
        case ColorSpace::Kind::rec2100PQ:
            n.color_primaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
            n.transfer_characteristics = heif_transfer_characteristic_ITU_R_BT_2100_0_PQ;
            n.matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
            return true;
        case ColorSpace::Kind::rec2100HLG:
            n.color_primaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
            n.transfer_characteristics = heif_transfer_characteristic_ITU_R_BT_2100_0_HLG;
            n.matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
            return true;
        case ColorSpace::Kind::deviceRGB:
        case ColorSpace::Kind::icc:
            return false;
    }
    return false;
}

// Fills the interleaved 10-bit plane from the picture's 16-bit samples or, for PQ, from
// linear BT.2020 light.
Status fillTenBitPlane(heif_image* image, const Picture& picture, bool pq) {
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    if (!plane) return encodeError("HEIC", "no image plane");
    const int w = picture.width(), h = picture.height(), channels = picture.channels();
    if (pq) {
        auto linear = linearRec2020Samples(picture);
        if (!linear) return linear.error();
        // PQ is steep near black: a table over linear light would band, so encode exactly.
        const double scale = kReferenceWhiteNits / 10000.0;
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<std::uint16_t*>(plane + std::size_t(y) * stride);
            const float* in = linear->data() + std::size_t(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const double v = std::clamp(double(in[3 * x + c]), 0.0, 1.0) * scale;
                    out[x * channels + c] = std::uint16_t(std::lround(pqEncode(v) * 1023.0));
                }
                if (channels == 4) out[x * channels + 3] = std::uint16_t((std::uint32_t(picture.row16(y)[4 * x + 3]) * 1023u + 32767u) / 65535u);
            }
        }
        return {};
    }
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<std::uint16_t*>(plane + std::size_t(y) * stride);
        const std::uint16_t* in = picture.row16(y);
        for (int i = 0; i < w * channels; ++i) out[i] = std::uint16_t((std::uint32_t(in[i]) * 1023u + 32767u) / 65535u);
    }
    return {};
}

}  // namespace

Result<std::string> encodeHeic(const Picture& source, const EncodeOptions& options, const std::string& icc) {
    ensureHeifInitialized();
    const int depth = options.bitsPerComponent == 10 ? 10 : 8;
    const bool pq = depth == 10 && options.hdrPQ;
    Picture picture = source;
    if (picture.bitsPerComponent() != (depth == 8 ? 8 : 16)) {
        auto converted = convertPixelFormat(picture, PixelFormat{picture.channels(), depth == 8 ? 8 : 16});
        if (!converted) return converted.error();
        picture = std::move(*converted);
    }
    const bool alpha = picture.hasAlphaChannel();

    HeifContextPtr context(heif_context_alloc());
    const HeicEncoderSettings settings = heicEncoderSettings();
    EncoderSlot slot;
    heif_encoder* rawEncoder = nullptr;
    heif_error err = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    if (err.code != heif_error_Ok || !rawEncoder) return encodeError("HEIC", "no HEVC encoder: " + encodeMessage(err));
    std::unique_ptr<heif_encoder, EncoderRelease> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(int(std::lround(options.quality * 100.0)), 0, 100));
    heif_encoder_set_parameter(encoder.get(), "preset", settings.preset);
    heif_encoder_set_parameter(encoder.get(), "tune", settings.tune);
    if (settings.sao) heif_encoder_set_parameter(encoder.get(), "x265:sao", "1");
    heif_encoder_set_parameter_integer(encoder.get(), "tu-intra-depth", settings.intraTransformDepth);
    if (picture.width() * picture.height() <= kThumbnailPixels) {
        if (settings.smallPictureCtu > 0)
            heif_encoder_set_parameter(encoder.get(), "x265:ctu", std::to_string(settings.smallPictureCtu).c_str());
    } else if (settings.largePictureMinCu > 0) {
        heif_encoder_set_parameter(encoder.get(), "x265:min-cu-size", std::to_string(settings.largePictureMinCu).c_str());
    }
    // The pool's threads keep the caller's priority (see `nice` above) and each costs
    // megabytes, so only a large picture gets one, within the process's budget; a smaller one
    // is coded on one frame thread while the cache encodes several levels and photos at once
    // on threads of its own.
    PoolThreads pool(picture.width() * picture.height() > kPooledPixels);
    const std::string poolSize = pool.count() > 0 ? std::to_string(pool.count()) : std::string("none");
    heif_encoder_set_parameter(encoder.get(), "x265:pools", poolSize.c_str());
    // A still picture is one frame: further frame encoders would only be allocated.
    heif_encoder_set_parameter(encoder.get(), "x265:frame-threads", "1");

    // A large picture's buffers, some megabytes each, are reused warm from the last large encode.
    const LargeEncodeAllocations allocations(picture.width() * picture.height() > kPooledPixels);
    HeifImagePtr image;
    if (depth == 8) {
        auto planes = makeYCbCr420Image(picture);
        if (!planes) return planes.error();
        image.reset(*planes);
    } else {
        const heif_chroma chroma = alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
        heif_image* rawImage = nullptr;
        err = heif_image_create(picture.width(), picture.height(), heif_colorspace_RGB, chroma, &rawImage);
        if (err.code != heif_error_Ok || !rawImage) return encodeError("HEIC", encodeMessage(err));
        image.reset(rawImage);
        err = heif_image_add_plane(image.get(), heif_channel_interleaved, picture.width(), picture.height(), depth);
        if (err.code != heif_error_Ok) return encodeError("HEIC", encodeMessage(err));
        if (auto filled = fillTenBitPlane(image.get(), picture, pq); !filled) return filled.error();
    }

    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclxOwner(nclx, heif_nclx_color_profile_free);
    const bool haveNclx = nclxFor(picture.colorSpace(), pq, *nclx);
    const bool embedICC = !pq && !icc.empty();
    if (embedICC) heif_image_set_raw_color_profile(image.get(), "prof", icc.data(), icc.size());
    if (!embedICC && haveNclx) {
        heif_image_set_nclx_color_profile(image.get(), nclx);
    } else if (depth == 8) {
        // The encoder reads the range and matrix of YCbCr samples from their nclx description
        // and would mark full-range samples as limited without one. libheif's defaults, as when
        // it converted RGB samples itself; an ICC profile describes the colour.
        std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> samples(
            heif_nclx_color_profile_alloc(), heif_nclx_color_profile_free);
        samples->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        samples->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image.get(), samples.get());
    }

    std::unique_ptr<heif_encoding_options, OptionsFree> encodingOptions(heif_encoding_options_alloc());
    encodingOptions->save_alpha_channel = alpha;
    // libheif 1.15 leaves the nclx box out unless told otherwise; the 10-bit files need it.
    encodingOptions->macOS_compatibility_workaround_no_nclx_profile = haveNclx ? 0 : 1;
    encodingOptions->output_nclx_profile = haveNclx ? nclx : nullptr;
    if (options.orientation && encodingOptions->version >= 5) {
        encodingOptions->image_orientation = static_cast<heif_orientation>(std::clamp(*options.orientation, 1, 8));
    }

    heif_image_handle* rawHandle = nullptr;
    err = heif_context_encode_image(context.get(), image.get(), encoder.get(), encodingOptions.get(), &rawHandle);
    encoder.reset();
    pool.release();
    slot.leave(true);
    if (err.code != heif_error_Ok) return encodeError("HEIC", encodeMessage(err));
    HeifHandlePtr handle(rawHandle);
    if (options.orientation) {
        const std::string exif = exifWithOrientation(*options.orientation);
        err = heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(), int(exif.size()));
        if (err.code != heif_error_Ok) return encodeError("HEIC", encodeMessage(err));
    }
    std::string out;
    heif_writer writer{1, appendBytes};
    err = heif_context_write(context.get(), &writer, &out);
    if (err.code != heif_error_Ok) return encodeError("HEIC", encodeMessage(err));
    return out;
}

}  // namespace vt::platform::detail
