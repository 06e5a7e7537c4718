// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/VectorDocumentRenderer.h"

#include "Decoder/ChildProcess.h"
#include "Decoder/GhostscriptRenderer.h"
#include "Decoder/PdfFirstPage.h"
#include "Decoder/PlaceholderTile.h"
#include "Decoder/SvgRenderer.h"
#include "Decoder/VectorDocumentExtensions.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/Resampler.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vt {

namespace {

// What the thumbnailer's worker and the waiting caller share; a late answer only lands here.
struct ThumbnailCells {
    // Turns vector documents into pictures at several sizes, draws the placeholder tile and
    // refuses such documents where a photograph is needed. PDF-like files try the PDF renderer
    // first; when that gives nothing, or for SVG, a detached worker runs the slower renderer while
    // the caller waits with a time limit. Worker, timer and caller share one block of state,
    // guarded by this mutex. The largest picture is then reduced step by step. The alert presenter
    // is separate global state with its own lock.
    std::mutex mutex;
    std::condition_variable changed;
    // Set together with the image or error text. It can become true after timedOut, when the
    // worker answers late.
    bool finished = false;
    bool timedOut = false;
    platform::Picture image;
    std::optional<std::string> errorText;
    // Lets the timer stop Ghostscript's process while the worker is still waiting on it; the SVG
    // path does not receive it.
    std::shared_ptr<ChildProcessKiller> killer = std::make_shared<ChildProcessKiller>();
};

platform::Picture documentThumbnail(const std::filesystem::path& url, int maxPixelSize,
                                    const std::shared_ptr<ChildProcessKiller>& killer, std::optional<std::string>& error) {
    const std::string ext = lowercaseExtension(url);
    Result<platform::Picture> picture = svgExtensions().count(ext) ? renderSvg(url, maxPixelSize)
                                                                   : renderWithGhostscript(url, maxPixelSize, killer);
    if (!picture) {
        std::string text = picture.error().message;
        const std::size_t end = text.find_last_not_of(" \t\r\n");
        // Trims trailing white space so the message ends cleanly in a log line; text made only of
        // white space becomes empty.
        text.erase(end == std::string::npos ? 0 : end + 1);
        error = std::move(text);
        return {};
    }
    return std::move(*picture);
}

std::mutex& presenterLock() {
    static std::mutex lock;
    return lock;
}

// Read or replace only with presenterLock held.
VectorDocumentRenderer::AlertPresenter& presenter() {
    static VectorDocumentRenderer::AlertPresenter instance;
    return instance;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
std::string upperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

PictureMap VectorDocumentRenderer::renderThumbnails(const std::filesystem::path& url, std::vector<int> sizes) {
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(), [](int s) { return s <= 0; }), sizes.end());
    PictureMap map;
    if (sizes.empty()) return map;
    std::stable_sort(sizes.begin(), sizes.end(), std::greater<int>());
    // The clamp limits the rendering, not the map's keys: a request for 6000 is rendered at 4096
    // and stored under 6000, while a request for 8 is rendered at 16 and reduced afterwards.
    const int target = std::clamp(sizes.front(), 16, 4096);

    platform::Picture rendered;
    if (pdfRenderableExtensions().count(lowercaseExtension(url))) rendered = renderPDFFirstPage(url, target);
    if (rendered.isNull()) rendered = renderQuickLook(url, target);
    if (rendered.isNull()) return map;

    platform::Picture current = rendered;
    for (int size : sizes) {
        // Descending order lets each reduction start from the previous one. With 1024, 512, 512
        // and a 1024 rendering, the first entry is the rendering, the second is a reduction, and
        // the repeated 512 stores that same picture again. If a reduction fails, the size gets the
        // larger picture.
        if (size < current.longSide()) {
            platform::Picture smaller = redraw(current, size);
            if (!smaller.isNull()) {
                map[size] = smaller;
                current = std::move(smaller);
            } else {
                map[size] = current;
            }
        } else {
            map[size] = current;
        }
    }
    return map;
}

platform::Picture VectorDocumentRenderer::renderPDFFirstPage(const std::filesystem::path& url, int maxPixelSize) {
    return renderPdfFirstPage(url, maxPixelSize);
}

platform::Picture VectorDocumentRenderer::renderQuickLook(const std::filesystem::path& url, int maxPixelSize) {
    // Shared ownership keeps this state alive for the worker and the timer after the caller has
    // given up and returned.
    auto cells = std::make_shared<ThumbnailCells>();
    std::thread([cells, url, maxPixelSize] {
        std::optional<std::string> error;
        // Rendering runs without the mutex, so the timer can still take it and report the timeout.
        platform::Picture image = documentThumbnail(url, maxPixelSize, cells->killer, error);
        std::lock_guard<std::mutex> lock(cells->mutex);
        cells->image = std::move(image);
        if (cells->image.isNull()) cells->errorText = error ? *error : std::string("no representation");
        cells->finished = true;
        cells->changed.notify_all();
    }).detach();
    platform::DispatchQueue::global(platform::QoS::utility)
        ->asyncAfter(platform::Duration(double(kThumbnailTimeoutSeconds)), [cells] {
            std::lock_guard<std::mutex> lock(cells->mutex);
            // The timer is not cancelled when the answer comes in time; it fires later and leaves
            // here without killing anything.
            if (cells->finished) return;
            cells->timedOut = true;
            cells->changed.notify_all();
            cells->killer->kill();
        });

    std::unique_lock<std::mutex> lock(cells->mutex);
    // The predicate covers spurious wake-ups and an answer that arrives before the wait begins.
    cells->changed.wait(lock, [&] { return cells->finished || cells->timedOut; });
    const std::string name = url.filename().string();
    // Testing finished rather than timedOut accepts an answer that lands just after the deadline
    // but before the caller wakes.
    if (!cells->finished) {
        VT_BLOG("🖼️ VECTOR: the document renderer did not answer within " + std::to_string(kThumbnailTimeoutSeconds) + "s — " + name);
        return {};
    }
    if (cells->errorText) VT_BLOG("🖼️ VECTOR: " + name + " cannot be rendered — " + *cells->errorText);
    if (cells->image.isNull()) return {};
    // Redrawn at its own size, so this step serves to bring the picture to 8-bit sRGB; if that
    // fails, the original is returned.
    platform::Picture redrawn = redraw(cells->image, cells->image.longSide());
    return redrawn.isNull() ? cells->image : redrawn;
}

platform::Picture VectorDocumentRenderer::redraw(const platform::Picture& image, int targetLongSide) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    // 3000 × 2000 with a target of 256 gives 256 × 171. A target above the long side enlarges;
    // callers that must not enlarge check first.
    const double scale = double(targetLongSide) / double(std::max(image.width(), image.height()));
    const int width = std::max(1, int(std::lround(scale * image.width())));
    const int height = std::max(1, int(std::lround(scale * image.height())));
    auto resized = platform::resizePicture(image, width, height);
    if (!resized) return {};
    auto srgb = platform::convertToSRGB(*resized, 8);
    return srgb ? std::move(*srgb) : platform::Picture();
}

platform::Picture VectorDocumentRenderer::placeholderImage(const std::filesystem::path& url, int pixelSize) {
    std::string label = url.extension().string();
    // The path's extension includes its dot: "a.pdf" gives ".pdf" and then "PDF". A name ending in
    // a bare dot ends up as "?".
    if (!label.empty() && label.front() == '.') label.erase(0, 1);
    label = label.empty() ? std::string("?") : upperCased(label);
    return drawPlaceholderTile(label, std::clamp(pixelSize, 32, 1024));
}

// Replaces the previous presenter; passing an empty function uninstalls it.
void VectorDocumentRenderer::setAlertPresenter(AlertPresenter newPresenter) {
    std::lock_guard<std::mutex> lock(presenterLock());
    presenter() = std::move(newPresenter);
}

bool VectorDocumentRenderer::hasAlertPresenter() {
    std::lock_guard<std::mutex> lock(presenterLock());
    return bool(presenter());
}

bool VectorDocumentRenderer::rejectIfVectorDocument(const std::filesystem::path& url) {
    if (!isVectorDocument(url)) return false;
    const std::string name = url.filename().string();
    VT_LOG("🚫 EDITOR: " + name + " is a vector document — it is not developed");
    AlertPresenter show;
    {
        // The presenter is copied under the lock and called after its release, so an open alert
        // blocks no other thread and the presenter may itself call the functions that take this
        // lock.
        std::lock_guard<std::mutex> lock(presenterLock());
        show = presenter();
    }
    if (show) {
        show(name + " is a vector document",
             "SVG, PDF, Illustrator and EPS files have no photographic pixels: neither the develop editor nor the "
             "fullscreen viewer can show them. The grid draws their preview, and a double-click opens them in the app "
             "that owns them.");
    }
    return true;
}

}  // namespace vt
