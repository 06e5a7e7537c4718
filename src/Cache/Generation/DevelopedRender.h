// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Generation/CacheError.h"
#include "Cache/Keys/XMPTransformState.h"
#include "Decoder/PictureMap.h"
#include "Metadata/DevelopXMP/OFXParams.h"
#include "Metadata/RenderInputs/RawDevelopInputs.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// Whether the image is rendered by the develop engine: every camera RAW file but "x3f"; never
// a vector document; any other image when its state has develop adjustments (geometry alone
// never counts).
bool usesDevelopEngine(const std::filesystem::path& image, const XMPTransformState& state);

// The EXIF orientation code for a mirror flag and clockwise quarter turns.
int orientationCode(bool mirrored, std::int64_t quarterTurnsCW);

// Held for the whole of every developed render outside the editor and of every RAW proxy
// render: at most one runs in the process at a time. Not re-entrant.
std::mutex& developRenderLock();

// One call of the develop engine, its arguments resolved from the inputs.
struct DevelopEngineRequest {
    std::filesystem::path url;
    std::vector<double> adjustments;
    std::optional<std::string> profileICCPath;
    bool preserveHighlights = true;
    bool preserveColors = true;
    bool printSimulation = false;
    bool cmykSimulation = false;
    std::optional<std::string> lutPath;  // resolved, only when the LUT is enabled
    std::int32_t lutDomain = 0;
    std::optional<std::vector<float>> toneCurve;
    float straightenDeg = 0;
    float cropLeft = 0, cropTop = 0, cropRight = 1, cropBottom = 1;
    std::optional<std::vector<double>> colorWheels;
    std::optional<std::vector<double>> hslCurves;
    std::optional<std::string> ofxPlugin;
    std::optional<OFXParams> ofxParams;
    int orientation = 1;  // EXIF code of the sidecar's orientation relative to the file's
    bool denoise = false;
    int longEdge = 0;

    static DevelopEngineRequest from(const std::filesystem::path& url, const RawDevelopInputs& inputs, int longEdge);
};

// The develop engine: decodes and develops the image at the long edge with the editor's
// effect, blocking; no picture when it cannot. Installed once at launch by the develop
// library; until then no image is developed and callers take their fallbacks.
using DevelopEngine = std::function<std::optional<platform::Picture>(const DevelopEngineRequest&)>;
void installDevelopEngine(DevelopEngine engine);
bool hasDevelopEngine();

// One developed render under developRenderLock, logged with its time; with
// `holdScheduler`, the background scheduler waits as long as the render took (0.25…3 s).
std::optional<platform::Picture> renderDeveloped(const std::filesystem::path& image, const RawDevelopInputs& inputs,
                                                 int longEdge, bool holdScheduler);

// Develops once at the largest size and scales each smaller size from the next larger one.
// Fails with failedToLoadImage when the engine gives no picture.
Result<PictureMap, CacheError> renderDevelopedLevels(const std::filesystem::path& image, std::vector<int> sizes,
                                                     const RawDevelopInputs& inputs);
// The same with the inputs of the image's current sidecar.
Result<PictureMap, CacheError> renderDevelopedLevels(const std::filesystem::path& image, std::vector<int> sizes);

}  // namespace vt
