// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/CameraRawPropertyTable.h"
#include "Metadata/Model/XMPMetadata.h"
#include "XMPTestSupport.h"

#include <type_traits>

namespace vt::test {

// A record whose optional fields are all absent and whose two flags are false.
inline CameraRawSettings emptyCameraRawSettings() {
    CameraRawSettings settings;
    // Going through the property table instead of naming the fields means that a property added to
    // the table is cleared here as well.
    for (const auto& spec : cameraRawPropertyTable()) {
        std::visit(
            [&](auto field) {
                // Decided at compile time for each member type, because a plain bool has no
                // reset() and the other branch would not compile for it.
                if constexpr (std::is_same_v<decltype(field), bool CameraRawSettings::*>) {
                    settings.*field = false;
                } else {
                    (settings.*field).reset();
                }
            },
            spec.field);
    }
    return settings;
}

// An edited photo: every property the program reads back has a value that survives its
// written form, and the texts hold characters that need escaping.
inline XMPMetadata representativeXMPModel() {
    XMPMetadata metadata;
    metadata.vtAssetID = "9C0E4F7A-1B2C-4D3E-8F90-A1B2C3D4E5F6";
    metadata.basic.emplace();
    // The 120 milliseconds make the round trip fail if the written date stops at whole seconds.
    metadata.basic->modifyDate = utcDate(2024, 5, 17, 9, 41, 7, 120);
    metadata.basic->rating = 3;
    metadata.basic->label = "Rosso & \"Blu\"";
    CameraRawSettings& s = metadata.cameraRawSettings.emplace();
    // Differs from the 18.0 written when no version is set, so reading it back shows that this
    // value was used.
    s.version = "16.3";
    s.processVersion = "15.4";
    s.hasSettings = true;
    s.hasCrop = true;
    // Two decimals at most, since the written form keeps no more. The 2012 tone values below are
    // whole for the same reason: a contrast of 12.5 would come back as 13.
    s.exposure2012 = 1.25;
    s.contrast2012 = -8;
    s.highlights2012 = -62;
    s.shadows2012 = 35;
    s.whites2012 = 10;
    s.blacks2012 = -5;
    s.clarity2012 = 20;
    s.dehaze = 6;
    s.texture = 14;
    s.temperature = 5650;
    s.tint = 12;
    s.saturation = -4;
    s.vibrance = 18;
    s.saturationSmart = -10;
    s.saturationLab = 3;
    s.density = 22;
    s.densitySmart = 4;
    s.contrast2 = 1;
    s.contrast3 = -2;
    s.contrast4 = 3;
    s.whiteBalance = "Custom";
    s.cropTop = 0.052;
    s.cropLeft = 0.1;
    s.cropBottom = 0.948;
    s.cropRight = 0.9;
    s.cropAngle = 2.5;
    s.sharpness = 40;
    s.sharpenRadius = 1.2;
    s.sharpenDetail = 25;
    s.sharpenEdgeMasking = 10;
    s.luminanceSmoothing = 5;
    s.colorNoiseReduction = 25;
    s.vignetteAmount = -10;
    s.vignetteMidpoint = 50;
    s.chromaticAberrationR = 1;
    s.chromaticAberrationB = -1;
    s.grainAmount = 25;
    s.cameraProfile = "Adobe Landscape";
    s.lookName = "Adobe Vivid";
    s.lookAmount = 80;
    s.convertToGrayscale = false;
    s.rawFileName = "IMG_0001.CR2";
    s.preserveHighlights = false;
    s.preserveColors = true;
    s.printSimulation = true;
    // An XML reader turns a bare tab in an attribute into a space, so this text returns intact
    // only if the tab is written as a character reference. The line break in ofxParams needs the
    // same.
    s.lutPath = "/home/ada/LUTs/Kodak & Fuji <v2> \"new\"\t'x'.cube";
    s.lutName = "Kodak & Fuji \xC3\xA9";
    // Not 0, which is never written and would come back as absent.
    s.lutDomain = 2;
    // Written only when it is off and a LUT is named, which the path and name above provide.
    s.lutEnabled = false;
    s.ofxPlugin = "com.example.filmgrain";
    s.ofxParams = "amount=0.5;name=Tri%3BX,400\nsecond line";
    s.ofxEnabled = false;
    s.pbCurve = "0.0000,0.0000;0.2500,0.2000;1.0000,1.0000";
    s.pbStraighten = -1.5;
    s.pbColorWheels = "0.0100,0.0000,0.0000";
    // Needs the colour wheels above it; without them the switch is not written.
    s.wheelsEnabled = false;
    s.pbHSLCurves = "2:0.0000,0.5000|1.0000,0.5000";
    s.hslEnabled = false;
    s.cmykSimulation = true;
    s.denoise = false;
    return metadata;
}

}  // namespace vt::test
