// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Codec.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace vt::platform::detail {

namespace {

// Reads GIFs from memory by walking their records with giflib. The properties pass runs through
// the whole file to count frames and skips their pixels, while decoding stops at the first image
// and paints it onto a transparent canvas. The first is lenient and keeps the frames counted
// before damage; the second returns an error on any giflib failure. One record limit bounds both
// walks.
constexpr int kMaxRecords = 100000;

struct GifReadState {
    ByteView bytes;
    std::size_t offset = 0;
};

// giflib calls this for its input. Near the end it returns fewer bytes than asked, which giflib
// treats as a failed read. The offset never passes the size, so the subtraction cannot wrap.
int gifReadBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* state = static_cast<GifReadState*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(std::size_t(std::max(length, 0)), state->bytes.size - state->offset);
    std::memcpy(out, state->bytes.data + state->offset, n);
    state->offset += n;
    return int(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

std::string gifMessage(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "unreadable data";
}

// Skips the compressed data of the image whose descriptor was just read.
bool skipImageData(GifFileType* gif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
    // The block pointer turns null at the terminating block. Everything up to it must be consumed,
    // or the next record type would be read from the middle of the image data.
    while (block != nullptr) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

Result<ImageProperties> gifProperties(ByteView bytes) {
    // giflib keeps a pointer to this state, so it is declared before the handle and outlives it.
    GifReadState state{bytes, 0};
    int error = 0;
    GifPtr gif(DGifOpen(&state, gifReadBytes, &error));
    if (!gif) return decodeError("GIF", gifMessage(error));
    ImageProperties props;
    props.format = ImageFormat::gif;
    props.pixelWidth = gif->SWidth;
    props.pixelHeight = gif->SHeight;
    props.hasAlpha = false;
    int frames = 0;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    for (int records = 0; records < kMaxRecords; ++records) {
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            // A frame counts only once all its data was passed: a file cut off inside its third
            // image reports two frames.
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR || !skipImageData(gif.get())) break;
            ++frames;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) break;
            // ext[0] is the block's length and bit 0 of ext[1] the transparency flag. Only blocks
            // ahead of the first image matter, since that is the one image decoded.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1) && frames == 0) props.hasAlpha = true;
            bool failed = false;
            while (ext != nullptr && !failed) failed = DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR;
            if (failed) break;
        }
    }
    if (frames == 0) return decodeError("GIF", "no image data");
    props.imageCount = frames;
    if (auto s = checkDeclaredSize("GIF", props.pixelWidth, props.pixelHeight); !s) return s.error();
    return props;
}

Result<Decoded> gifDecode(ByteView bytes, int) {
    GifReadState state{bytes, 0};
    int error = 0;
    GifPtr gif(DGifOpen(&state, gifReadBytes, &error));
    if (!gif) return decodeError("GIF", gifMessage(error));
    // -1 matches no pixel index, so nothing is transparent until a control block names a colour.
    int transparent = -1;
    for (int records = 0; records < kMaxRecords; ++records) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return decodeError("GIF", gifMessage(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return decodeError("GIF", gifMessage(gif->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                // The data starts after the length byte. Without the transparency flag giflib sets
                // the colour to -1, and a later control block before the image replaces an earlier
                // one.
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
                transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks have to be drained before the next record can be read.
            while (ext != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return decodeError("GIF", gifMessage(gif->Error));
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return decodeError("GIF", gifMessage(gif->Error));

        const GifImageDesc& desc = gif->Image;
        // The canvas is the logical screen; a first frame reaching beyond it widens it.
        const std::int64_t canvasW = std::max<std::int64_t>(gif->SWidth, std::int64_t(desc.Left) + desc.Width);
        const std::int64_t canvasH = std::max<std::int64_t>(gif->SHeight, std::int64_t(desc.Top) + desc.Height);
        // Tested on the widened canvas and ahead of the allocations below, whose sizes come from
        // the file.
        if (auto s = checkDeclaredSize("GIF", canvasW, canvasH); !s) return s.error();
        if (desc.Width <= 0 || desc.Height <= 0) return decodeError("GIF", "empty frame");
        // A frame's own colour table takes precedence over the global one.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map) return decodeError("GIF", "no colour table");

        std::vector<GifPixelType> indices(std::size_t(desc.Width) * desc.Height);
        if (desc.Interlace) {
            // Interlaced rows arrive in four passes. For a height of 10 these are rows 0 and 8,
            // then 4, then 2 and 6, then 1, 3, 5, 7 and 9. Each line is written straight to its
            // final row, so the index array ends up in display order.
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) {
                    if (DGifGetLine(gif.get(), indices.data() + std::size_t(y) * desc.Width, desc.Width) == GIF_ERROR)
                        return decodeError("GIF", gifMessage(gif->Error));
                }
            }
        } else {
            for (int y = 0; y < desc.Height; ++y) {
                if (DGifGetLine(gif.get(), indices.data() + std::size_t(y) * desc.Width, desc.Width) == GIF_ERROR)
                    return decodeError("GIF", gifMessage(gif->Error));
            }
        }

        auto buffer = PictureBuffer::allocate(int(canvasW), int(canvasH), PixelFormat::rgba8());
        if (!buffer) return buffer.error();
        // Zeroed pixels are fully transparent, which is what remains outside the frame and
        // wherever the loop below skips a pixel.
        std::memset(buffer->data(), 0, buffer->bytesPerRow() * std::size_t(canvasH));
        for (int y = 0; y < desc.Height; ++y) {
            std::uint8_t* out = buffer->row(desc.Top + y) + std::size_t(desc.Left) * 4;
            const GifPixelType* in = indices.data() + std::size_t(y) * desc.Width;
            for (int x = 0; x < desc.Width; ++x, out += 4) {
                const int index = in[x];
                // An index past the end of the colour table is left transparent instead of being
                // looked up.
                if (index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                out[0] = c.Red;
                out[1] = c.Green;
                out[2] = c.Blue;
                out[3] = 0xFF;
            }
        }
        return Decoded{std::move(*buffer).freeze(ColorSpace::deviceRGB()), false};
    }
    // Reached when the terminator or the record limit comes before any image.
    return decodeError("GIF", "no image data");
}

}  // namespace

const Codec gifCodec{&gifProperties, &gifDecode, nullptr};

}  // namespace vt::platform::detail
