// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail cache develops RAW and edited photos through the developed-thumbnail
// renderer of the develop library; this turns the cache's request into the renderer's.
#include "App/Launch/MetadataLaunchWiring.h"

#include "Cache/Generation/DevelopedRender.h"
#include "Develop/Export/RawDevelopRenderer.h"

#include <variant>

namespace vt::launch {

namespace {

// Translates the thumbnail cache's develop request into the renderer's own request type, renders
// it and hands the picture back. The cache reaches this through the function installed at the end,
// so neither library needs the other's types. The helpers convert what differs in form: lists of
// doubles narrow to floats, and film parameters become a ValueMap.
std::vector<float> floats(const std::vector<double>& values) { return {values.begin(), values.end()}; }

ValueMap ofxParamsValue(const OFXParams& params) {
    ValueMap map;
    for (const auto& [key, values] : params) {
        ValueArray array;
        // A parameter becomes an array even when it holds a single value. The visit passes each
        // variant alternative on in its own type, so Value is built from that type and not from a
        // common one.
        for (const auto& value : values)
            std::visit([&array](const auto& v) { array.emplace_back(v); }, value);
        map.emplace(key, Value(std::move(array)));
    }
    return map;
}

std::optional<platform::Picture> developForCache(const DevelopEngineRequest& request) {
    PBDevelopedThumbnailRequest r;
    r.url = request.url;
    r.adjustments = floats(request.adjustments);
    r.profileICCPath = request.profileICCPath.value_or("");
    r.preserveHighlights = request.preserveHighlights;
    r.preserveColors = request.preserveColors;
    r.printSimulation = request.printSimulation;
    r.cmykSimulation = request.cmykSimulation;
    r.lutPath = request.lutPath.value_or("");
    r.lutDomain = request.lutDomain;
    // An absent curve leaves the field as the renderer's request initialises it; the wheels, HSL
    // curves and film parameters below follow the same rule.
    if (request.toneCurve) r.toneCurve = *request.toneCurve;
    r.straightenDeg = request.straightenDeg;
    r.cropLeft = request.cropLeft;
    r.cropTop = request.cropTop;
    r.cropRight = request.cropRight;
    r.cropBottom = request.cropBottom;
    if (request.colorWheels) r.colorWheels = floats(*request.colorWheels);
    if (request.hslCurves) r.hslCurves = floats(*request.hslCurves);
    r.ofxPlugin = request.ofxPlugin.value_or("");
    if (request.ofxParams) r.ofxParams = ofxParamsValue(*request.ofxParams);
    r.orientation = request.orientation;
    r.denoise = request.denoise;
    r.longEdge = request.longEdge;
    platform::Picture picture = PBRawDevelopRenderer::newDevelopedThumbnail(r);
    // The renderer reports failure as a null picture, while the cache's side expects an empty
    // optional.
    if (picture.isNull()) return std::nullopt;
    return picture;
}

}  // namespace

void installThumbnailDevelopEngine() { installDevelopEngine(developForCache); }

}  // namespace vt::launch
