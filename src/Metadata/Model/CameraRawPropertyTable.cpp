// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/CameraRawPropertyTable.h"

#include "Metadata/Model/CameraRawProcessVersion.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace vt {

namespace {

using S = CameraRawSettings;
using Rule = CameraRawWriteRule;
using Form = CameraRawWriteForm;

// name, field, read from a packet, write row, write rule, write form, text when absent,
// content fields of a switch, owned by the merge.
constexpr std::array<CameraRawPropertySpec, 164> table = {{
    {"Version", &S::version, true, 1, Rule::always, Form::verbatim, "18.0", nullptr, nullptr, true},
    {"ProcessVersion", &S::processVersion, true, 2, Rule::always, Form::verbatim, currentCameraRawProcessVersion, nullptr, nullptr, true},
    {"HasSettings", &S::hasSettings, true, 144, Rule::alwaysTrue, Form::trueFalse, {}, nullptr, nullptr, true},
    {"HasCrop", &S::hasCrop, true, 47, Rule::cropGroup, Form::trueFalse, {}, nullptr, nullptr, true},
    {"Exposure", &S::exposure, true, 3, Rule::fallbackWhenPresent, Form::compact, {}, nullptr, nullptr, false},
    {"Exposure2012", &S::exposure2012, true, 3, Rule::preferredWhenPresent, Form::compact, {}, nullptr, nullptr, true},
    {"Contrast", &S::contrast, true, 4, Rule::fallbackWhenPresent, Form::rounded, {}, nullptr, nullptr, false},
    {"Contrast2012", &S::contrast2012, true, 4, Rule::preferredWhenPresent, Form::rounded, {}, nullptr, nullptr, true},
    {"Highlights", &S::highlights, true, 5, Rule::fallbackWhenPresent, Form::rounded, {}, nullptr, nullptr, false},
    {"Highlights2012", &S::highlights2012, true, 5, Rule::preferredWhenPresent, Form::rounded, {}, nullptr, nullptr, false},
    {"Shadows", &S::shadows, true, 6, Rule::fallbackWhenPresent, Form::rounded, {}, nullptr, nullptr, false},
    {"Shadows2012", &S::shadows2012, true, 6, Rule::preferredWhenPresent, Form::rounded, {}, nullptr, nullptr, true},
    {"Whites", &S::whites, true, 7, Rule::fallbackWhenPresent, Form::rounded, {}, nullptr, nullptr, false},
    {"Whites2012", &S::whites2012, true, 7, Rule::preferredWhenPresent, Form::rounded, {}, nullptr, nullptr, false},
    {"Blacks", &S::blacks, true, 8, Rule::fallbackWhenPresent, Form::rounded, {}, nullptr, nullptr, false},
    {"Blacks2012", &S::blacks2012, true, 8, Rule::preferredWhenPresent, Form::rounded, {}, nullptr, nullptr, false},
    {"Brightness", &S::brightness, true, 9, Rule::whenPresent, Form::rounded, {}, nullptr, nullptr, true},
    {"Clarity", &S::clarity, true, 16, Rule::fallbackWhenPresent, Form::rounded, {}, nullptr, nullptr, false},
    {"Clarity2012", &S::clarity2012, true, 16, Rule::preferredWhenPresent, Form::rounded, {}, nullptr, nullptr, true},
    {"Dehaze", &S::dehaze, true, 17, Rule::whenPresent, Form::rounded, {}, nullptr, nullptr, true},
    {"Texture", &S::texture, true, 10, Rule::whenPresent, Form::rounded, {}, nullptr, nullptr, true},
    {"Temperature", &S::temperature, true, 11, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"Tint", &S::tint, true, 12, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"Saturation", &S::saturation, true, 13, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"Vibrance", &S::vibrance, true, 14, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"PBSaturationSmart", &S::saturationSmart, true, 120, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"PBSaturationLab", &S::saturationLab, true, 121, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"PBDensity", &S::density, true, 119, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"PBDensitySmart", &S::densitySmart, true, 122, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"PBContrast2", &S::contrast2, true, 123, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"PBContrast3", &S::contrast3, true, 124, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"PBContrast4", &S::contrast4, true, 125, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"WhiteBalance", &S::whiteBalance, true, 15, Rule::always, Form::verbatim, "As Shot", nullptr, nullptr, true},
    {"CropTop", &S::cropTop, true, 48, Rule::cropGroup, Form::fixed6, {}, nullptr, nullptr, true},
    {"CropLeft", &S::cropLeft, true, 49, Rule::cropGroup, Form::fixed6, {}, nullptr, nullptr, true},
    {"CropBottom", &S::cropBottom, true, 50, Rule::cropGroup, Form::fixed6, {}, nullptr, nullptr, true},
    {"CropRight", &S::cropRight, true, 51, Rule::cropGroup, Form::fixed6, {}, nullptr, nullptr, true},
    {"CropAngle", &S::cropAngle, true, 52, Rule::cropGroup, Form::fixed2, {}, nullptr, nullptr, true},
    {"CropWidth", &S::cropWidth, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"CropHeight", &S::cropHeight, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"CropUnits", &S::cropUnits, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"CropConstrainToWarp", &S::cropConstrainToWarp, false, 53, Rule::whenPresent, Form::oneZero, {}, nullptr, nullptr, false},
    {"ToneCurveName", &S::toneCurveName, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"ToneCurve", &S::toneCurve, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"ToneCurveRed", &S::toneCurveRed, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"ToneCurveGreen", &S::toneCurveGreen, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"ToneCurveBlue", &S::toneCurveBlue, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"ToneCurvePV2012", &S::toneCurvePV2012, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"ToneCurvePV2012Red", &S::toneCurvePV2012Red, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"ToneCurvePV2012Green", &S::toneCurvePV2012Green, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"ToneCurvePV2012Blue", &S::toneCurvePV2012Blue, true, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"HueAdjustmentRed", &S::hueAdjustmentRed, false, 62, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"HueAdjustmentOrange", &S::hueAdjustmentOrange, false, 63, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"HueAdjustmentYellow", &S::hueAdjustmentYellow, false, 64, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"HueAdjustmentGreen", &S::hueAdjustmentGreen, false, 65, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"HueAdjustmentAqua", &S::hueAdjustmentAqua, false, 66, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"HueAdjustmentBlue", &S::hueAdjustmentBlue, false, 67, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"HueAdjustmentPurple", &S::hueAdjustmentPurple, false, 68, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"HueAdjustmentMagenta", &S::hueAdjustmentMagenta, false, 69, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SaturationAdjustmentRed", &S::saturationAdjustmentRed, false, 70, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SaturationAdjustmentOrange", &S::saturationAdjustmentOrange, false, 71, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SaturationAdjustmentYellow", &S::saturationAdjustmentYellow, false, 72, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SaturationAdjustmentGreen", &S::saturationAdjustmentGreen, false, 73, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SaturationAdjustmentAqua", &S::saturationAdjustmentAqua, false, 74, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SaturationAdjustmentBlue", &S::saturationAdjustmentBlue, false, 75, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SaturationAdjustmentPurple", &S::saturationAdjustmentPurple, false, 76, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SaturationAdjustmentMagenta", &S::saturationAdjustmentMagenta, false, 77, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"LuminanceAdjustmentRed", &S::luminanceAdjustmentRed, false, 78, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"LuminanceAdjustmentOrange", &S::luminanceAdjustmentOrange, false, 79, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"LuminanceAdjustmentYellow", &S::luminanceAdjustmentYellow, false, 80, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"LuminanceAdjustmentGreen", &S::luminanceAdjustmentGreen, false, 81, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"LuminanceAdjustmentAqua", &S::luminanceAdjustmentAqua, false, 82, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"LuminanceAdjustmentBlue", &S::luminanceAdjustmentBlue, false, 83, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"LuminanceAdjustmentPurple", &S::luminanceAdjustmentPurple, false, 84, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"LuminanceAdjustmentMagenta", &S::luminanceAdjustmentMagenta, false, 85, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SplitToningShadowHue", &S::splitToningShadowHue, false, 86, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SplitToningShadowSaturation", &S::splitToningShadowSaturation, false, 87, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SplitToningHighlightHue", &S::splitToningHighlightHue, false, 88, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SplitToningHighlightSaturation", &S::splitToningHighlightSaturation, false, 89, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"SplitToningBalance", &S::splitToningBalance, false, 90, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ColorGradeMidtoneHue", &S::colorGradeMidtoneHue, false, 91, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ColorGradeMidtoneSat", &S::colorGradeMidtoneSat, false, 92, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ColorGradeShadowLum", &S::colorGradeShadowLum, false, 93, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ColorGradeHighlightLum", &S::colorGradeHighlightLum, false, 94, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ColorGradeBlending", &S::colorGradeBlending, false, 95, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ColorGradeGlobalHue", &S::colorGradeGlobalHue, false, 96, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ColorGradeGlobalSat", &S::colorGradeGlobalSat, false, 97, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ColorGradeGlobalLum", &S::colorGradeGlobalLum, false, 98, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"Sharpness", &S::sharpness, true, 18, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"SharpenRadius", &S::sharpenRadius, true, 19, Rule::whenPresent, Form::fixed2, {}, nullptr, nullptr, true},
    {"SharpenDetail", &S::sharpenDetail, true, 20, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"SharpenEdgeMasking", &S::sharpenEdgeMasking, true, 21, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"LuminanceSmoothing", &S::luminanceSmoothing, true, 22, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"LuminanceNoiseReductionDetail", &S::luminanceNoiseReductionDetail, false, 23, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"LuminanceNoiseReductionContrast", &S::luminanceNoiseReductionContrast, false, 24, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ColorNoiseReduction", &S::colorNoiseReduction, true, 25, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"ColorNoiseReductionDetail", &S::colorNoiseReductionDetail, false, 26, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ColorNoiseReductionSmoothness", &S::colorNoiseReductionSmoothness, false, 27, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"LensProfileEnable", &S::lensProfileEnable, false, 32, Rule::whenPresent, Form::oneZero, {}, nullptr, nullptr, false},
    {"LensProfileFilename", &S::lensProfileFilename, false, 33, Rule::whenPresent, Form::verbatim, {}, nullptr, nullptr, false},
    {"LensProfileName", &S::lensProfileName, false, 34, Rule::whenPresent, Form::verbatim, {}, nullptr, nullptr, false},
    {"LensProfileSetup", &S::lensProfileSetup, false, 35, Rule::whenPresent, Form::verbatim, {}, nullptr, nullptr, false},
    {"LensManualDistortionAmount", &S::lensManualDistortionAmount, false, 36, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"VignetteAmount", &S::vignetteAmount, true, 28, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"VignetteMidpoint", &S::vignetteMidpoint, true, 29, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"ChromaticAberrationR", &S::chromaticAberrationR, true, 30, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"ChromaticAberrationB", &S::chromaticAberrationB, true, 31, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"DefringePurpleAmount", &S::defringePurpleAmount, false, 37, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"DefringeGreenAmount", &S::defringeGreenAmount, false, 38, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PerspectiveVertical", &S::perspectiveVertical, false, 39, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PerspectiveHorizontal", &S::perspectiveHorizontal, false, 40, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PerspectiveRotate", &S::perspectiveRotate, false, 41, Rule::whenPresent, Form::fixed2, {}, nullptr, nullptr, false},
    {"PerspectiveScale", &S::perspectiveScale, false, 42, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PerspectiveAspect", &S::perspectiveAspect, false, 43, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PerspectiveX", &S::perspectiveX, false, 44, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PerspectiveY", &S::perspectiveY, false, 45, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PerspectiveUpright", &S::perspectiveUpright, false, 46, Rule::whenPresent, Form::verbatim, {}, nullptr, nullptr, false},
    {"Orientation", &S::orientation, false, 0, Rule::never, Form::verbatim, {}, nullptr, nullptr, false},
    {"GrainAmount", &S::grainAmount, true, 54, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"GrainSize", &S::grainSize, false, 55, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"GrainFrequency", &S::grainFrequency, false, 56, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PostCropVignetteAmount", &S::postCropVignetteAmount, false, 57, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PostCropVignetteMidpoint", &S::postCropVignetteMidpoint, false, 58, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PostCropVignetteFeather", &S::postCropVignetteFeather, false, 59, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PostCropVignetteRoundness", &S::postCropVignetteRoundness, false, 60, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"PostCropVignetteStyle", &S::postCropVignetteStyle, false, 61, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"ShadowTint", &S::shadowTint, false, 99, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"RedHue", &S::redHue, false, 100, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"RedSaturation", &S::redSaturation, false, 101, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"GreenHue", &S::greenHue, false, 102, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"GreenSaturation", &S::greenSaturation, false, 103, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"BlueHue", &S::blueHue, false, 104, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"BlueSaturation", &S::blueSaturation, false, 105, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, false},
    {"CameraProfile", &S::cameraProfile, true, 106, Rule::always, Form::verbatim, "Embedded", nullptr, nullptr, true},
    {"CameraProfileDigest", &S::cameraProfileDigest, false, 107, Rule::whenPresent, Form::verbatim, {}, nullptr, nullptr, false},
    {"LookName", &S::lookName, true, 108, Rule::whenPresent, Form::verbatim, {}, nullptr, nullptr, true},
    {"LookAmount", &S::lookAmount, true, 109, Rule::whenPresent, Form::integer, {}, nullptr, nullptr, true},
    {"LookUUID", &S::lookUUID, false, 110, Rule::whenPresent, Form::verbatim, {}, nullptr, nullptr, false},
    {"ConvertToGrayscale", &S::convertToGrayscale, true, 117, Rule::always, Form::trueFalse, "False", nullptr, nullptr, true},
    {"AutoBrightness", &S::autoBrightness, false, 113, Rule::whenPresent, Form::trueFalse, {}, nullptr, nullptr, false},
    {"AutoExposure", &S::autoExposure, false, 114, Rule::whenPresent, Form::trueFalse, {}, nullptr, nullptr, false},
    {"AutoShadows", &S::autoShadows, false, 115, Rule::whenPresent, Form::trueFalse, {}, nullptr, nullptr, false},
    {"AutoContrast", &S::autoContrast, false, 116, Rule::whenPresent, Form::trueFalse, {}, nullptr, nullptr, false},
    {"AutoTone", &S::autoTone, false, 111, Rule::whenPresent, Form::trueFalse, {}, nullptr, nullptr, false},
    {"AutoToneDigest", &S::autoToneDigest, false, 112, Rule::whenPresent, Form::verbatim, {}, nullptr, nullptr, false},
    {"RawFileName", &S::rawFileName, true, 143, Rule::whenPresent, Form::verbatim, {}, nullptr, nullptr, true},
    {"PBPreserveHighlights", &S::preserveHighlights, true, 118, Rule::whenPresent, Form::trueFalse, {}, nullptr, nullptr, true},
    {"PBPreserveColors", &S::preserveColors, true, 126, Rule::whenPresent, Form::trueFalse, {}, nullptr, nullptr, true},
    {"PBPrintSimulation", &S::printSimulation, true, 127, Rule::whenPresent, Form::trueFalse, {}, nullptr, nullptr, true},
    {"PBLUTPath", &S::lutPath, true, 128, Rule::whenNonEmpty, Form::escaped, {}, nullptr, nullptr, true},
    {"PBLUTName", &S::lutName, true, 129, Rule::whenNonEmpty, Form::escaped, {}, nullptr, nullptr, true},
    {"PBLUTDomain", &S::lutDomain, true, 130, Rule::whenNonZero, Form::integer, {}, nullptr, nullptr, true},
    {"PBLUTEnabled", &S::lutEnabled, true, 131, Rule::falseWhileContent, Form::falseOnly, {}, &S::lutPath, &S::lutName, true},
    {"PBColorWheelsEnabled", &S::wheelsEnabled, true, 139, Rule::falseWhileContent, Form::falseOnly, {}, &S::pbColorWheels, nullptr, true},
    {"PBHSLEnabled", &S::hslEnabled, true, 140, Rule::falseWhileContent, Form::falseOnly, {}, &S::pbHSLCurves, nullptr, true},
    {"PBOFXPlugin", &S::ofxPlugin, true, 132, Rule::whenNonEmpty, Form::escaped, {}, nullptr, nullptr, true},
    {"PBOFXParams", &S::ofxParams, true, 133, Rule::whenNonEmpty, Form::escaped, {}, nullptr, nullptr, true},
    {"PBOFXEnabled", &S::ofxEnabled, true, 134, Rule::falseWhileContent, Form::falseOnly, {}, &S::ofxPlugin, nullptr, true},
    {"PBCurve", &S::pbCurve, true, 135, Rule::whenNonEmpty, Form::verbatim, {}, nullptr, nullptr, true},
    {"PBStraighten", &S::pbStraighten, true, 136, Rule::whenMagnitudeAtLeastHundredth, Form::fixed3, {}, nullptr, nullptr, true},
    {"PBColorWheels", &S::pbColorWheels, true, 137, Rule::whenNonEmpty, Form::verbatim, {}, nullptr, nullptr, true},
    {"PBHSLCurves", &S::pbHSLCurves, true, 138, Rule::whenNonEmpty, Form::verbatim, {}, nullptr, nullptr, true},
    {"PBCMYKSimulation", &S::cmykSimulation, true, 141, Rule::whenPresent, Form::trueFalse, {}, nullptr, nullptr, true},
    {"PBDenoise", &S::denoise, true, 142, Rule::whenPresent, Form::trueFalse, {}, nullptr, nullptr, true},
}};

}  // namespace

// Derives the second spelling of a property name, working on a copy so that the table entry stays
// untouched. Only the beginning changes: a PB prefix becomes pb, any other ASCII capital at the
// front is lowered alone, and the rest keeps its case. PBLUTPath gives pbLUTPath and
// ProcessVersion gives processVersion. A name that starts with neither, an empty one included,
// comes back unchanged, so the result may equal the name. findReadableCameraRawProperty builds
// lookup keys from this, so a change here changes which spellings it accepts.
std::string CameraRawPropertySpec::alternateName() const {
    std::string result(name);
    // The prefix test has to come before the single-letter case because P is itself a capital:
    // PBCurve would otherwise turn into pBCurve. It needs both letters in upper case, so
    // PerspectiveX and PostCropVignetteStyle go on to the next branch and become perspectiveX and
    // postCropVignetteStyle.
    if (result.starts_with("PB")) {
        result[0] = 'p';
        result[1] = 'b';
    } else if (!result.empty() && result[0] >= 'A' && result[0] <= 'Z') {
        // Shifts the letter by its distance from A: for Exposure, 'E' - 'A' is 4, and 4 + 'a' is
        // 'e'. The range check in the condition keeps digits and lower-case letters out of this
        // sum, and its empty check keeps index 0 valid. The arithmetic is done in int, hence the
        // cast, and it does not depend on the locale as tolower would.
        result[0] = static_cast<char>(result[0] - 'A' + 'a');
    }
    return result;
}

// Gives a view of the table itself in the order it is declared, with the entries that are not read
// and those that are not written still in it. The table has static storage, so the span and
// pointers to its entries stay valid for the whole run. Callers that need the order of output use
// cameraRawPropertiesInWriteOrder instead.
std::span<const CameraRawPropertySpec> cameraRawPropertyTable() { return table; }

// Returns pointers to the table's entries sorted by write row, without the entries that have none.
// The order is worked out on the first call and kept, so later calls only wrap the stored vector
// in a span. The pointers lead to the same entries that cameraRawPropertyTable exposes, so an
// entry can be compared by address between the two.
std::span<const CameraRawPropertySpec* const> cameraRawPropertiesInWriteOrder() {
    // A function-local static is initialised once, and other threads that arrive meanwhile wait
    // for it to finish. The vector is const from then on, which matters because the returned spans
    // point into its buffer: adding or removing elements later could leave them dangling.
    static const std::vector<const CameraRawPropertySpec*> ordered = [] {
        std::vector<const CameraRawPropertySpec*> result;
        for (const auto& spec : table) {
            // Row 0 means the property has no place in the output. In the table these are the
            // entries with Rule::never, such as CropWidth, ToneCurve and Orientation; without this
            // test they would sort ahead of Version, which has row 1. An entry that is to be
            // written therefore needs a nonzero row as well as a write rule.
            if (spec.writeRow != 0) result.push_back(&spec);
        }
        // The table is not declared in write order, so the sort is needed: HasSettings is its
        // third entry but has row 144 and ends up last, and HasCrop is the fourth but goes with
        // the crop values at row 47. The sort is stable, so entries that the comparison cannot
        // separate would keep their table order and the output would not vary between runs.
        std::stable_sort(result.begin(), result.end(), [](const auto* a, const auto* b) {
            // The row decides first. Rows are shared only by the two names of one slider, as with
            // Exposure and Exposure2012 on row 3 or Clarity and Clarity2012 on row 16, so for
            // other pairs of entries the comparison ends here.
            if (a->writeRow != b->writeRow) return a->writeRow < b->writeRow;
            // Within a shared row the preferredWhenPresent entry goes first. Exposure stands
            // before Exposure2012 in the table, but the result has Exposure2012 and then Exposure,
            // so whoever walks the list meets the preferred name before its fallback. The second
            // half of the condition is required by the sort: two preferred entries on one row must
            // compare as equal, since answering true in both directions would break the strict
            // weak ordering and make the behaviour undefined.
            return a->writeRule == Rule::preferredWhenPresent &&
                   b->writeRule != Rule::preferredWhenPresent;
        });
        return result;
    }();
    // The span borrows the static vector, so the caller owns nothing and may keep it. It holds one
    // element for each written name rather than for each row, which means a slider with two names
    // takes up two neighbouring places.
    return ordered;
}

// Finds the table entry for a property name met while reading, in either the table's spelling or
// the one from alternateName. Exposure2012 and exposure2012 lead to the same entry, while
// EXPOSURE2012 matches nothing because the comparison is exact. The keys carry no namespace
// prefix, so the caller has to pass the bare name. The result is null for an unknown name and also
// for an entry that is in the table but not marked as read, such as GrainSize. A non-null pointer
// refers to the static table and must not be freed.
const CameraRawPropertySpec* findReadableCameraRawProperty(std::string_view localName) {
    // Keys point into the table's names and into the owned alternate spellings.
    struct Index {
        // Owns the characters behind the alternate keys, since alternateName returns a temporary
        // string that a view could not outlive. Once byName has been filled this vector must not
        // grow or be reordered: short strings usually keep their characters inside the string
        // object, so moving one to another address would leave its key dangling.
        std::vector<std::string> alternates;
        std::unordered_map<std::string_view, const CameraRawPropertySpec*> byName;
    };
    // Built on the first lookup and constant afterwards, so later calls only search it.
    // Construction takes two passes over the table, the first to collect the alternate spellings
    // and the second to make views of them.
    static const Index index = [] {
        Index result;
        // The table's size is an upper bound, as entries that are not read add no spelling.
        // Reserving it avoids regrowth while the strings are collected. The keys do not rely on
        // it, because no view is taken until the last string has been added.
        result.alternates.reserve(table.size());
        for (const auto& spec : table) {
            // Leaves out the entries that are written but not read back, such as
            // CropConstrainToWarp, so neither of their spellings can be found. The second loop
            // must apply exactly the same test, because the two loops are matched by position
            // alone.
            if (!spec.readFromPacket) continue;
            result.alternates.push_back(spec.alternateName());
        }
        // Position in alternates of the spelling that belongs to the current entry. It counts
        // readable entries, not table entries: Version takes 0 and ProcessVersion takes 1, and an
        // entry that is skipped does not advance it. If the skip tests or the order of the two
        // loops came to differ, later alternate names would lead to the wrong properties.
        std::size_t next = 0;
        for (const auto& spec : table) {
            if (!spec.readFromPacket) continue;
            // The table's own spelling goes in first. emplace leaves a key that already exists as
            // it is, so if two entries ever shared a spelling, the one declared earlier would keep
            // it and the later one would be dropped without any error. The same rule makes the
            // next insertion harmless when an alternate equals its name.
            result.byName.emplace(spec.name, &spec);
            // Takes the view from the string stored in the vector, not from a fresh call to
            // alternateName, whose result would be gone at the end of the statement. The increment
            // belongs to this line alone, so that each readable entry uses up one spelling.
            result.byName.emplace(result.alternates[next++], &spec);
        }
        // Returning the local keeps the keys valid. Either it is constructed directly in the
        // static, or it is moved, and moving a vector hands over its buffer with the strings at
        // their old addresses. A copy would not do: the copied map would still hold views into the
        // strings of the destroyed original.
        return result;
    }();
    // Searches with the caller's view directly, so no string is allocated for a lookup, and the
    // view has to stay valid only during the call. An empty name needs no special case; it is
    // looked up like any other.
    auto found = index.byName.find(localName);
    // The result carries no sign of which spelling matched. A caller that needs the table's form
    // can take it from the name of the entry.
    return found == index.byName.end() ? nullptr : found->second;
}

}  // namespace vt
