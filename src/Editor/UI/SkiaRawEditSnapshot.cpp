// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/SkiaRawEditSnapshot.h"

#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/Render/RawPreviewDeveloper.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vt {

namespace {

// Renders a raw view's current develop settings as a standalone picture of a requested size and
// passes it to a callback. Reading the view, developing and copying the pixels all happen during
// the call. Only the delivery goes through the main queue, and the queued closure holds the
// callback and the finished picture, not the view. A failure at any step becomes an empty picture,
// so the callback is queued in that case too.
platform::Picture develop(PBSkiaRawEditView& view, int longEdge) {
    const RawWorkingImages& images = view.workingImages();
    const TextureRef& shown = images.shown();
    if (longEdge <= 0 || !images.haveFullRes || !shown) return {};
    const int sourceLong = std::max(shown->width(), shown->height());
    if (sourceLong <= 0) return {};
    // One factor scales both sides: a 6000 x 4000 source with longEdge 1500 gives k = 0.25 and a
    // 1500 x 1000 result. The minimum of 1 below keeps a very narrow source from rounding to a
    // side of zero.
    const double k = static_cast<double>(longEdge) / sourceLong;
    const int width = std::max(1, static_cast<int>(std::lround(shown->width() * k)));
    const int height = std::max(1, static_cast<int>(std::lround(shown->height() * k)));

    // The anchors the switches ask for, measured as a draw would.
    if (view.model().develop().adjust()[8] < -0.001f) view.ensureDesatWhiteMax();
    if (view.printSimulation()) view.ensurePrintSimBounds();
    PreviewDevelopRequest request;
    request.image = images.displayImage ? images.displayMips : DisplayMipChain(images.embedded);
    request.dst = {0, 0, static_cast<float>(width), static_cast<float>(height)};
    request.clip = request.dst;
    request.scale = 1;
    request.values = view.model().adjustValues();
    request.preserveHighlights = view.preserveHighlights();
    request.highlightMask = view.highlightMask();
    request.profile = view.model().profiles().colorSpace();
    RawPreviewDeveloper developer;
    const PreviewDevelopResult* result = developer.develop(request);
    if (!result || result->empty() || result->rgba8.empty()) return {};
    auto buffer = platform::PictureBuffer::allocate(result->width, result->height, platform::PixelFormat::rgba8());
    if (!buffer) return {};
    for (int y = 0; y < result->height; ++y) {
        std::uint8_t* row = buffer->row(y);
        // The result's rows are packed at width * 4 bytes, while the buffer is asked for each
        // row's address, so the copy goes row by row.
        std::memcpy(row, result->rgba8.data() + std::size_t(y) * result->width * 4, std::size_t(result->width) * 4);
        for (int x = 0; x < result->width; ++x) row[4 * x + 3] = 255;  // the develop leaves alpha unset
    }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

}  // namespace

void developedSnapshotOfSkiaView(PBSkiaRawEditView& view, int longEdge, std::function<void(platform::Picture)> completion) {
    platform::Picture picture = develop(view, longEdge);
    platform::onMain([completion = std::move(completion), picture = std::move(picture)] { completion(picture); });
}

}  // namespace vt
