// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vt {

// The namespace URIs the metadata layer knows, compared as exact strings everywhere.
struct XMPNamespace {
    // The trailing slash belongs to the URI; without it the exact comparison fails.
    static constexpr std::string_view crs = "http://ns.adobe.com/camera-raw-settings/1.0/";
    static constexpr std::string_view photoshop = "http://ns.adobe.com/photoshop/1.0/";
    static constexpr std::string_view tiff = "http://ns.adobe.com/tiff/1.0/";
    static constexpr std::string_view exif = "http://ns.adobe.com/exif/1.0/";
    // This URI begins with the whole exif URI, so a prefix test in place of full equality would
    // take aux properties for exif ones.
    static constexpr std::string_view aux = "http://ns.adobe.com/exif/1.0/aux/";
    // The path says "xap", the older spelling fixed by the XMP standard, and must stay so. The
    // rights, mm and t/pg URIs below all begin with this one, another reason to compare whole
    // strings.
    static constexpr std::string_view xmp = "http://ns.adobe.com/xap/1.0/";
    static constexpr std::string_view dc = "http://purl.org/dc/elements/1.1/";
    static constexpr std::string_view xmpRights = "http://ns.adobe.com/xap/1.0/rights/";
    static constexpr std::string_view iptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
    static constexpr std::string_view pdf = "http://ns.adobe.com/pdf/1.3/";
    static constexpr std::string_view xmpMM = "http://ns.adobe.com/xap/1.0/mm/";
    static constexpr std::string_view xmpTPg = "http://ns.adobe.com/xap/1.0/t/pg/";
    // Unlike the other Adobe XMP URIs here, this one has "xmp" rather than "xap" in its path.
    static constexpr std::string_view xmpDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
    // The program's own namespace: the one place this URI is spelt.
    static constexpr std::string_view vt = "http://ns.vantrel.app/xmp/1.0/";

    // The size is written by hand. An extra entry fails to compile, but a missing one leaves an
    // empty string_view at the end, so change the count together with the list. The last entry,
    // vt, is the member above, not the enclosing C++ namespace.
    static constexpr std::array<std::string_view, 14> all = {
        crs, photoshop, tiff, exif, aux, xmp, dc, xmpRights, iptcCore, pdf, xmpMM, xmpTPg, xmpDM, vt};
};

// The program's own property: the photo's asset identifier.
struct VantrelProperty {
    static constexpr std::string_view prefix = "vt";
    static constexpr std::string_view assetID = "AssetID";
    // Spelt out rather than joined from the two constants above, so a change to either must be
    // repeated here.
    static constexpr std::string_view qualifiedAssetID = "vt:AssetID";
};

// The orientation property of the tiff namespace, as a bare local name and with its prefix. As
// above, the qualified text is a separate literal to keep in step.
struct TIFFProperty {
    static constexpr std::string_view orientation = "Orientation";
    static constexpr std::string_view qualifiedOrientation = "tiff:Orientation";
};

// Local names of the Camera Raw settings properties (without prefix).
struct CameraRawProperty {
    // version and state
    static constexpr std::string_view version = "Version";
    // Like the other names here, this is matched as text in packets, so its spelling and capitals
    // are part of the file format and do not follow C++ renames.
    static constexpr std::string_view processVersion = "ProcessVersion";
    // HasSettings and HasCrop fill the two plain bool fields of CameraRawSettings, where a missing
    // property looks the same as false.
    static constexpr std::string_view hasSettings = "HasSettings";
    static constexpr std::string_view hasCrop = "HasCrop";
    // basic tone
    static constexpr std::string_view exposure = "Exposure";
    // A "2012" name is a property of its own, not a newer spelling of the shorter one. A packet
    // may carry both, and CameraRawSettings has a field for each.
    static constexpr std::string_view exposure2012 = "Exposure2012";
    static constexpr std::string_view contrast = "Contrast";
    static constexpr std::string_view contrast2012 = "Contrast2012";
    // Highlights, Whites and Blacks are exceptions in the merge: neither generation of them is
    // deleted from an existing sidecar when the model does not write it.
    static constexpr std::string_view highlights = "Highlights";
    static constexpr std::string_view highlights2012 = "Highlights2012";
    static constexpr std::string_view shadows = "Shadows";
    static constexpr std::string_view shadows2012 = "Shadows2012";
    static constexpr std::string_view whites = "Whites";
    static constexpr std::string_view whites2012 = "Whites2012";
    static constexpr std::string_view blacks = "Blacks";
    static constexpr std::string_view blacks2012 = "Blacks2012";
    static constexpr std::string_view brightness = "Brightness";
    // For Clarity, as for Exposure, Contrast and Shadows, the exception covers the older name
    // only; Clarity2012 is not part of it.
    static constexpr std::string_view clarity = "Clarity";
    static constexpr std::string_view clarity2012 = "Clarity2012";
    static constexpr std::string_view dehaze = "Dehaze";
    static constexpr std::string_view texture = "Texture";
    // colour
    static constexpr std::string_view temperature = "Temperature";
    static constexpr std::string_view tint = "Tint";
    static constexpr std::string_view saturation = "Saturation";
    static constexpr std::string_view vibrance = "Vibrance";
    // The value is text, and "As Shot" is the one that CameraRawSettings::hasColorAdjustments()
    // does not count as an adjustment.
    static constexpr std::string_view whiteBalance = "WhiteBalance";
    // crop
    static constexpr std::string_view cropTop = "CropTop";
    // The edges are useful only as a set: CameraRawSettings::cropSummary() gives nothing if one of
    // the four is missing.
    static constexpr std::string_view cropLeft = "CropLeft";
    static constexpr std::string_view cropBottom = "CropBottom";
    static constexpr std::string_view cropRight = "CropRight";
    static constexpr std::string_view cropAngle = "CropAngle";
    static constexpr std::string_view cropWidth = "CropWidth";
    static constexpr std::string_view cropHeight = "CropHeight";
    static constexpr std::string_view cropUnits = "CropUnits";
    static constexpr std::string_view cropConstrainToWarp = "CropConstrainToWarp";
    // tone curves
    static constexpr std::string_view toneCurveName = "ToneCurveName";
    // Stands for a list of points, whereas ToneCurveName above is a single text; their fields have
    // different value kinds.
    static constexpr std::string_view toneCurve = "ToneCurve";
    static constexpr std::string_view toneCurveRed = "ToneCurveRed";
    static constexpr std::string_view toneCurveGreen = "ToneCurveGreen";
    static constexpr std::string_view toneCurveBlue = "ToneCurveBlue";
    // In the curve names the generation mark is "PV2012" and comes before the channel, as in
    // "ToneCurvePV2012Red". Appending "2012" to the older name, which works for the tone sliders,
    // gives a wrong name here.
    static constexpr std::string_view toneCurvePV2012 = "ToneCurvePV2012";
    static constexpr std::string_view toneCurvePV2012Red = "ToneCurvePV2012Red";
    static constexpr std::string_view toneCurvePV2012Green = "ToneCurvePV2012Green";
    static constexpr std::string_view toneCurvePV2012Blue = "ToneCurvePV2012Blue";
    // detail
    static constexpr std::string_view sharpness = "Sharpness";
    // The prefix changes within this group: "Sharpness" for the amount, but "Sharpen..." for
    // radius, detail and masking.
    static constexpr std::string_view sharpenRadius = "SharpenRadius";
    static constexpr std::string_view sharpenDetail = "SharpenDetail";
    static constexpr std::string_view sharpenEdgeMasking = "SharpenEdgeMasking";
    static constexpr std::string_view luminanceSmoothing = "LuminanceSmoothing";
    // The colour amount is called "ColorNoiseReduction", while its luminance counterpart is
    // "LuminanceSmoothing"; only the detail and contrast names begin with
    // "LuminanceNoiseReduction".
    static constexpr std::string_view colorNoiseReduction = "ColorNoiseReduction";
    static constexpr std::string_view luminanceNoiseReductionDetail = "LuminanceNoiseReductionDetail";
    static constexpr std::string_view luminanceNoiseReductionContrast = "LuminanceNoiseReductionContrast";
    static constexpr std::string_view colorNoiseReductionDetail = "ColorNoiseReductionDetail";
    static constexpr std::string_view colorNoiseReductionSmoothness = "ColorNoiseReductionSmoothness";
    // lens
    static constexpr std::string_view vignetteAmount = "VignetteAmount";
    static constexpr std::string_view vignetteMidpoint = "VignetteMidpoint";
    // The channel is a single letter in these two names, R or B, and there is no name for green.
    static constexpr std::string_view chromaticAberrationR = "ChromaticAberrationR";
    static constexpr std::string_view chromaticAberrationB = "ChromaticAberrationB";
    static constexpr std::string_view lensProfileEnable = "LensProfileEnable";
    static constexpr std::string_view lensProfileFilename = "LensProfileFilename";
    static constexpr std::string_view lensProfileName = "LensProfileName";
    static constexpr std::string_view lensProfileSetup = "LensProfileSetup";
    static constexpr std::string_view lensManualDistortionAmount = "LensManualDistortionAmount";
    // The defringe names cover amounts only.
    static constexpr std::string_view defringePurpleAmount = "DefringePurpleAmount";
    static constexpr std::string_view defringeGreenAmount = "DefringeGreenAmount";
    // perspective
    static constexpr std::string_view perspectiveVertical = "PerspectiveVertical";
    static constexpr std::string_view perspectiveHorizontal = "PerspectiveHorizontal";
    static constexpr std::string_view perspectiveRotate = "PerspectiveRotate";
    static constexpr std::string_view perspectiveScale = "PerspectiveScale";
    static constexpr std::string_view perspectiveAspect = "PerspectiveAspect";
    static constexpr std::string_view perspectiveX = "PerspectiveX";
    static constexpr std::string_view perspectiveY = "PerspectiveY";
    static constexpr std::string_view perspectiveUpright = "PerspectiveUpright";
    // grain
    static constexpr std::string_view grainAmount = "GrainAmount";
    static constexpr std::string_view grainSize = "GrainSize";
    static constexpr std::string_view grainFrequency = "GrainFrequency";
    // vignette after crop
    static constexpr std::string_view postCropVignetteAmount = "PostCropVignetteAmount";
    static constexpr std::string_view postCropVignetteMidpoint = "PostCropVignetteMidpoint";
    static constexpr std::string_view postCropVignetteFeather = "PostCropVignetteFeather";
    static constexpr std::string_view postCropVignetteRoundness = "PostCropVignetteRoundness";
    static constexpr std::string_view postCropVignetteStyle = "PostCropVignetteStyle";
    // hue, saturation and luminance per colour
    static constexpr std::string_view hueAdjustmentRed = "HueAdjustmentRed";
    // The three families share eight colour suffixes in one order, so a name is the family plus
    // the colour: "HueAdjustment" and "Orange" here, "LuminanceAdjustment" and "Orange" further
    // down.
    static constexpr std::string_view hueAdjustmentOrange = "HueAdjustmentOrange";
    static constexpr std::string_view hueAdjustmentYellow = "HueAdjustmentYellow";
    static constexpr std::string_view hueAdjustmentGreen = "HueAdjustmentGreen";
    static constexpr std::string_view hueAdjustmentAqua = "HueAdjustmentAqua";
    static constexpr std::string_view hueAdjustmentBlue = "HueAdjustmentBlue";
    static constexpr std::string_view hueAdjustmentPurple = "HueAdjustmentPurple";
    static constexpr std::string_view hueAdjustmentMagenta = "HueAdjustmentMagenta";
    static constexpr std::string_view saturationAdjustmentRed = "SaturationAdjustmentRed";
    static constexpr std::string_view saturationAdjustmentOrange = "SaturationAdjustmentOrange";
    static constexpr std::string_view saturationAdjustmentYellow = "SaturationAdjustmentYellow";
    static constexpr std::string_view saturationAdjustmentGreen = "SaturationAdjustmentGreen";
    static constexpr std::string_view saturationAdjustmentAqua = "SaturationAdjustmentAqua";
    static constexpr std::string_view saturationAdjustmentBlue = "SaturationAdjustmentBlue";
    static constexpr std::string_view saturationAdjustmentPurple = "SaturationAdjustmentPurple";
    static constexpr std::string_view saturationAdjustmentMagenta = "SaturationAdjustmentMagenta";
    static constexpr std::string_view luminanceAdjustmentRed = "LuminanceAdjustmentRed";
    static constexpr std::string_view luminanceAdjustmentOrange = "LuminanceAdjustmentOrange";
    static constexpr std::string_view luminanceAdjustmentYellow = "LuminanceAdjustmentYellow";
    static constexpr std::string_view luminanceAdjustmentGreen = "LuminanceAdjustmentGreen";
    static constexpr std::string_view luminanceAdjustmentAqua = "LuminanceAdjustmentAqua";
    static constexpr std::string_view luminanceAdjustmentBlue = "LuminanceAdjustmentBlue";
    static constexpr std::string_view luminanceAdjustmentPurple = "LuminanceAdjustmentPurple";
    static constexpr std::string_view luminanceAdjustmentMagenta = "LuminanceAdjustmentMagenta";
    // split toning
    static constexpr std::string_view splitToningShadowHue = "SplitToningShadowHue";
    // "Saturation" is written in full in the split toning names, while the grading names below
    // shorten it to "Sat".
    static constexpr std::string_view splitToningShadowSaturation = "SplitToningShadowSaturation";
    static constexpr std::string_view splitToningHighlightHue = "SplitToningHighlightHue";
    static constexpr std::string_view splitToningHighlightSaturation = "SplitToningHighlightSaturation";
    static constexpr std::string_view splitToningBalance = "SplitToningBalance";
    // colour grading
    static constexpr std::string_view colorGradeMidtoneHue = "ColorGradeMidtoneHue";
    static constexpr std::string_view colorGradeMidtoneSat = "ColorGradeMidtoneSat";
    // Shadows and highlights appear in this group with luminance only; their hue and saturation
    // are the SplitToning names above.
    static constexpr std::string_view colorGradeShadowLum = "ColorGradeShadowLum";
    static constexpr std::string_view colorGradeHighlightLum = "ColorGradeHighlightLum";
    static constexpr std::string_view colorGradeBlending = "ColorGradeBlending";
    static constexpr std::string_view colorGradeGlobalHue = "ColorGradeGlobalHue";
    static constexpr std::string_view colorGradeGlobalSat = "ColorGradeGlobalSat";
    static constexpr std::string_view colorGradeGlobalLum = "ColorGradeGlobalLum";
    // calibration
    static constexpr std::string_view shadowTint = "ShadowTint";
    // The calibration names carry no common prefix. "RedHue" is not "HueAdjustmentRed", and the
    // two fill different fields.
    static constexpr std::string_view redHue = "RedHue";
    static constexpr std::string_view redSaturation = "RedSaturation";
    static constexpr std::string_view greenHue = "GreenHue";
    static constexpr std::string_view greenSaturation = "GreenSaturation";
    static constexpr std::string_view blueHue = "BlueHue";
    static constexpr std::string_view blueSaturation = "BlueSaturation";
    // profile and look
    static constexpr std::string_view cameraProfile = "CameraProfile";
    // The digest is a separate text property; nothing in this list ties it to CameraProfile, so
    // the two can be present independently.
    static constexpr std::string_view cameraProfileDigest = "CameraProfileDigest";
    static constexpr std::string_view lookName = "LookName";
    static constexpr std::string_view lookAmount = "LookAmount";
    static constexpr std::string_view lookUUID = "LookUUID";
    // automatic settings
    static constexpr std::string_view autoTone = "AutoTone";
    // Text, although its neighbours in this group are switches held as optional booleans.
    static constexpr std::string_view autoToneDigest = "AutoToneDigest";
    static constexpr std::string_view autoBrightness = "AutoBrightness";
    static constexpr std::string_view autoExposure = "AutoExposure";
    static constexpr std::string_view autoShadows = "AutoShadows";
    static constexpr std::string_view autoContrast = "AutoContrast";
    // other
    static constexpr std::string_view rawFileName = "RawFileName";
    static constexpr std::string_view convertToGrayscale = "ConvertToGrayscale";
    // The same local name as TIFFProperty::orientation. Only the namespace tells the two apart, so
    // a lookup by local name alone would mix them up.
    static constexpr std::string_view orientation = "Orientation";
    // The only "PB" name in this list, although CameraRawSettings has further fields for such
    // properties. Its second accepted spelling lowers both letters, "pbPreserveHighlights", where
    // other names lower just the first.
    static constexpr std::string_view pbPreserveHighlights = "PBPreserveHighlights";

    // The 140 matches the number of names declared above. A new name needs the count raised here
    // and an entry in the definition; a short list would end in empty strings. Being declared
    // without a value, the array cannot be used in constant expressions from this header alone.
    static const std::array<std::string_view, 140> all;
};

// Prefix-qualified property names: the prefix, a colon and the name, joined as they are.
struct XMPPath {
    // Expects a bare local name: crs("Exposure2012") gives "crs:Exposure2012", and a name that
    // already has a prefix would get a second one. The result owns its text, so it may outlive the
    // argument.
    static std::string crs(std::string_view name);
    static std::string photoshop(std::string_view name);
    static std::string dc(std::string_view name);
    static std::string xmp(std::string_view name);
    // The customary prefix of this namespace is "Iptc4xmpCore", so do not infer the resulting text
    // from the function's name.
    static std::string iptc(std::string_view name);
};

}  // namespace vt
