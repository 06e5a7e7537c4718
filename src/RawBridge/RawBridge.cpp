// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/RawBridge.h"

#include "RawBridge/CameraRawDecoder.h"
#include "RawBridge/EmbeddedPreviewFinder.h"
#include "RawBridge/MappedFile.h"
#include "RawBridge/RawDecodeWorker.h"
#include "RawBridge/Utf8.h"
#include "Platform/Image/PixelMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The path as text, or nothing for null, empty or malformed UTF-8.
std::optional<std::string> pathArgument(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return std::nullopt;
    }
    std::string text(path);
    if (!vt::isValidUtf8(text)) {
        return std::nullopt;
    }
    return text;
}

// The preview buffer starts with its length, 8 bytes, so that the free function needs
// nothing else; the caller sees the bytes after it.
constexpr size_t kPreviewHeader = 8;

// The decode as a record that owns its pixels; null for no decode.
RawBridgeImage* toRecord(std::optional<vt::RawDecodeResult> decoded) {
    if (!decoded) {
        return nullptr;
    }
    // C allocation, because rawbridge_free_image ends with std::free. It comes before the pixels
    // are released from the decode, so a failed allocation leaves them with their owner.
    auto* image = static_cast<RawBridgeImage*>(std::calloc(1, sizeof(RawBridgeImage)));
    if (image == nullptr) {
        return nullptr;
    }
    // The decode's pixel memory becomes the record's as it is.
    float* pixels = decoded->pixels.release();
    image->width = decoded->width;
    image->height = decoded->height;
    image->channels = 3;
    image->pixels = pixels;
    image->orientation = decoded->orientation;
    image->iso = decoded->iso;
    image->exposure_time = decoded->exposureTime;
    image->f_number = decoded->fNumber;
    image->focal_length = decoded->focalLength;
    for (size_t i = 0; i < 3; ++i) {
        image->wb_multipliers[i] = decoded->wbMultipliers[i];
    }
    // Copies all 64 bytes of the destination, terminator and padding included, so the decode's
    // array must be at least that long.
    std::memcpy(image->make, decoded->make, sizeof image->make);
    std::memcpy(image->model, decoded->model, sizeof image->model);
    return image;
}

}  // namespace

extern "C" {

// No exception may cross the C boundary, so a bad path, a failed decode and a throw all end as
// null.
RawBridgeImage* rawbridge_decode(const char* path, int32_t half_size) {
    try {
        const auto text = pathArgument(path);
        if (!text) {
            return nullptr;
        }
        return toRecord(vt::decode_raw_image(*text, half_size != 0));
    } catch (...) {
        return nullptr;
    }
}

RawBridgeImage* rawbridge_decode_for_long_edge(const char* path, int32_t long_edge, int32_t bin_below_half) {
    return rawbridge_decode_for_long_edge_to_sink(path, long_edge, bin_below_half, nullptr);
}

RawBridgeImage* rawbridge_decode_for_long_edge_to_sink(const char* path, int32_t long_edge, int32_t bin_below_half,
                                                       const RawBridgeRowSink* sink) {
    try {
        const auto text = pathArgument(path);
        if (!text) {
            return nullptr;
        }
        std::optional<vt::FullSizeRows> rows;
        // A sink missing either callback counts as no sink, and the pixels then come in the
        // record. A null context is accepted and passed through.
        if (sink != nullptr && sink->begin != nullptr && sink->rows != nullptr) {
            // The lambdas keep the caller's pointer, not a copy of the struct, so the sink must
            // stay valid until this call returns.
            rows = vt::FullSizeRows{
                [sink](int32_t width, int32_t height, uint32_t orientation) {
                    return sink->begin(sink->context, width, height, orientation) != 0;
                },
                [sink](int32_t first, int32_t count, const float* rgb) { sink->rows(sink->context, first, count, rgb); }};
        }
        // A decode that returns nothing gives null straight away; only an exception leads to the
        // retries below.
        return toRecord(vt::decode_raw_image_for_long_edge(*text, long_edge, bin_below_half != 0, rows ? &*rows : nullptr));
    } catch (...) {
        // Out of memory on the way: the two separate decodes, each with its own guard.
    }
    // These retries go without the sink, so any record they return carries its own pixels.
    RawBridgeImage* half = rawbridge_decode(path, 1);
    if (long_edge <= vt::kHalfSizeAlwaysServes) return half;
    // For a long_edge of 3000, a half size of 2800 x 1900 falls short and the full size is
    // decoded; one of 3000 x 2000 is returned as it is.
    if (half && std::max(half->width, half->height) >= long_edge) return half;
    // Released before the full decode so that both images are not held in memory together.
    rawbridge_free_image(half);
    RawBridgeImage* full = rawbridge_decode(path, 0);
    // The half size is already gone, so when the full decode fails it is decoded again. If the
    // half size had failed too, the result is null without another attempt.
    return full != nullptr || half == nullptr ? full : rawbridge_decode(path, 1);
}

void rawbridge_free_image(RawBridgeImage* image) {
    if (image == nullptr) {
        return;
    }
    // A record whose rows went to a sink has a real size but null pixels, so the size alone cannot
    // tell whether there is memory to release. Pixels and record come from different allocators
    // and are released separately.
    if (image->pixels != nullptr &&
        int64_t(image->width) * int64_t(image->height) * int64_t(image->channels) != 0) {
        vt::platform::freePixelMemory(image->pixels);
    }
    std::free(image);
}

uint8_t* rawbridge_extract_preview(const char* path, size_t* out_length) {
    try {
        const auto text = pathArgument(path);
        if (!text) {
            return nullptr;
        }
        const std::optional<vt::MappedFile> file = vt::MappedFile::open(*text);
        if (!file) {
            return nullptr;
        }
        const std::optional<vt::PreviewSpan> span = vt::findEmbeddedPreview(file->data(), file->size());
        // The upper limit keeps length + kPreviewHeader from wrapping to a tiny allocation, and
        // also makes the cast to size_t below lossless.
        if (!span || span->length == 0 || span->length > SIZE_MAX - kPreviewHeader) {
            return nullptr;
        }
        const auto length = static_cast<size_t>(span->length);
        // malloc aligns to at least 8 on every platform we build for.
        auto* block = static_cast<uint8_t*>(std::malloc(length + kPreviewHeader));
        if (block == nullptr) {
            return nullptr;
        }
        // A fixed 64-bit value fills the 8-byte header whatever the width of size_t. A 1000-byte
        // preview takes a 1008-byte block, and the caller gets the address 8 bytes in.
        const uint64_t header = length;
        std::memcpy(block, &header, kPreviewHeader);
        // The span refers to the mapped file, which is closed on return, so the bytes have to be
        // copied out.
        std::memcpy(block + kPreviewHeader, file->data() + span->offset, length);
        if (out_length != nullptr) {
            *out_length = length;
        }
        return block + kPreviewHeader;
    } catch (...) {
        return nullptr;
    }
}

// Takes only pointers from rawbridge_extract_preview, or null: it steps back over the header to
// the address malloc returned, which would be wrong for any other buffer.
void rawbridge_free_buffer(uint8_t* buffer) {
    if (buffer == nullptr) {
        return;
    }
    std::free(buffer - kPreviewHeader);
}

// Opens the file without unpacking the sensor data, so a later decode can still fail after a 1
// here.
int32_t rawbridge_probe(const char* path) {
    try {
        const auto text = pathArgument(path);
        if (!text) {
            return 0;
        }
        const std::optional<vt::MappedFile> file = vt::MappedFile::open(*text);
        if (!file) {
            return 0;
        }
        // Declared after the mapping, so it is destroyed first, while the file it opened is still
        // mapped.
        vt::CameraRawDecoder decoder;
        return decoder.open(*file) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
