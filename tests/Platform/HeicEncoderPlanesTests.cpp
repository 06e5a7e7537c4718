// SPDX-License-Identifier: GPL-3.0-or-later
// The 8-bit HEIC encoder hands x265 YCbCr planes it makes itself; the files must be the ones
// libheif's own RGB conversion gave, bit for bit, or every cached level would change.
#include "ImageTestSupport.h"
#include "Platform/Image/ImageDestination.h"

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace vt;
using namespace vt::platform;

heif_error appendTo(heif_context*, const void* data, size_t size, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// The same picture through libheif's interleaved-RGB path, with the encoder settings of
// HeicEncoder.cpp (the x265 pool size does not change the bits).
std::string encodeThroughLibheifConversion(const Picture& picture, bool described) {
    const HeicEncoderSettings settings = heicEncoderSettings();
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 85);
    heif_encoder_set_parameter(encoder, "preset", settings.preset);
    heif_encoder_set_parameter(encoder, "tune", settings.tune);
    if (settings.sao) heif_encoder_set_parameter(encoder, "x265:sao", "1");
    heif_encoder_set_parameter(encoder, "x265:pools", "1");
    heif_encoder_set_parameter(encoder, "x265:frame-threads", "1");
    heif_image* image = nullptr;
    heif_image_create(picture.width(), picture.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, picture.width(), picture.height(), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(picture.row(y), std::size_t(picture.width()) * 3, plane + std::size_t(y) * stride);
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    if (described) heif_image_set_nclx_color_profile(image, nclx);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->save_alpha_channel = 0;
    options->macOS_compatibility_workaround_no_nclx_profile = described ? 0 : 1;
    options->output_nclx_profile = described ? nclx : nullptr;
    heif_image_handle* handle = nullptr;
    std::string out;
    if (heif_context_encode_image(context, image, encoder, options, &handle).code == heif_error_Ok) {
        heif_writer writer{1, appendTo};
        heif_context_write(context, &writer, &out);
        heif_image_handle_release(handle);
    }
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

// Noise on a gradient, so that the 2x2 chroma means and their rounding matter everywhere.
Picture noisyPicture(int width, int height, ColorSpace space) {
    const Picture base = test::makeTestPicture(width, height);
    auto buffer = base.mutableCopy();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-40, 40);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 3; ++i)
            buffer->row(y)[i] = std::uint8_t(std::clamp(buffer->row(y)[i] + noise(random), 0, 255));
    return std::move(*buffer).freeze(std::move(space));
}

TEST(HeicEncoderPlanesTest, EightBitFilesAreThoseOfLibheifsOwnConversion) {
    // Even and odd edges and a level size (several bands of rows);
    // sRGB pictures carry an nclx box, untagged ones (a JPEG without a profile) none.
    for (bool described : {true, false})
    for (auto [width, height] : {std::pair{64, 48}, std::pair{97, 61}, std::pair{1, 1}, std::pair{2048, 1365}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (described ? " sRGB" : " untagged"));
        const Picture picture = noisyPicture(width, height, described ? ColorSpace::sRGB() : ColorSpace::deviceRGB());
        EncodeOptions options;
        options.quality = 0.85;
        auto ours = ImageDestination::encode(picture, ImageFormat::heic, options);
        ASSERT_TRUE(ours.ok());
        const std::string reference = encodeThroughLibheifConversion(picture, described);
        ASSERT_FALSE(reference.empty());
        EXPECT_TRUE(*ours == reference);
    }
}

}  // namespace
