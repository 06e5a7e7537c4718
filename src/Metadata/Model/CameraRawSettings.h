// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// One point of a Camera Raw tone curve ("x, y" in the packet).
struct ToneCurvePoint {
    // Coordinates are plain doubles with no range check here; a default point is (0, 0).
    double x = 0;
    double y = 0;

    // Exact comparison of both coordinates, without a tolerance; a point holding NaN is not even
    // equal to itself.
    bool operator==(const ToneCurvePoint&) const = default;
};

// The develop settings of one image as its XMP packet carries them in the Camera Raw
// namespace, together with the program's own "PB" properties. One field per property; the
// property of each field, its value kind and how it is read and written are listed once, in
// the Camera Raw property table (CameraRawPropertyTable.h). Every optional field starts
// absent: a property the packet does not hold stays absent, so that writing the record back
// never invents a value (an older sidecar without the 2012 names keeps its older ones).
struct CameraRawSettings {
    std::optional<std::string> version;
    // Kept as text. The effective...() helpers below do not consult it: they choose between the
    // generations by presence alone.
    std::optional<std::string> processVersion;
    // A plain bool cannot tell "absent from the packet" from "false", unlike the optional booleans
    // further down.
    bool hasSettings = false;
    // Gates cropSummary(): while this is false there is no summary, even if all four edges are
    // present.
    bool hasCrop = false;
    // From here to blacks2012 the fields come in pairs, the legacy one first. The two are stored
    // independently, so both, one or neither may be present.
    std::optional<double> exposure;
    std::optional<double> exposure2012;
    std::optional<double> contrast;
    std::optional<double> contrast2012;
    std::optional<double> highlights;
    std::optional<double> highlights2012;
    std::optional<double> shadows;
    std::optional<double> shadows2012;
    std::optional<double> whites;
    std::optional<double> whites2012;
    std::optional<double> blacks;
    std::optional<double> blacks2012;
    // Has no 2012 partner and therefore no effective...() helper.
    std::optional<double> brightness;
    std::optional<double> clarity;
    std::optional<double> clarity2012;
    // Dehaze and texture have a single field for both generations, and either one present makes
    // hasToneAdjustments() true.
    std::optional<double> dehaze;
    std::optional<double> texture;
    std::optional<std::int64_t> temperature;
    std::optional<std::int64_t> tint;
    std::optional<std::int64_t> saturation;
    std::optional<std::int64_t> vibrance;
    // This field and the ones down to contrast4 are looked at by neither hasToneAdjustments() nor
    // hasColorAdjustments(); a record holding nothing else reports no adjustments.
    std::optional<std::int64_t> saturationSmart;
    std::optional<std::int64_t> saturationLab;
    std::optional<std::int64_t> density;
    std::optional<std::int64_t> densitySmart;
    std::optional<std::int64_t> contrast2;
    std::optional<std::int64_t> contrast3;
    std::optional<std::int64_t> contrast4;
    // hasColorAdjustments() compares this with "As Shot" exactly, so "as shot" in another letter
    // case would count as an adjustment.
    std::optional<std::string> whiteBalance;
    // The four edges are fractions of the frame, and cropSummary() needs all of them. Left 0.25
    // and right 0.75 give a width of 50%.
    std::optional<double> cropTop;
    std::optional<double> cropLeft;
    std::optional<double> cropBottom;
    std::optional<double> cropRight;
    // Printed as degrees by cropSummary(). Absent and 0 both leave out the rotation suffix.
    std::optional<double> cropAngle;
    // Width, height and units play no part in cropSummary(), which derives the size from the
    // edges.
    std::optional<double> cropWidth;
    std::optional<double> cropHeight;
    std::optional<std::int64_t> cropUnits;
    std::optional<bool> cropConstrainToWarp;
    std::optional<std::string> toneCurveName;
    // An absent curve and a present but empty point list are different states, and operator==
    // tells them apart.
    std::optional<std::vector<ToneCurvePoint>> toneCurve;
    std::optional<std::vector<ToneCurvePoint>> toneCurveRed;
    std::optional<std::vector<ToneCurvePoint>> toneCurveGreen;
    std::optional<std::vector<ToneCurvePoint>> toneCurveBlue;
    // The 2012 curves are separate from the four above. There is no effective...() helper for
    // curves, so a caller has to choose the generation itself.
    std::optional<std::vector<ToneCurvePoint>> toneCurvePV2012;
    std::optional<std::vector<ToneCurvePoint>> toneCurvePV2012Red;
    std::optional<std::vector<ToneCurvePoint>> toneCurvePV2012Green;
    std::optional<std::vector<ToneCurvePoint>> toneCurvePV2012Blue;
    // Hue, saturation and luminance each have the same eight colours in the same order, red to
    // magenta. Every band is its own optional, so a record may hold some bands and lack others.
    std::optional<std::int64_t> hueAdjustmentRed;
    std::optional<std::int64_t> hueAdjustmentOrange;
    std::optional<std::int64_t> hueAdjustmentYellow;
    std::optional<std::int64_t> hueAdjustmentGreen;
    std::optional<std::int64_t> hueAdjustmentAqua;
    std::optional<std::int64_t> hueAdjustmentBlue;
    std::optional<std::int64_t> hueAdjustmentPurple;
    std::optional<std::int64_t> hueAdjustmentMagenta;
    std::optional<std::int64_t> saturationAdjustmentRed;
    std::optional<std::int64_t> saturationAdjustmentOrange;
    std::optional<std::int64_t> saturationAdjustmentYellow;
    std::optional<std::int64_t> saturationAdjustmentGreen;
    std::optional<std::int64_t> saturationAdjustmentAqua;
    std::optional<std::int64_t> saturationAdjustmentBlue;
    std::optional<std::int64_t> saturationAdjustmentPurple;
    std::optional<std::int64_t> saturationAdjustmentMagenta;
    std::optional<std::int64_t> luminanceAdjustmentRed;
    std::optional<std::int64_t> luminanceAdjustmentOrange;
    std::optional<std::int64_t> luminanceAdjustmentYellow;
    std::optional<std::int64_t> luminanceAdjustmentGreen;
    std::optional<std::int64_t> luminanceAdjustmentAqua;
    std::optional<std::int64_t> luminanceAdjustmentBlue;
    std::optional<std::int64_t> luminanceAdjustmentPurple;
    std::optional<std::int64_t> luminanceAdjustmentMagenta;
    std::optional<std::int64_t> splitToningShadowHue;
    std::optional<std::int64_t> splitToningShadowSaturation;
    std::optional<std::int64_t> splitToningHighlightHue;
    std::optional<std::int64_t> splitToningHighlightSaturation;
    std::optional<std::int64_t> splitToningBalance;
    // The grading fields give shadows and highlights a luminance only; hue and saturation for
    // those two ranges exist solely as the split toning fields above. Midtones have hue and
    // saturation but no luminance.
    std::optional<std::int64_t> colorGradeMidtoneHue;
    std::optional<std::int64_t> colorGradeMidtoneSat;
    std::optional<std::int64_t> colorGradeShadowLum;
    std::optional<std::int64_t> colorGradeHighlightLum;
    std::optional<std::int64_t> colorGradeBlending;
    std::optional<std::int64_t> colorGradeGlobalHue;
    std::optional<std::int64_t> colorGradeGlobalSat;
    std::optional<std::int64_t> colorGradeGlobalLum;
    std::optional<std::int64_t> sharpness;
    // A decimal among integer sharpening fields, so a fractional radius such as 1.5 is kept.
    std::optional<double> sharpenRadius;
    std::optional<std::int64_t> sharpenDetail;
    std::optional<std::int64_t> sharpenEdgeMasking;
    std::optional<std::int64_t> luminanceSmoothing;
    std::optional<std::int64_t> luminanceNoiseReductionDetail;
    std::optional<std::int64_t> luminanceNoiseReductionContrast;
    std::optional<std::int64_t> colorNoiseReduction;
    std::optional<std::int64_t> colorNoiseReductionDetail;
    std::optional<std::int64_t> colorNoiseReductionSmoothness;
    std::optional<bool> lensProfileEnable;
    std::optional<std::string> lensProfileFilename;
    std::optional<std::string> lensProfileName;
    std::optional<std::string> lensProfileSetup;
    std::optional<std::int64_t> lensManualDistortionAmount;
    std::optional<std::int64_t> vignetteAmount;
    std::optional<std::int64_t> vignetteMidpoint;
    std::optional<std::int64_t> chromaticAberrationR;
    std::optional<std::int64_t> chromaticAberrationB;
    std::optional<std::int64_t> defringePurpleAmount;
    std::optional<std::int64_t> defringeGreenAmount;
    std::optional<std::int64_t> perspectiveVertical;
    std::optional<std::int64_t> perspectiveHorizontal;
    // The one decimal perspective field; the other numeric ones hold whole numbers.
    std::optional<double> perspectiveRotate;
    std::optional<std::int64_t> perspectiveScale;
    std::optional<std::int64_t> perspectiveAspect;
    std::optional<std::int64_t> perspectiveX;
    std::optional<std::int64_t> perspectiveY;
    std::optional<std::string> perspectiveUpright;
    // Holds a TIFF-style code, not an angle. setRotationRadians() stores 1, 3, 6 or 8, but the
    // field itself accepts any integer, and rotationRadians() reads the others as no rotation.
    std::optional<std::int64_t> orientation;
    std::optional<std::int64_t> grainAmount;
    std::optional<std::int64_t> grainSize;
    std::optional<std::int64_t> grainFrequency;
    std::optional<std::int64_t> postCropVignetteAmount;
    std::optional<std::int64_t> postCropVignetteMidpoint;
    std::optional<std::int64_t> postCropVignetteFeather;
    std::optional<std::int64_t> postCropVignetteRoundness;
    std::optional<std::int64_t> postCropVignetteStyle;
    std::optional<std::int64_t> shadowTint;
    std::optional<std::int64_t> redHue;
    std::optional<std::int64_t> redSaturation;
    std::optional<std::int64_t> greenHue;
    std::optional<std::int64_t> greenSaturation;
    std::optional<std::int64_t> blueHue;
    std::optional<std::int64_t> blueSaturation;
    std::optional<std::string> cameraProfile;
    std::optional<std::string> cameraProfileDigest;
    std::optional<std::string> lookName;
    std::optional<std::int64_t> lookAmount;
    std::optional<std::string> lookUUID;
    // Optional booleans have three states. Testing the optional itself asks whether the property
    // is present, not whether it is true; dereference it to get the value.
    std::optional<bool> convertToGrayscale;
    std::optional<bool> autoBrightness;
    std::optional<bool> autoExposure;
    std::optional<bool> autoShadows;
    std::optional<bool> autoContrast;
    std::optional<bool> autoTone;
    std::optional<std::string> autoToneDigest;
    std::optional<std::string> rawFileName;
    std::optional<bool> preserveHighlights;
    std::optional<bool> preserveColors;
    std::optional<bool> printSimulation;
    std::optional<std::string> lutPath;
    std::optional<std::string> lutName;
    std::optional<std::int64_t> lutDomain;
    std::optional<bool> lutEnabled;
    std::optional<bool> wheelsEnabled;
    std::optional<bool> hslEnabled;
    std::optional<std::string> ofxPlugin;
    std::optional<std::string> ofxParams;
    std::optional<bool> ofxEnabled;
    // Held as one text, not as a ToneCurvePoint list like the curves above, so this record does no
    // checking of its form.
    std::optional<std::string> pbCurve;
    std::optional<double> pbStraighten;
    std::optional<std::string> pbColorWheels;
    std::optional<std::string> pbHSLCurves;
    std::optional<bool> cmykSimulation;
    std::optional<bool> denoise;

    // The 2012 member when present, else the legacy one.
    std::optional<double> effectiveExposure() const { return exposure2012 ? exposure2012 : exposure; }
    std::optional<double> effectiveContrast() const { return contrast2012 ? contrast2012 : contrast; }
    // The value is returned as stored. Nothing is rescaled between the generations, and the result
    // does not show which field it came from.
    std::optional<double> effectiveHighlights() const { return highlights2012 ? highlights2012 : highlights; }
    std::optional<double> effectiveShadows() const { return shadows2012 ? shadows2012 : shadows; }
    std::optional<double> effectiveWhites() const { return whites2012 ? whites2012 : whites; }
    std::optional<double> effectiveBlacks() const { return blacks2012 ? blacks2012 : blacks; }
    std::optional<double> effectiveClarity() const { return clarity2012 ? clarity2012 : clarity; }

    // Any of the sixteen tone fields present (brightness does not count).
    bool hasToneAdjustments() const;
    // Temperature, tint, saturation or vibrance present, or a white balance other than "As Shot".
    bool hasColorAdjustments() const;
    // "80% × 60%", with ", rotated 2.5°" style suffix for a non-zero angle; absent without a
    // complete crop.
    std::optional<std::string> cropSummary() const;
    // The quarter turn of `orientation` as an angle (3 → π, 6 → π/2, 8 → −π/2, else 0).
    float rotationRadians() const;
    // Stores the quarter turn nearest to the angle in `orientation` (1, 6, 3 or 8).
    void setRotationRadians(float radians);

    // Compares field by field, so an absent value differs from a stored 0, and exposure = 1
    // differs from exposure2012 = 1 although effectiveExposure() agrees. A newly added field joins
    // the comparison by itself.
    bool operator==(const CameraRawSettings&) const = default;
};

}  // namespace vt
