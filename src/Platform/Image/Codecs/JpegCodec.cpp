// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Codec.h"
#include "Platform/Image/Detail/Exif.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "Platform/Image/Detail/JpegErrorManager.h"
#include <jerror.h>

namespace vt::platform::detail {

namespace {

// Turns JPEG bytes into image properties or pixels with libjpeg, through the two functions placed
// in the codec table at the end. Both build a Decompressor, set its jump target with setjmp and
// read the header; the first then only collects metadata, while the second picks an output colour
// space and scale, reads the rows and hands them on with the embedded ICC profile. A truncated
// file or too many scans ends the work through the error manager, and control returns to the
// setjmp line, which turns the stored message into a decode error.
constexpr int kMaxScans = 1000;  // a hostile progressive file could otherwise spin for minutes

using ErrorManager = JpegErrorManager;

// libjpeg passes level -1 for warnings and 0 or more for trace messages, so only the premature-end
// warning is raised to an error.
void emitMessage(j_common_ptr cinfo, int level) {
    // A file that ends early is refused rather than shown half grey; other warnings
    // (stray bytes between markers and the like) are tolerated as every viewer does.
    if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegErrorExit(cinfo);
}


void progressMonitor(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > kMaxScans) {
        // The cast back works because the constructor stored the address of `base` in `cinfo.err`;
        // `base` has to stay the first member of the error manager.
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
        std::longjmp(err->jump, 1);
    }
}

// One decompressor with its error handling; every libjpeg call runs inside `run`.
class Decompressor {
public:
    // The error manager is attached before jpeg_create_decompress, which may already report
    // through it, and the progress monitor after, because that call zeroes the rest of the struct.
    // The source reads straight from `bytes`, so the caller's buffer must outlive this object.
    // APP1 (Exif) and APP2 (ICC) are kept only because they are requested before the header is
    // read.
    explicit Decompressor(ByteView bytes) {
        cinfo_.err = jpeg_std_error(&err_.base);
        err_.base.error_exit = jpegErrorExit;
        err_.base.emit_message = emitMessage;
        err_.base.output_message = jpegSilentOutput;
        jpeg_create_decompress(&cinfo_);
        progress_.progress_monitor = progressMonitor;
        cinfo_.progress = &progress_;
        jpeg_mem_src(&cinfo_, bytes.data, static_cast<unsigned long>(bytes.size));
        jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&cinfo_, JPEG_APP0 + 2, 0xFFFF);
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo_); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // `cinfo_` holds pointers to the two members below, which is why the object can't be copied.
    jpeg_decompress_struct cinfo_{};
    ErrorManager err_{};
    jpeg_progress_mgr progress_{};
};

// Returns 0 when no Exif marker is found. Other APP1 payloads, such as XMP, fail the prefix test;
// the length test comes first so that memcmp stays within the marker.
int orientationOf(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            return exifOrientationOfPayload(m->data, m->data_length);
        }
    }
    return 0;
}

std::string iccOf(j_decompress_ptr cinfo) {
    JOCTET* data = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(cinfo, &data, &length) && data) {
        std::string icc(reinterpret_cast<const char*>(data), length);
        // libjpeg allocates the assembled profile with malloc and leaves it to the caller to free.
        std::free(data);
        return icc;
    }
    return {};
}

Result<ImageProperties> jpegProperties(ByteView bytes) {
    Decompressor d(bytes);
    ImageProperties props;
    props.format = ImageFormat::jpeg;
    std::string icc;
    // The objects above are declared before this point so that they are still in scope when an
    // error jumps back here, and the return destroys them.
    if (setjmp(d.err_.jump)) return decodeError("JPEG", d.err_.message);
    jpeg_read_header(&d.cinfo_, TRUE);
    props.pixelWidth = int(d.cinfo_.image_width);
    props.pixelHeight = int(d.cinfo_.image_height);
    props.bitDepth = d.cinfo_.data_precision;
    switch (d.cinfo_.jpeg_color_space) {
        case JCS_GRAYSCALE: props.colorModel = ColorModel::gray; break;
        case JCS_CMYK:
        case JCS_YCCK: props.colorModel = ColorModel::cmyk; break;
        default: props.colorModel = ColorModel::rgb; break;
    }
    const int orientation = orientationOf(&d.cinfo_);
    props.hasOrientation = orientation != 0;
    // Without an orientation tag the value is 1, upright, and `hasOrientation` tells that apart
    // from a stored 1.
    props.orientation = orientation != 0 ? orientation : 1;
    icc = iccOf(&d.cinfo_);
    props.profileName = iccDescription(icc);
    if (auto s = checkDeclaredSize("JPEG", props.pixelWidth, props.pixelHeight); !s) return s.error();
    return props;
}

Result<Decoded> jpegDecode(ByteView bytes, int minLongSide) {
    Decompressor d(bytes);
    j_decompress_ptr cinfo = &d.cinfo_;
    std::string icc;
    std::vector<std::uint8_t> samples;       // grey-with-profile and CMYK samples
    Result<PictureBuffer> buffer = Error{};  // RGB output
    enum class Path { rgb, gray, cmyk } path = Path::rgb;
    bool inverted = false;

    if (setjmp(d.err_.jump)) return decodeError("JPEG", d.err_.message);
    jpeg_read_header(cinfo, TRUE);
    if (auto s = checkDeclaredSize("JPEG", cinfo->image_width, cinfo->image_height); !s) return s.error();
    icc = iccOf(cinfo);

    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        // libjpeg can turn YCCK into CMYK but not into RGB, so both kinds come out as CMYK and are
        // converted afterwards.
        cinfo->out_color_space = JCS_CMYK;
        path = Path::cmyk;
        inverted = cinfo->saw_Adobe_marker;
    } else if (cinfo->jpeg_color_space == JCS_GRAYSCALE && iccIsGray(icc)) {
        // A grey file with a (grey) profile goes through the profile.
        cinfo->out_color_space = JCS_GRAYSCALE;
        path = Path::gray;
    } else {
        // Grey files without a grey profile land here too; libjpeg repeats the grey value in all
        // three channels.
        cinfo->out_color_space = JCS_RGB;
    }

    // Picks the smallest scale in eighths whose rounded-up long side still reaches `minLongSide`.
    // For 4000 px and a minimum of 1024, 1/8 gives 500, 2/8 gives 1000 and 3/8 gives 1500, so 3/8
    // is used. At 8/8 the search stops, so a smaller picture is never enlarged.
    if (minLongSide > 0) {
        const unsigned longSide = std::max(cinfo->image_width, cinfo->image_height);
        for (unsigned num = 1; num <= 8; ++num) {
            if ((longSide * num + 7) / 8 >= unsigned(minLongSide) || num == 8) {
                cinfo->scale_num = num;
                cinfo->scale_denom = 8;
                break;
            }
        }
    }
    cinfo->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(cinfo);
    // The output size is known only after jpeg_start_decompress has applied the scale.
    const int width = int(cinfo->output_width), height = int(cinfo->output_height);
    const int components = cinfo->output_components;

    if (path == Path::rgb) {
        buffer = PictureBuffer::allocate(width, height, PixelFormat::rgb8());
        if (!buffer) {
            jpeg_abort_decompress(cinfo);
            return buffer.error();
        }
        while (cinfo->output_scanline < cinfo->output_height) {
            JSAMPROW row = buffer->row(int(cinfo->output_scanline));
            jpeg_read_scanlines(cinfo, &row, 1);
        }
    } else {
        // The size_t cast comes first so that the product isn't computed in int.
        samples.resize(std::size_t(width) * height * components);
        while (cinfo->output_scanline < cinfo->output_height) {
            JSAMPROW row = samples.data() + std::size_t(cinfo->output_scanline) * width * components;
            jpeg_read_scanlines(cinfo, &row, 1);
        }
    }
    jpeg_finish_decompress(cinfo);

    switch (path) {
        case Path::rgb:
            return Decoded{std::move(*buffer).freeze(rgbColorSpace(icc)), false};
        case Path::gray: {
            auto picture = grayToPicture(samples.data(), width, height, 8, false, icc);
            if (!picture) return picture.error();
            return Decoded{std::move(*picture), false};
        }
        case Path::cmyk: {
            auto picture = cmykToPicture(samples.data(), width, height, 8, inverted, icc);
            if (!picture) return picture.error();
            return Decoded{std::move(*picture), false};
        }
    }
    // Each Path value returns inside the switch; this gives the function a result after it.
    return decodeError("JPEG", "unsupported colour space");
}

}  // namespace

const Codec jpegCodec{&jpegProperties, &jpegDecode, nullptr};

}  // namespace vt::platform::detail
