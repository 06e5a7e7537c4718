// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Export/HEIC10PQWriter.h"

#include "Platform/Image/ImageDestination.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <memory>
#include <string>

namespace vt {

namespace {

// Rescales 16-bit samples to 10 bits, encodes them as HEVC through libheif into a string, then
// writes that string with C file calls. Each libheif object sits in a unique_ptr whose deleter
// calls the matching release function, so an early return frees what was made so far. The samples
// are not colour-converted on the way: the nclx profile only describes them. A libheif failure
// comes back as EIO with the library's text, a file failure as its errno.
struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct EncoderRelease {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

// libheif hands the finished file to this callback; `userdata` is the string passed to
// heif_context_write. Appending keeps the bytes in order even if they come in several calls.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A std::string must not be built from a null pointer, hence the test on the message.
Error heifError(const heif_error& e) {
    return Error{EIO, std::string("HEIC: ") + (e.message ? e.message : "unknown error")};
}

}  // namespace

Status pbWriteHEIC10PQ(const platform::Picture& picture, const std::filesystem::path& path, double quality) {
    if (picture.isNull() || picture.bitsPerComponent() != 16) return Error{EINVAL, "HEIC: 16-bit samples expected"};
    const int w = picture.width(), h = picture.height(), channels = picture.channels();
    // The initialiser of a static local runs once even when several threads arrive together, so
    // later calls skip heif_init.
    static const bool initialised = [] {
        heif_init(nullptr);  // reference-counted; kept for the life of the process
        return true;
    }();
    (void)initialised;

    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    heif_error err = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    if (err.code != heif_error_Ok || !rawEncoder) return heifError(err);
    std::unique_ptr<heif_encoder, EncoderRelease> encoder(rawEncoder);
    const platform::HeicEncoderSettings settings = platform::heicEncoderSettings();
    // libheif takes quality as a whole number from 0 to 100: 0.9 becomes 90, and 1.2 is held at
    // 100.
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(int(std::lround(quality * 100.0)), 0, 100));
    heif_encoder_set_parameter(encoder.get(), "preset", settings.preset);
    heif_encoder_set_parameter(encoder.get(), "tune", settings.tune);

    heif_image* rawImage = nullptr;
    err = heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &rawImage);
    if (err.code != heif_error_Ok || !rawImage) return heifError(err);
    std::unique_ptr<heif_image, ImageRelease> image(rawImage);
    err = heif_image_add_plane(image.get(), heif_channel_interleaved, w, h, 10);
    if (err.code != heif_error_Ok) return heifError(err);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane) return Error{EIO, "HEIC: no image plane"};
    for (int y = 0; y < h; ++y) {
        // The stride is in bytes and may be larger than w × 6, so the row is found on the byte
        // pointer before the cast to 16-bit samples.
        auto* out = reinterpret_cast<std::uint16_t*>(plane + std::size_t(y) * stride);
        const std::uint16_t* in = picture.row16(y);
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Rounds to the nearest 10-bit code: 65535 gives 1023 and 32768 gives 512. The
                // largest sum, 65535 × 1023 + 32767, still fits 32 bits. `c` stops at 3, so a
                // fourth channel is stepped over.
                out[x * 3 + c] = std::uint16_t((std::uint32_t(in[x * channels + c]) * 1023u + 32767u) / 65535u);
            }
        }
    }

    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclx(heif_nclx_color_profile_alloc(),
                                                                                        heif_nclx_color_profile_free);
    if (!nclx) return Error{ENOMEM, "HEIC: no colour profile"};
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
    nclx->transfer_characteristics = heif_transfer_characteristic_ITU_R_BT_2100_0_PQ;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image.get(), nclx.get());

    std::unique_ptr<heif_encoding_options, OptionsFree> options(heif_encoding_options_alloc());
    options->save_alpha_channel = 0;
    // libheif 1.15 leaves the nclx box out unless told otherwise.
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    // The options keep a plain pointer, so the profile must outlive the encode call. `nclx` is
    // declared before `options` and is therefore freed after it.
    options->output_nclx_profile = nclx.get();

    heif_image_handle* rawHandle = nullptr;
    err = heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle);
    if (err.code != heif_error_Ok) return heifError(err);
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    // libheif's own file writer does not report a file that cannot be opened: write the
    // bytes here and check every step.
    std::string bytes;
    // The 1 is the version of the heif_writer structure, which tells libheif which fields it may
    // use.
    heif_writer writer{1, appendBytes};
    err = heif_context_write(context.get(), &writer, &bytes);
    if (err.code != heif_error_Ok) return heifError(err);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return Error::fromErrno(errno, path.filename().string());
    const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved at once, because the fclose below may overwrite errno.
    const int writeErrno = errno;
    // fclose flushes the last buffered bytes, so a full disk may show up only here. It is called
    // first in the condition so that the file is closed after a short write too; in that case the
    // errno of fwrite is the one reported.
    if (std::fclose(file) != 0 || !complete) return Error::fromErrno(complete ? errno : writeErrno, path.filename().string());
    return {};
}

}  // namespace vt
