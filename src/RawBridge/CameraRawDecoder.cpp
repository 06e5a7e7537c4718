// SPDX-License-Identifier: GPL-3.0-or-later
// Notes on LibRaw 0.20 that shape this file:
// - Its processing (dcraw_process) is 16-bit integer and clips at white, so it is used
//   only for unpacking, metadata and matrices, and as the fallback develop.
// - sizes.flip is not an EXIF orientation but dcraw's code (bit 0 mirror left-right,
//   bit 1 mirror top-bottom, bit 2 transpose: EXIF 6 is 6, EXIF 8 is 5, EXIF 4 is 2,
//   EXIF 5 is 4), and EXIF 0 becomes 5; the raw tag is read separately.
// - sizes.raw_inset_crop is in sensor coordinates (the margins already added), 0xFFFF
//   when unset; a DNG DefaultCrop written as rationals never reaches it.
// - For three-colour mosaics filters marks the second green as colour 3; FC() counts
//   rows and columns from the visible area's origin (top_margin, left_margin).
// - The default data-error and memory-error handlers print to stderr.
#include "RawBridge/CameraRawDecoder.h"

#include "RawBridge/DngTileUnpack.h"
#include "RawBridge/ExifTagCollector.h"

#include <dlfcn.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

namespace vt {

namespace {

constexpr uint32_t kPhotometricCfa = 32803;
constexpr uint32_t kPhotometricLinearRaw = 34892;

void onDataError(void* context, const char*, const int) { ++*static_cast<int*>(context); }
void onMemoryError(void* context, const char*, const char*) { ++*static_cast<int*>(context); }
void onExifTag(void* context, int tag, int type, int count, unsigned int byteOrder, void* stream, INT64) {
    static_cast<ExifTagCollector*>(context)->onTag(tag, type, count, byteOrder, stream);
}

int bayerColour(unsigned filters, int row, int col) {
    return int(filters >> ((((row << 1) & 14) + (col & 1)) << 1) & 3);
}

std::atomic<bool> parallelUnpackEnabled{true};

// Whether a loader member is the library's function of that (mangled) name. Its loaders
// are not declared in its installed headers, so they are found by symbol; a member
// function pointer to a non-virtual function holds the function's address.
bool isLibraryLoader(void (LibRaw::*loader)(), const char* symbol) {
    struct Representation {
        uintptr_t function;
        ptrdiff_t adjustment;
    };
    static_assert(sizeof(loader) == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &loader, sizeof r);
    const void* address = dlsym(RTLD_DEFAULT, symbol);
    return address != nullptr && r.adjustment == 0 && r.function == reinterpret_cast<uintptr_t>(address);
}

// The library with its single-threaded DNG loaders replaced, where they read one sample
// per pixel, by loaders that decode on all cores into the same buffer with the same
// values. Anything those do not handle goes back to the library's own loader.
class ParallelDngLibRaw : public LibRaw {
public:
    explicit ParallelDngLibRaw(unsigned flags) : LibRaw(flags) {}

    // After a successful open of a DNG: swaps in our loader, which decodes in parallel
    // when it can and otherwise runs the library's on a cleared buffer.
    void chooseLoader(const uint8_t* file, size_t size) {
        file_ = file;
        size_ = size;
        kind_ = Kind::None;
        swapped_ = false;
        dataPastEnd_ = false;
        const auto& u = libraw_internal_data.unpacker_data;
        const libraw_iparams_t& id = imgdata.idata;
        if (load_raw == nullptr || id.dng_version == 0) {
            return;
        }
        if (!parallelUnpackEnabled || u.tiff_samples != 1 || id.raw_count < 1) {
            // kind_ stays None: the library's loader.
        } else if (id.filters != 0 && u.tile_length < INT_MAX &&
            isLibraryLoader(load_raw, "_ZN6LibRaw21lossless_dng_load_rawEv")) {
            kind_ = Kind::TiledLossless;
        } else if ((id.filters != 0 || id.colors == 1) && u.tile_length >= INT_MAX && u.tiff_bps == 16 &&
                   isLibraryLoader(load_raw, "_ZN6LibRaw19packed_dng_load_rawEv")) {
            kind_ = Kind::Uncompressed16;
        }
        libraryLoader_ = load_raw;
        load_raw = static_cast<void (LibRaw::*)()>(&ParallelDngLibRaw::parallelLoad);
        swapped_ = true;
    }

    // Puts the library's loader back, so that nothing after the unpack sees ours.
    void restoreLoader() {
        if (swapped_) {
            load_raw = libraryLoader_;
            kind_ = Kind::None;
            swapped_ = false;
        }
    }

    bool loadedInParallel() const { return loadedInParallel_; }
    bool dataPastEnd() const { return dataPastEnd_; }

private:
    enum class Kind { None, TiledLossless, Uncompressed16 };

    void parallelLoad() {
        const auto& u = libraw_internal_data.unpacker_data;
        DngSampleLayout layout;
        layout.file = file_;
        layout.fileSize = size_;
        layout.dataOffset = u.data_offset < 0 ? UINT64_MAX : uint64_t(u.data_offset);
        layout.bigEndian = u.order == 0x4d4d;
        layout.rawWidth = imgdata.sizes.raw_width;
        layout.rawHeight = imgdata.sizes.raw_height;
        layout.tileWidth = u.tile_width;
        layout.tileLength = u.tile_length;
        layout.curve = imgdata.color.curve;
        layout.rawImage = imgdata.rawdata.raw_image;
        layout.sixteenBitCodeIsFixed = imgdata.idata.dng_version >= 0x1010000;
        dataPastEnd_ = dngSamplesStartPastEnd(layout);
        if (dataPastEnd_) {
            loadedInParallel_ = false;
            return;
        }
        bool done = false;
        if (kind_ != Kind::None && layout.rawImage != nullptr && (u.order == 0x4949 || u.order == 0x4d4d)) {
            try {
                done = kind_ == Kind::TiledLossless ? unpackTiledLosslessDng(layout)
                                                    : unpackUncompressed16BitDng(layout);
            } catch (...) {
                done = false;  // no threads or no memory for them: the library's loader writes every sample again
            }
        }
        if (!done) {
            // The library leaves the samples of a cut or damaged file unwritten; cleared, they
            // are black instead of whatever the memory held.
            if (layout.rawImage != nullptr) {
                std::memset(layout.rawImage, 0, size_t(layout.rawWidth) * size_t(layout.rawHeight) * sizeof(uint16_t));
            }
            (this->*libraryLoader_)();
        }
        loadedInParallel_ = done;
    }

    const uint8_t* file_ = nullptr;
    size_t size_ = 0;
    Kind kind_ = Kind::None;
    bool swapped_ = false;
    bool loadedInParallel_ = false;
    bool dataPastEnd_ = false;
    void (LibRaw::*libraryLoader_)() = nullptr;
};

}  // namespace

void CameraRawDecoder::setParallelUnpackEnabled(bool enabled) { parallelUnpackEnabled = enabled; }

struct CameraRawDecoder::Impl {
    std::unique_ptr<ParallelDngLibRaw> raw = std::make_unique<ParallelDngLibRaw>(LIBRAW_OPTIONS_NONE);
    ExifTagCollector tags;
    int dataErrors = 0;
    int memoryErrors = 0;
    bool unpacked = false;

    SensorLayout layout() const;
};

CameraRawDecoder::CameraRawDecoder() : impl_(std::make_unique<Impl>()) {
    LibRaw& raw = *impl_->raw;
    raw.set_dataerror_handler(&onDataError, &impl_->dataErrors);
    raw.set_memerror_handler(&onMemoryError, &impl_->memoryErrors);
    raw.set_exifparser_handler(&onExifTag, &impl_->tags);
}

CameraRawDecoder::~CameraRawDecoder() = default;

bool CameraRawDecoder::open(const MappedFile& file) {
    if (file.data() == nullptr || file.size() == 0) {
        return false;
    }
    LibRaw& raw = *impl_->raw;
    if (raw.open_buffer(const_cast<uint8_t*>(file.data()), file.size()) != LIBRAW_SUCCESS) {
        return false;
    }
    const libraw_image_sizes_t& s = raw.imgdata.sizes;
    if (s.raw_width == 0 || s.raw_height == 0 || s.width == 0 || s.height == 0 ||
        int64_t(s.raw_width) * int64_t(s.raw_height) > kMaxSensorPixels) {
        return false;
    }
    impl_->raw->chooseLoader(file.data(), file.size());
    return impl_->dataErrors == 0 && impl_->memoryErrors == 0;
}

bool CameraRawDecoder::unpack() {
    ParallelDngLibRaw& raw = *impl_->raw;
    const int status = raw.unpack();
    raw.restoreLoader();
    if (status != LIBRAW_SUCCESS || impl_->dataErrors != 0 || impl_->memoryErrors != 0 ||
        raw.error_count() != 0 || raw.dataPastEnd()) {
        return false;
    }
    const libraw_rawdata_t& d = raw.imgdata.rawdata;
    if (d.raw_image == nullptr && d.color3_image == nullptr && d.color4_image == nullptr) {
        return false;  // float-only data the decoder did not convert
    }
    impl_->unpacked = true;
    return true;
}

SensorLayout CameraRawDecoder::Impl::layout() const {
    const libraw_data_t& d = raw->imgdata;
    const libraw_iparams_t& id = d.idata;
    if (raw->is_fuji_rotated() || d.sizes.pixel_aspect != 1.0 || id.is_foveon) {
        return SensorLayout::Other;
    }
    if (d.rawdata.raw_image != nullptr && id.filters == 0 && id.colors == 1) {
        return SensorLayout::Monochrome;
    }
    // Per-pixel colour data: linear DNGs, and sRAW, which the decoder has already turned
    // from its YCbCr form into camera RGB while unpacking.
    if ((d.rawdata.color4_image != nullptr || d.rawdata.color3_image != nullptr) && id.filters == 0 &&
        id.colors == 3) {
        return SensorLayout::LinearRgb;
    }
    if (raw->is_sraw() || raw->is_nikon_sraw() || d.rawdata.raw_image == nullptr) {
        return SensorLayout::Other;
    }
    // Filters 9 is the decoder's code for X-Trans, its 6 x 6 pattern in xtrans.
    if (id.filters == 9 && id.colors == 3 && std::strncmp(id.cdesc, "RGB", 3) == 0) {
        return SensorLayout::XTrans;
    }
    // Filters below 1000 are the decoder's codes for other patterns.
    if (id.filters < 1000 || (id.colors != 3 && id.colors != 4)) {
        return SensorLayout::Other;
    }
    // Its filters word describes 8 rows x 2 columns; a 2 x 2 mosaic repeats every 2 rows
    // (for three colours the second green, colour 3, counts as green).
    auto colourAt = [&](int row, int col) {
        const int c = bayerColour(id.filters, row, col);
        return c == 3 && id.colors == 3 ? 1 : c;
    };
    for (int row = 2; row < 8; ++row) {
        for (int col = 0; col < 2; ++col) {
            if (colourAt(row, col) != colourAt(row & 1, col)) return SensorLayout::Other;
        }
    }
    if (id.colors == 4) {
        // Four distinct colours in the 2 x 2 cell (CMYG, RGBE). An RGBG description is a
        // Bayer mosaic whose greens are told apart, left to the decoder as before.
        bool seen[4] = {};
        for (int phase = 0; phase < 4; ++phase) seen[bayerColour(id.filters, phase >> 1, phase & 1)] = true;
        const bool fourColours = seen[0] && seen[1] && seen[2] && seen[3] && std::strncmp(id.cdesc, "RGBG", 4) != 0;
        return fourColours ? SensorLayout::FourColour : SensorLayout::Other;
    }
    if (std::strncmp(id.cdesc, "RGB", 3) != 0) {
        return SensorLayout::Other;
    }
    const bool greensOnMainDiagonal = colourAt(0, 0) == 1 && colourAt(1, 1) == 1 && colourAt(0, 1) != 1 &&
                                      colourAt(1, 0) != 1 && colourAt(0, 1) != colourAt(1, 0);
    const bool greensOnOtherDiagonal = colourAt(0, 1) == 1 && colourAt(1, 0) == 1 && colourAt(0, 0) != 1 &&
                                       colourAt(1, 1) != 1 && colourAt(0, 0) != colourAt(1, 1);
    return greensOnMainDiagonal || greensOnOtherDiagonal ? SensorLayout::Bayer2x2 : SensorLayout::Other;
}

bool CameraRawDecoder::unpackedInParallel() const { return impl_->unpacked && impl_->raw->loadedInParallel(); }

RawSensorData CameraRawDecoder::sensorData() const {
    RawSensorData sensor;
    if (!impl_->unpacked) {
        return sensor;
    }
    const libraw_data_t& d = impl_->raw->imgdata;
    const libraw_image_sizes_t& s = d.sizes;
    const libraw_colordata_t& c = d.color;
    const libraw_iparams_t& id = d.idata;

    if (d.rawdata.raw_image != nullptr) {
        sensor.samples = d.rawdata.raw_image;
        sensor.samplesPerPixel = 1;
    } else if (d.rawdata.color4_image != nullptr) {
        sensor.samples = &d.rawdata.color4_image[0][0];
        sensor.samplesPerPixel = 4;
    } else {
        sensor.samples = &d.rawdata.color3_image[0][0];
        sensor.samplesPerPixel = 3;
    }
    // raw_pitch is in bytes; RGB buffers may be narrower than raw_width.
    sensor.rowPitch = d.rawdata.sizes.raw_pitch / 2;
    sensor.rawWidth = int32_t(std::min<size_t>(s.raw_width, sensor.rowPitch / size_t(sensor.samplesPerPixel)));
    sensor.rawHeight = s.raw_height;

    sensor.layout = impl_->layout();
    if (sensor.layout == SensorLayout::Bayer2x2) {
        for (int phase = 0; phase < 4; ++phase) {
            const int level = bayerColour(id.filters, phase >> 1, phase & 1);
            sensor.cfaLevelIndex[size_t(phase)] = uint8_t(level);
            sensor.cfa[size_t(phase)] = uint8_t(level == 3 ? 1 : level);
        }
    } else if (sensor.layout == SensorLayout::XTrans) {
        // xtrans counts from the visible area's origin, as the mosaic here does.
        sensor.mosaicRows = sensor.mosaicCols = 6;
        for (int row = 0; row < 6; ++row) {
            for (int col = 0; col < 6; ++col) {
                sensor.mosaic[size_t(row * 6 + col)] = uint8_t(std::clamp(int(id.xtrans[row][col]), 0, 2));
            }
        }
    } else if (sensor.layout == SensorLayout::FourColour) {
        sensor.mosaicRows = sensor.mosaicCols = 2;
        for (int phase = 0; phase < 4; ++phase) {
            sensor.mosaic[size_t(phase)] = uint8_t(bayerColour(id.filters, phase >> 1, phase & 1));
        }
    }

    // The visible area is the active area; keep it inside the buffer whatever it says.
    RawRect area{s.left_margin, s.top_margin, s.width, s.height};
    area.x = std::min(area.x, sensor.rawWidth);
    area.y = std::min(area.y, sensor.rawHeight);
    area.width = std::min(area.width, sensor.rawWidth - area.x);
    area.height = std::min(area.height, sensor.rawHeight - area.y);
    sensor.activeArea = area;
    sensor.rotated = impl_->raw->is_fuji_rotated() != 0;

    // DNG: the default crop of the raw IFD, relative to the active area.
    if (id.dng_version != 0) {
        for (const auto& [index, ifd] : impl_->tags.ifds()) {
            if ((ifd.photometric == kPhotometricCfa || ifd.photometric == kPhotometricLinearRaw) &&
                ifd.width == s.raw_width && ifd.height == s.raw_height && ifd.cropSize) {
                const std::array<float, 2> origin = ifd.cropOrigin.value_or(std::array<float, 2>{0, 0});
                const std::array<float, 2>& size = *ifd.cropSize;
                if (origin[0] >= 0 && origin[1] >= 0 && size[0] >= 1 && size[1] >= 1 && size[0] <= 65535 &&
                    size[1] <= 65535 && origin[0] <= 65535 && origin[1] <= 65535) {
                    sensor.defaultCrop = RawRect{area.x + int32_t(std::lround(origin[0])),
                                                 area.y + int32_t(std::lround(origin[1])),
                                                 int32_t(std::lround(size[0])), int32_t(std::lround(size[1]))};
                }
                break;
            }
        }
    }
    if (!sensor.defaultCrop && s.raw_inset_crop.cleft != 0xFFFF && s.raw_inset_crop.ctop != 0xFFFF &&
        s.raw_inset_crop.cwidth > 0 && s.raw_inset_crop.cheight > 0) {
        sensor.defaultCrop = RawRect{s.raw_inset_crop.cleft, s.raw_inset_crop.ctop, s.raw_inset_crop.cwidth,
                                     s.raw_inset_crop.cheight};
    }

    sensor.black.base = float(c.black);
    for (size_t i = 0; i < 4; ++i) {
        sensor.black.perColour[i] = float(c.cblack[i]);
    }
    if (c.cblack[4] > 0 && c.cblack[5] > 0 && c.cblack[4] * c.cblack[5] <= LIBRAW_CBLACK_SIZE - 6) {
        sensor.black.patternRows = int(c.cblack[4]);
        sensor.black.patternCols = int(c.cblack[5]);
        sensor.black.pattern.assign(c.cblack + 6, c.cblack + 6 + c.cblack[4] * c.cblack[5]);
    }
    sensor.white = c.maximum > 0 ? float(c.maximum) : 65535.0f;

    const float green = c.cam_mul[1];
    if (std::isfinite(c.cam_mul[0]) && c.cam_mul[0] > 0 && std::isfinite(green) && green > 0) {
        sensor.wbCoefficients = {c.cam_mul[0] / green, 1.0f, c.cam_mul[2] / green};
    } else {
        sensor.wbCoefficients = {NAN, 1.0f, 1.0f};
    }

    if (sensor.layout == SensorLayout::FourColour) {
        float smallest = INFINITY;
        bool usable = true;
        for (int i = 0; i < 4; ++i) {
            usable = usable && std::isfinite(c.cam_mul[i]) && c.cam_mul[i] > 0;
            smallest = std::min(smallest, c.cam_mul[i]);
        }
        if (usable) {
            for (size_t i = 0; i < 4; ++i) sensor.fourColourWb[i] = c.cam_mul[i] / smallest;
        } else {
            sensor.fourColourWb = {NAN, 1.0f, 1.0f, 1.0f};
        }
    }

    const int colours = id.colors == 4 ? 4 : 3;
    auto matrixValues = [&](const float (*rows)[3]) {
        std::vector<float> values;
        bool any = false;
        for (int row = 0; row < colours; ++row) {
            for (int col = 0; col < 3; ++col) {
                values.push_back(rows[row][col]);
                any = any || rows[row][col] != 0.0f;
            }
        }
        return any ? values : std::vector<float>{};
    };
    if (id.dng_version != 0) {
        for (const libraw_dng_color_t& dng : c.dng_color) {
            if (dng.illuminant == 0xFFFF) continue;
            if (auto values = matrixValues(dng.colormatrix); !values.empty()) {
                sensor.colourMatrices.push_back({int(dng.illuminant), std::move(values)});
            }
        }
    }
    if (sensor.colourMatrices.empty()) {
        // The decoder's camera tables hold D65 matrices.
        if (auto values = matrixValues(c.cam_xyz); !values.empty()) {
            sensor.colourMatrices.push_back({21, std::move(values)});
        }
    }
    return sensor;
}

RawMetadata CameraRawDecoder::metadata() const {
    const libraw_data_t& d = impl_->raw->imgdata;
    RawMetadata meta = impl_->tags.exif();
    meta.make = d.idata.make;
    meta.model = d.idata.model;

    // Formats without TIFF or EXIF structure: the decoder's own reading of the facts. Not
    // the orientation: without an EXIF tag the pixels stay as stored.
    const libraw_imgother_t& other = d.other;
    if (!meta.isoSpeedRatings && !meta.isoSpeed && !meta.recommendedExposureIndex && other.iso_speed > 0) {
        meta.isoSpeedRatings = other.iso_speed;
    }
    if (!meta.exposureTime && other.shutter > 0 && std::isfinite(other.shutter)) {
        meta.exposureTime = ExifRational{other.shutter, 1.0f};
    }
    if (!meta.fNumber && !meta.apertureValue && other.aperture > 0 && std::isfinite(other.aperture)) {
        meta.fNumber = ExifRational{other.aperture, 1.0f};
    }
    if (!meta.focalLength && other.focal_len > 0 && std::isfinite(other.focal_len)) {
        meta.focalLength = ExifRational{other.focal_len, 1.0f};
    }
    return meta;
}

std::optional<FloatImage> CameraRawDecoder::developWithDecoder() {
    if (!impl_->unpacked) {
        return std::nullopt;
    }
    LibRaw& raw = *impl_->raw;
    libraw_output_params_t& p = raw.imgdata.params;
    p.output_bps = 16;
    p.gamm[0] = 1.0;
    p.gamm[1] = 1.0;
    p.no_auto_bright = 1;
    p.adjust_maximum_thr = 0.0f;  // its default rescales to the data's own maximum
    p.use_camera_wb = 1;
    p.output_color = 1;  // sRGB primaries; the gamma above keeps it linear
    p.highlight = 0;
    p.user_flip = 0;  // orientation is applied later, with the EXIF value
    p.half_size = 0;
    if (raw.dcraw_process() != LIBRAW_SUCCESS || impl_->dataErrors != 0 || impl_->memoryErrors != 0) {
        return std::nullopt;
    }
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> image(
        raw.dcraw_make_mem_image(&error), &LibRaw::dcraw_clear_mem);
    if (!image || error != LIBRAW_SUCCESS || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 16 ||
        (image->colors != 1 && image->colors != 3) || image->width == 0 || image->height == 0) {
        return std::nullopt;
    }
    const size_t count = size_t(image->width) * image->height * image->colors;
    if (image->data_size < count * 2) {
        return std::nullopt;
    }
    FloatImage out;
    out.width = image->width;
    out.height = image->height;
    out.channels = image->colors;
    out.samples = FloatBuffer(count);
    const auto* data = reinterpret_cast<const uint16_t*>(image->data);
    for (size_t i = 0; i < count; ++i) {
        out.samples[i] = float(data[i]) * (1.0f / 65535.0f);
    }
    return out;
}

}  // namespace vt
