// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Platform/Image/Picture.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// One photo's develop settings, unpacked by the caller, and the size asked for.
struct PBDevelopedThumbnailRequest {
    std::filesystem::path url;
    std::vector<float> adjustments;  // slider values in table order; at most 12 are read
    std::string profileICCPath;      // profile the developed pixels are in; empty for none
    bool preserveHighlights = false;
    bool preserveColors = false;
    bool printSimulation = false;
    std::string lutPath;  // a .cube file; empty for none
    bool cmykSimulation = false;
    std::vector<float> toneCurve;  // flat x, y pairs
    float straightenDeg = 0.0f;
    float cropLeft = 0.0f;
    float cropTop = 0.0f;
    float cropRight = 1.0f;
    float cropBottom = 1.0f;
    std::int32_t lutDomain = 0;
    std::vector<float> colorWheels;  // empty for none
    std::vector<float> hslCurves;    // empty for none
    std::string ofxPlugin;           // empty for none
    ValueMap ofxParams;
    std::int32_t orientation = 1;  // EXIF orientation applied to the decoded image
    bool denoise = false;
    std::int64_t longEdge = 0;
};

// Develops a photo off the editor with the same effect, curves, LUT and plug-in as the
// editor. Camera RAW files go through the RAW decode bridge (through the platform RAW engine
// with its noise reduction when denoise is on, as in the editor), other files through the
// image I/O. Safe on several threads at once.
class PBRawDevelopRenderer {
public:
    // The developed picture in sRGB: 8-bit RGBA dithered when longEdge is below 1024, else
    // 16-bit RGBA; alpha is always opaque. A null picture on any failure.
    static platform::Picture newDevelopedThumbnail(const PBDevelopedThumbnailRequest& request);

    PBRawDevelopRenderer() = delete;
};

}  // namespace vt
