// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Develop/Core/ColorWheels.h"
#include "SkiaRaw/Layout/PBRawLayout.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt {

class OutputProfileColorSpace;

// The drawing snapshot of an edit view, copied from the view before each draw; the panel,
// the preview and the status box draw only from it. Strings and lists are copies, images
// and the colour space shared references.
struct PBRawEditState {
    std::string fileName;
    bool fileNameIsPreview = false;
    std::array<float, 12> adjust{};
    PBColorWheels wheels;
    bool wheelsEnabled = true;
    std::vector<float> hslPoints;
    bool hslOn = false;
    bool hslEnabled = true;
    bool preserveHighlights = true, preserveColors = true, printSimulation = false, cmykSimulation = false,
         denoise = false;
    std::int32_t cmykDebug = 0;
    std::int32_t lutDomain = 0;
    std::string presetName;
    std::string lutName;
    bool haveLUTImage = false;
    bool lutEnabled = true;
    std::string ofxIdentifier, ofxLabel;
    std::int32_t ofxParamCount = 0;
    bool ofxBusy = false, ofxEnabled = true;
    std::vector<std::string> profileNames;
    std::vector<std::uint8_t> profileBad;
    std::int32_t profileIndex = 0;
    std::shared_ptr<const OutputProfileColorSpace> profileCS;
    bool profileOpen = false;
    std::int32_t profileHover = -1;
    float profileScroll = 0;
    std::int32_t dragIndex = -1;
    std::int32_t pressedButton = 0;
    std::string activeToolID;
    float zoom = 1, panX = 0, panY = 0;
    std::int32_t shownW = 0, shownH = 0;
    bool cropMode = false, cropOverlayReady = false;
    float dragCropL = 0, dragCropT = 0, dragCropR = 1, dragCropB = 1;
    bool cropRotating = false, cropRotHold = false;
    float cropRotDelta = 0, cropRotStartDeg = 0, cropRotationTotalDeg = 0;
    // The committed straighten angle, and the angle `shown` was straightened by.
    float straightenDeg = 0, shownStraightenDeg = 0;
    bool lineActive = false;
    std::array<float, 2> lineP1{}, lineP2{};
    std::string status, cameraLine, probePixel;
    bool saving = false;
    float saveProgress = -1;
    std::int32_t imageWidth = 0, imageHeight = 0;
    bool haveFullRaster = false;
    std::int32_t fullRasterW = 0, fullRasterH = 0;
    bool deepColorActive = false, edrActive = false;
    TextureRef shown;
    TextureRef displayImage;
    bool embeddedLinear = false;
    TextureRef ofxImage;
    float backingScale = 1;
};

// ---- texts the panel and the status box show, from the snapshot

// A slider's value as the panel shows it ("0", "0.00", "+12", "-13", "+1.25").
std::string pbSliderValueText(int slider, float value);
// The slider value under x on its track (snapping to the default near it, rounded to the
// slider's decimals).
float pbValueForSlider(int slider, float x, const PBRawRect& track);
// A fine drag (Shift held): the value moves from `anchorValue`, where the fine drag began at
// `anchorX`, at a tenth of the track's rate, without the snap to the default, rounded to the
// slider's decimals and kept in its range. On a 110-point Exposure track a point is 0.01 EV,
// so ±0.1 EV is a short, steady movement.
float pbFineValueForSlider(int slider, float anchorValue, float anchorX, float x, const PBRawRect& track);
inline constexpr float kSliderFineRate = 0.1f;
// "Open…", "1 wheel", "3 wheels".
std::string pbColorGradingSummary(const PBColorWheels& wheels);
// "Open…" unless HSL curves are on and have points: "1 curve", "2 curves".
std::string pbHSLCurvesSummary(const std::vector<float>& hslPoints, bool hslOn);
// "Preset: " and the name, or "—".
std::string pbHeaderPresetLabel(const std::string& presetName);
// "LUT domain: " and the domain's name.
std::string pbLUTDomainText(int domain);
// The status box's text: saving, crop rotation, crop mode, the status, else the image size
// with the camera line, the probe and the colour depth; empty when there is nothing to say.
std::string pbStatusBoxText(const PBRawEditState& state);

}  // namespace vt
