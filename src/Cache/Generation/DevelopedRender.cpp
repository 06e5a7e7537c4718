// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/DevelopedRender.h"

#include "Cache/Generation/QuickDevelop.h"
#include "Cache/Generation/RawExtensions.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Decoder/VectorDocumentExtensions.h"
#include "Develop/LUTLibrary/LUTLibrary.h"
#include "Metadata/Model/RawFileExtensions.h"
#include "Metadata/OrientationService/XMPOrientationService.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/NumberText.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <shared_mutex>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Keeps the process-wide develop engine and turns images into developed pictures with it. The
// engine sits in one slot behind a reader-writer lock; renderDeveloped copies it out, builds a
// request from the image's settings and runs it under a second lock, so its renders happen one at
// a time. renderDevelopedLevels renders the largest size only and shrinks that picture for the
// others. Until an engine is installed, a render gives nothing.
struct EngineSlot {
    std::shared_mutex lock;
    DevelopEngine engine;
};

EngineSlot& engineSlot() {
    static EngineSlot* slot = new EngineSlot;  // never destroyed: renders may run at exit
    return *slot;
}

}  // namespace

// The order of the checks matters: an extension in the unrendered set is refused even if it also
// counts as RAW. Other RAW files use the engine without any adjustments, vector documents do not
// use it, and the remaining images do so only when they have adjustments.
bool usesDevelopEngine(const fs::path& image, const XMPTransformState& state) {
    const std::string extension = lowercaseExtension(image);
    if (unrenderedRawExtensions().count(extension)) return false;
    if (rawFileExtensions().count(extension)) return true;
    if (vectorDocumentExtensions().count(extension)) return false;
    return state.hasDevelopAdjustments();
}

// Gives the EXIF orientation value for an optional mirroring followed by clockwise quarter turns.
int orientationCode(bool mirrored, std::int64_t quarterTurnsCW) {
    static constexpr int codes[2][4] = {{1, 6, 3, 8}, {2, 7, 4, 5}};
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // modulo: -1 turn becomes 3 and, unmirrored, gives 8.
    return codes[mirrored ? 1 : 0][((quarterTurnsCW % 4) + 4) % 4];
}

// The mutex is not recursive: a thread that holds it must not call renderDeveloped, which locks it
// again.
std::mutex& developRenderLock() {
    static std::mutex* lock = new std::mutex;  // never released
    return *lock;
}

DevelopEngineRequest DevelopEngineRequest::from(const fs::path& url, const RawDevelopInputs& inputs, int longEdge) {
    DevelopEngineRequest request;
    request.url = url;
    request.adjustments = inputs.values;
    request.profileICCPath = inputs.iccPath;
    request.preserveHighlights = inputs.preserveHighlights;
    request.preserveColors = inputs.preserveColors;
    request.printSimulation = inputs.printSimulation;
    request.cmykSimulation = inputs.cmykSimulation;
    request.denoise = inputs.denoise;
    // Settings behind a switch are copied only when it is on; otherwise the request keeps its
    // defaults. A LUT that cannot be resolved leaves lutPath at its default and does not fail the
    // request.
    if (inputs.lutEnabled) {
        if (const auto lut = LUTLibrary::shared().resolveLUTURL(inputs.lutName, inputs.lutPath))
            request.lutPath = lut->string();
        request.lutDomain = static_cast<std::int32_t>(inputs.lutDomain);
    }
    request.toneCurve = inputs.toneCurve;
    request.straightenDeg = inputs.straighten;
    request.cropLeft = inputs.crop.left;
    request.cropTop = inputs.crop.top;
    request.cropRight = inputs.crop.right;
    request.cropBottom = inputs.crop.bottom;
    if (inputs.wheelsEnabled) request.colorWheels = inputs.colorWheels;
    if (inputs.hslEnabled) request.hslCurves = inputs.hslCurves;
    if (inputs.ofxEnabled) {
        request.ofxPlugin = inputs.ofxPlugin;
        request.ofxParams = inputs.ofxParams;
    }
    // Orientation is not part of the inputs. It is looked up whenever a request is built, so it
    // can be newer than they are.
    const XMPOrientation relative = XMPOrientationService::shared().relativeOrientation(url);
    request.orientation = orientationCode(relative.mirrored, relative.quarterTurnsCW);
    request.longEdge = longEdge;
    return request;
}

// Waits only for short reads of the slot, not for renders: a render under way keeps the copy it
// took.
void installDevelopEngine(DevelopEngine engine) {
    std::unique_lock lock(engineSlot().lock);
    engineSlot().engine = std::move(engine);
}

// The answer can be outdated as soon as the lock is released, so renderDeveloped checks its own
// copy of the engine instead of relying on this.
bool hasDevelopEngine() {
    std::shared_lock lock(engineSlot().lock);
    return static_cast<bool>(engineSlot().engine);
}

std::optional<platform::Picture> renderDeveloped(const fs::path& image, const RawDevelopInputs& inputs, int longEdge,
                                                 bool holdScheduler) {
    DevelopEngine engine;
    {
        // The slot is locked just for the copy. Holding it during the render would block
        // installDevelopEngine until the picture is finished.
        std::shared_lock lock(engineSlot().lock);
        engine = engineSlot().engine;
    }
    if (!engine) return std::nullopt;

    std::lock_guard renderLock(developRenderLock());
    // Read after the lock is held, so time spent waiting for another render is not counted.
    const auto start = platform::Clock::current().uptime();
    auto picture = engine(DevelopEngineRequest::from(image, inputs, longEdge));
    if (!picture || picture->isNull()) return std::nullopt;
    const double seconds = std::chrono::duration<double>(platform::Clock::current().uptime() - start).count();

    // Affects only the word in the log line. It looks at the adjustment values alone, so a crop or
    // tone curve does not make a picture "developed" here.
    const bool developed = std::any_of(inputs.values.begin(), inputs.values.end(),
                                       [](double v) { return std::fabs(v) > 0.0001; });
    std::string line = "🎞 ";
    line += rawFileExtensions().count(lowercaseExtension(image)) ? "RAW DEVELOP" : "DEVELOP";
    line += ": " + image.filename().string() + " → " + std::to_string(longEdge) + "px (" +
            std::to_string(picture->width()) + "x" + std::to_string(picture->height()) + ", " +
            (developed ? "developed" : "neutral");
    if (inputs.iccPath) line += " profile=" + fs::path(*inputs.iccPath).filename().string();
    if (inputs.ofxEnabled && inputs.ofxPlugin && !inputs.ofxPlugin->empty()) line += " +OFX";
    if (inputs.denoise) line += " +denoise";
    line += ") in " + platform::fixedDecimalText(std::max(seconds, 0.0), 2) + "s";
    VT_BLOG(line);

    // The reported time is kept within bounds: a 0.1 s render counts as 0.25 s and a 10 s render
    // as 3 s.
    if (holdScheduler) ThumbnailScheduler::shared().noteInteraction(std::clamp(seconds, 0.25, 3.0));
    return picture;
}

// The map is keyed by requested size, not by the size a picture really has. A level whose scaling
// fails is absent from the map, while a failed render fails the whole call; no sizes give an empty
// map.
Result<PictureMap, CacheError> renderDevelopedLevels(const fs::path& image, std::vector<int> sizes,
                                                     const RawDevelopInputs& inputs) {
    // Largest first: the front is the size to render, and each later level can be made from a
    // picture already at hand.
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    PictureMap pictures;
    if (sizes.empty()) return pictures;
    auto developed = renderDeveloped(image, inputs, sizes.front(), true);
    if (!developed) return CacheError::failedToLoadImage;
    platform::Picture source = convertToSRGBIfNeeded(*developed);
    pictures[sizes.front()] = source;
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        const int size = sizes[i];
        // If 2048 was asked for but the rendering is 1500 px long, the levels 2048 and 1600 both
        // hold that picture and 1024 is the first one scaled. Repeated sizes end here too.
        if (size >= source.longSide()) {  // a rendering smaller than the level is never enlarged
            pictures[size] = source;
            continue;
        }
        // The long edge gets the level's size and the other is cut to a whole number: 1500x1000 at
        // 512 has aspect 1.5 and becomes 512x341. A square takes the second branch, where both
        // sides equal the size.
        const double aspect = double(source.width()) / double(source.height());
        const int width = aspect > 1 ? size : int(size * aspect);
        const int height = aspect > 1 ? int(size / aspect) : size;
        platform::Picture scaled = drawScaled(source, width, height);
        if (scaled.isNull()) {
            VT_BLOG("⚠️ DEVELOP: failed to resize to " + std::to_string(size) + "px");
            continue;
        }
        pictures[size] = scaled;
        // The next level starts from this smaller picture, which leaves fewer pixels to read.
        // After a failed resize the source stays the last good one, so smaller levels are still
        // tried.
        source = scaled;
    }
    return pictures;
}

Result<PictureMap, CacheError> renderDevelopedLevels(const fs::path& image, std::vector<int> sizes) {
    // Checked before the settings are loaded, so an empty request does not cost a load.
    if (sizes.empty()) return PictureMap{};
    return renderDevelopedLevels(image, std::move(sizes), RawDevelopInputs::load(image));
}

}  // namespace vt
