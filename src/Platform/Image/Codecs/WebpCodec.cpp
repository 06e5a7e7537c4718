// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Codec.h"
#include "Platform/Image/Detail/Exif.h"
#include "Platform/Image/Resampler.h"

#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

namespace vt::platform::detail {

namespace {

// Reads WebP data held in memory, giving its properties or its first frame as a Picture. A demuxer
// opened on the bytes supplies the canvas size, the frames and the metadata chunks. For decoding,
// the frame's compressed data then goes to the WebP decoder, which writes directly into the
// picture's buffer. A frame covering the whole canvas may be scaled down on the way, while a
// smaller one is placed at its offset on a transparent canvas. EXIF orientation is reported with
// the properties and not applied to the pixels.
struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

// The demuxer refers to the caller's bytes without copying them, so they must outlive it. The
// result is null when the data cannot be parsed.
DemuxPtr demux(ByteView bytes) {
    WebPData data{bytes.data, bytes.size};
    return DemuxPtr(WebPDemux(&data));
}

// Returns a copy of the first chunk with this tag, as the iterator is released before returning;
// empty when there is none.
std::string chunk(const WebPDemuxer* d, const char* fourcc) {
    WebPChunkIterator it;
    std::string out;
    if (WebPDemuxGetChunk(d, fourcc, 1, &it)) {
        out.assign(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return out;
}

Result<ImageProperties> webpProperties(ByteView bytes) {
    DemuxPtr d = demux(bytes);
    if (!d) return decodeError("WebP", "not a readable WebP file");
    ImageProperties props;
    props.format = ImageFormat::webp;
    props.pixelWidth = int(WebPDemuxGetI(d.get(), WEBP_FF_CANVAS_WIDTH));
    props.pixelHeight = int(WebPDemuxGetI(d.get(), WEBP_FF_CANVAS_HEIGHT));
    props.imageCount = std::max(1, int(WebPDemuxGetI(d.get(), WEBP_FF_FRAME_COUNT)));
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data, bytes.size, &features) == VP8_STATUS_OK) props.hasAlpha = features.has_alpha;
    const std::string exif = chunk(d.get(), "EXIF");
    // 0 means no usable orientation, which is reported below as absent with the upright value 1.
    const int orientation = exifOrientationOfPayload(reinterpret_cast<const std::uint8_t*>(exif.data()), exif.size());
    props.hasOrientation = orientation != 0;
    props.orientation = orientation != 0 ? orientation : 1;
    props.profileName = iccDescription(chunk(d.get(), "ICCP"));
    if (auto s = checkDeclaredSize("WebP", props.pixelWidth, props.pixelHeight); !s) return s.error();
    return props;
}

Result<Decoded> webpDecode(ByteView bytes, int minLongSide) {
    DemuxPtr d = demux(bytes);
    if (!d) return decodeError("WebP", "not a readable WebP file");
    const int canvasW = int(WebPDemuxGetI(d.get(), WEBP_FF_CANVAS_WIDTH));
    const int canvasH = int(WebPDemuxGetI(d.get(), WEBP_FF_CANVAS_HEIGHT));
    if (auto s = checkDeclaredSize("WebP", canvasW, canvasH); !s) return s.error();
    const std::string icc = chunk(d.get(), "ICCP");

    WebPIterator frame;
    // Frames are numbered from 1; 0 would ask for the last one.
    if (!WebPDemuxGetFrame(d.get(), 1, &frame)) return decodeError("WebP", "no image data");
    // Still usable after the iterator is released, because it points into the input bytes.
    const WebPData fragment = frame.fragment;
    const bool alpha = frame.has_alpha;
    const int x0 = frame.x_offset, y0 = frame.y_offset, fw = frame.width, fh = frame.height;
    WebPDemuxReleaseIterator(&frame);
    const bool wholeCanvas = x0 == 0 && y0 == 0 && fw == canvasW && fh == canvasH;

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return decodeError("WebP", "library version mismatch");
    int outW = fw, outH = fh;
    // The decoder's own area-averaging scaler is the one reduction for a smaller request.
    if (wholeCanvas && minLongSide > 0 && minLongSide < std::max(fw, fh)) {
        const PixelSize size = fittedSize(fw, fh, minLongSide);
        outW = size.width;
        outH = size.height;
        config.options.use_scaling = 1;
        config.options.scaled_width = outW;
        config.options.scaled_height = outH;
    }
    config.options.use_threads = 1;
    // A first frame smaller than the canvas leaves the rest transparent.
    auto buffer = wholeCanvas ? PictureBuffer::allocate(outW, outH, alpha ? PixelFormat::rgba8() : PixelFormat::rgb8())
                              : PictureBuffer::allocateZeroed(canvasW, canvasH, PixelFormat::rgba8());
    if (!buffer) return buffer.error();
    const int channels = buffer->format().channels;
    config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
    // The pixels belong to the PictureBuffer, so the decoder neither allocates nor frees them.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = wholeCanvas ? buffer->data() : buffer->row(y0) + std::size_t(x0) * channels;
    config.output.u.RGBA.stride = int(buffer->bytesPerRow());
    // The last row counts only its own pixels, not a full stride. For a 20x10 RGBA frame in a
    // canvas with a stride of 400 that is 400 * 9 + 80 = 3680 bytes, which keeps the window from
    // reaching past the buffer.
    config.output.u.RGBA.size = buffer->bytesPerRow() * std::size_t(outH - 1) + std::size_t(outW) * channels;
    if (!wholeCanvas) {
        // A first frame smaller than the canvas sits on transparency at its offset.
        if (x0 < 0 || y0 < 0 || x0 + fw > canvasW || y0 + fh > canvasH) return decodeError("WebP", "frame outside the canvas");
        config.output.u.RGBA.size = buffer->bytesPerRow() * std::size_t(fh - 1) + std::size_t(fw) * channels;
    }
    const VP8StatusCode status = WebPDecode(fragment.bytes, fragment.size, &config);
    // Needed on success and failure alike; the external pixels survive it.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return decodeError("WebP", status == VP8_STATUS_NOT_ENOUGH_DATA ? "data ends early" : "corrupt image data");
    }
    return Decoded{std::move(*buffer).freeze(rgbColorSpace(icc)), false};
}

}  // namespace

// No embedded thumbnail is offered, hence the null entry.
const Codec webpCodec{&webpProperties, &webpDecode, nullptr};

}  // namespace vt::platform::detail
