// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/PixelConversions.h"
#include "Develop/Runners/RawDevelopInput.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vt {

namespace {

// Puts the decoder's full-size rows, as they come, where the upright image has them: an
// unoriented pixel (x, y) lands at index base + x * columnStep + y * rowStep.
class UprightHalfImage {
public:
    // Only a reference to `take` is kept, so the function must outlive this object.
    explicit UprightHalfImage(const std::function<bool(int width, int height)>& take) : take_(take) {}

    // Static, so that it fits the sink's plain function pointer; `context` is the object that
    // pbDecodeRawForLongEdge put first in the sink.
    static int32_t begin(void* context, int32_t width, int32_t height, uint32_t orientation) {
        return static_cast<UprightHalfImage*>(context)->start(width, height, orientation) ? 1 : 0;
    }
    static void rows(void* context, int32_t first, int32_t count, const float* rgb) {
        static_cast<UprightHalfImage*>(context)->place(first, count, rgb);
    }

    // Null until start() has accepted a size and got its memory.
    TextureRef image() const { return image_; }

private:
    // Fixes the image and the index steps that place() relies on, so it must succeed before any
    // rows arrive.
    bool start(int width, int height, uint32_t orientation) {
        // Orientations from 5 up turn the picture on its side, which exchanges width and height.
        const bool swaps = orientation >= 5;
        const int uprightWidth = swaps ? height : width;
        const int uprightHeight = swaps ? width : height;
        // Asked with the upright size, and before the allocation, so a declined picture costs no
        // memory.
        if (!take_(uprightWidth, uprightHeight)) return false;
        image_ = CPUTexture::make(uprightWidth, uprightHeight, PixelFormat::rgba16f);
        if (!image_) return false;
        width_ = width;
        // Signed, because the steps below run backwards for mirrored and rotated pictures.
        const std::ptrdiff_t W = width, H = height;
        switch (orientation) {
        case 2: base_ = W - 1; columnStep_ = -1; rowStep_ = W; break;
        case 3: base_ = (H - 1) * W + W - 1; columnStep_ = -1; rowStep_ = -W; break;
        case 4: base_ = (H - 1) * W; columnStep_ = 1; rowStep_ = -W; break;
        case 5: base_ = 0; columnStep_ = H; rowStep_ = 1; break;
        // For a 3 x 2 source the upright image is 2 wide and 3 high: base 1, column step 2, row
        // step -1. Pixel (0, 0) lands at index 1, the top right, and (2, 1) at 1 + 4 - 1 = 4, the
        // bottom left.
        case 6: base_ = H - 1; columnStep_ = H; rowStep_ = -1; break;
        case 7: base_ = (W - 1) * H + H - 1; columnStep_ = -H; rowStep_ = -1; break;
        case 8: base_ = (W - 1) * H; columnStep_ = -H; rowStep_ = 1; break;
        default: base_ = 0; columnStep_ = 1; rowStep_ = W; break;
        }
        return true;
    }

    // `first` and `count` are rows of the unoriented source, and `rgb` starts at row `first`.
    void place(int first, int count, const float* rgb) {
        std::uint16_t* out = image_->pixels<std::uint16_t>();
        const std::size_t pixels = std::size_t(count) * std::size_t(width_);
        // Upright already: the rows are converted straight into the image, with no intermediate
        // copy.
        if (columnStep_ == 1 && rowStep_ == width_) {
            pbFloatRGBToHalfRGBA(rgb, pixels, out + std::size_t(first) * std::size_t(width_) * 4);
            return;
        }
        // Kept per thread: a band's worth is too large for malloc to serve without fresh pages.
        thread_local std::vector<std::uint16_t> halves;
        halves.resize(pixels * 4);
        pbFloatRGBToHalfRGBA(rgb, pixels, halves.data());
        // `y` counts from the top of the source while `halves` begins at row `first`, hence y -
        // first on the reading side only.
        auto put = [&](int x, int y) {
            const std::ptrdiff_t to = base_ + std::ptrdiff_t(x) * columnStep_ + std::ptrdiff_t(y) * rowStep_;
            std::memcpy(out + to * 4, halves.data() + (std::size_t(y - first) * std::size_t(width_) + std::size_t(x)) * 4,
                        4 * sizeof(std::uint16_t));
        };
        // Along whichever source direction stays a row of the upright image.
        if (std::abs(columnStep_) == 1) {
            for (int y = first; y < first + count; ++y)
                for (int x = 0; x < width_; ++x) put(x, y);
        } else {
            // Here a source column becomes an upright row, so the inner loop over y writes
            // neighbouring pixels.
            for (int x = 0; x < width_; ++x)
                for (int y = first; y < first + count; ++y) put(x, y);
        }
    }

    const std::function<bool(int, int)>& take_;
    std::shared_ptr<CPUTexture> image_;
    int width_ = 0;
    std::ptrdiff_t base_ = 0, columnStep_ = 1, rowStep_ = 0;
};

}  // namespace

RawBridgeImage* pbDecodeRawForLongEdge(const std::string& path, int longEdge, bool binBelowHalf,
                                       const std::function<bool(int width, int height)>& takeFullSize,
                                       TextureRef& fullSize) {
    // Cleared first, so that a failed decode leaves no earlier image behind.
    fullSize.reset();
    UprightHalfImage upright(takeFullSize);
    // The sink points at an object on this stack frame and is valid only during the decode call.
    const RawBridgeRowSink sink{&upright, &UprightHalfImage::begin, &UprightHalfImage::rows};
    RawBridgeImage* raw = rawbridge_decode_for_long_edge_to_sink(path.c_str(), longEdge, binBelowHalf ? 1 : 0, &sink);
    // A result without pixels of its own means the picture went to the sink. Otherwise `fullSize`
    // stays null, and an image begun before a failed decode is dropped with `upright`.
    if (raw && !raw->pixels) fullSize = upright.image();
    return raw;
}

}  // namespace vt
