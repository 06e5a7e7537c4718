// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: any bytes as an XMP packet, then the develop readers on whatever the
// packet yields, and the free-standing value readers on the raw bytes.
#include "Metadata/DevelopXMP/DevelopXMPValues.h"
#include "Metadata/DevelopXMP/OFXParams.h"
#include "Metadata/Parsing/XMPParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    vt::XMPParser parser;
    if (auto model = parser.parse(text); model && model->cameraRawSettings) {
        const vt::CameraRawSettings& settings = *model->cameraRawSettings;
        (void)vt::developSliderValues(settings);
        (void)vt::normalizedCrop(settings);
        (void)vt::toneCurvePointsFromXMP(settings);
        (void)vt::colorWheelsValuesFromXMP(settings);
        (void)vt::hslCurvesValuesFromXMP(settings);
        (void)settings.cropSummary();
        if (settings.ofxParams && !settings.ofxParams->empty()) (void)vt::ofxParamsFromString(*settings.ofxParams);
    }

    (void)vt::XMPParser::parseDate(text);
    (void)vt::XMPParser::parseToneCurve(text);
    (void)vt::ofxParamsFromString(text);
    vt::CameraRawSettings raw;
    raw.pbCurve = std::string(text);
    raw.pbColorWheels = raw.pbCurve;
    raw.pbHSLCurves = raw.pbCurve;
    (void)vt::toneCurvePointsFromXMP(raw);
    (void)vt::colorWheelsValuesFromXMP(raw);
    (void)vt::hslCurvesValuesFromXMP(raw);
    return 0;
}
