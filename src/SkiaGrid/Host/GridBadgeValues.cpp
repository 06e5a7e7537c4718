// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Host/GridBadgeValues.h"

#include "Metadata/DevelopXMP/DevelopXMPValues.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Types/UniformType.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace vt {

namespace {

// Works out a cell's marks from an image's path and its XMP: the pill colour, the label colour,
// the mask of edited groups and whether the photo is a device preview. The colour lookups expect a
// lower-cased extension without its dot and fall back in steps, from the table to the type's
// preferred spelling to grey. The edits mask gathers one bit per group, and a group counts only
// when it holds a value and is not switched off.
struct ExtensionColour {
    std::string_view extension;
    std::uint32_t colour;
};

constexpr std::uint32_t kGrey = 0xff6b7280;
constexpr std::uint32_t kOrange = 0xfff97316;

// The last row has an empty extension, which colourRow skips, so it never matches. Files without
// an extension get their grey from the fallback in fileTypeBadgeColor.
constexpr std::array<ExtensionColour, 29> kTypeColours = {{
    {"jpg", kGrey},         {"jpeg", kGrey},        {"png", kGrey},         {"tif", kGrey},
    {"tiff", kGrey},        {"heic", 0xff14b8a6},   {"heif", 0xff14b8a6},   {"gif", 0xff22c55e},
    {"webp", 0xffec4899},   {"jxl", 0xff06b6d4},    {"jp2", 0xff06b6d4},    {"bmp", 0xff84cc16},
    {"svg", 0xffef4444},    {"ai", 0xffef4444},     {"eps", 0xffef4444},    {"pdf", 0xffdc2626},
    {"cr2", kOrange},       {"cr3", kOrange},       {"nef", kOrange},       {"arw", kOrange},
    {"raf", kOrange},       {"dng", kOrange},       {"orf", kOrange},       {"rw2", kOrange},
    {"pef", kOrange},       {"srw", kOrange},       {"kdc", kOrange},       {"x3f", kOrange},
    {"", kGrey},
}};

// An empty string counts as no value, so a setting that was written out blank does not mark the
// photo as edited.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }
// A missing flag means enabled: only an explicit false switches a group off.
bool absentOrTrue(const std::optional<bool>& flag) { return !flag || *flag; }

// Changes the bytes A to Z only, so multi-byte UTF-8 text passes through intact and the locale has
// no influence.
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::optional<std::uint32_t> colourRow(std::string_view lowerExtension) {
    for (const auto& row : kTypeColours)
        if (!row.extension.empty() && row.extension == lowerExtension) return row.colour;
    return std::nullopt;
}

}  // namespace

std::uint32_t fileTypeBadgeColor(std::string_view lowerExtension) {
    if (const auto colour = colourRow(lowerExtension)) return *colour;
    // Another spelling of a listed type (".hif", ".svgz", ".jpe") takes the colour of its
    // type's preferred extension.
    if (const auto type = platform::UniformType::fromFilenameExtension(lowerExtension))
        if (const auto colour = colourRow(type->preferredFilenameExtension())) return *colour;
    return kGrey;
}

std::optional<std::uint32_t> labelColorForName(const std::optional<std::string>& label) {
    if (!label) return std::nullopt;
    // The platform's system colours for the five labels.
    const std::string name = asciiLower(*label);
    if (name == "red") return 0xffff3b30;
    if (name == "yellow") return 0xffffcc00;
    if (name == "green") return 0xff34c759;
    if (name == "blue") return 0xff007aff;
    if (name == "purple" || name == "violet") return 0xffaf52de;
    return std::nullopt;
}

bool isHDRExtension(std::string_view lowerExtension) { return lowerExtension == "exr" || lowerExtension == "hdr"; }

bool hasDevelopSettings(const XMPMetadata* xmp) {
    return xmp && xmp->cameraRawSettings && xmp->cameraRawSettings->hasSettings;
}

EditsMask editsMaskFromXMP(const XMPMetadata* xmp) {
    std::uint64_t mask = 0;
    if (!xmp) return {};
    // Tested before the develop settings, so a photo that was only turned still counts as edited:
    // orientation 6 without settings gives mask 32. Orientation 1 is upright and sets nothing.
    if (xmp->tiffOrientation && *xmp->tiffOrientation != 1) mask |= 32;
    if (!hasDevelopSettings(xmp)) return {mask, mask != 0};

    const CameraRawSettings& s = *xmp->cameraRawSettings;
    const auto sliders = developSliderValues(s);
    // The tolerance absorbs rounding left by storing values as text: 0.00005 counts as untouched,
    // -0.5 as moved.
    const bool anySlider = std::any_of(sliders.begin(), sliders.end(), [](double v) { return std::fabs(v) >= 1e-4; });
    if (anySlider || !isDefaultProfileName(s.cameraProfile) || (present(s.pbColorWheels) && absentOrTrue(s.wheelsEnabled)) ||
        (present(s.pbHSLCurves) && absentOrTrue(s.hslEnabled)))
        mask |= 1;
    if (present(s.pbCurve)) mask |= 64;
    if (s.printSimulation.value_or(false)) mask |= 2;
    if (s.cmykSimulation.value_or(false)) mask |= 4;
    if ((present(s.lutPath) || present(s.lutName)) && absentOrTrue(s.lutEnabled)) mask |= 8;
    if (absentOrTrue(s.ofxEnabled) && present(s.ofxPlugin)) mask |= 16;
    // Shares bit 32 with the orientation above, so a turned and cropped photo sets it once. With
    // an enabled LUT as well, the mask is 8 + 32 = 40.
    if ((s.pbStraighten && std::fabs(*s.pbStraighten) >= 0.01) || s.hasCrop) mask |= 32;
    return {mask, mask != 0};
}

const std::vector<std::string>& previewSourceRoots() {
    // Computed once, on first use; a later change of the support folder is not picked up.
    static const std::vector<std::string> roots = [] {
        // The library sync folder lives in the program's Application Support folder.
        const std::filesystem::path base = platform::Paths::appSupportFolder();
        std::vector<std::string> result;
        for (const char* name : {"Shared", "From My Devices"})
            result.push_back(platform::standardizedPath(base / name).string() + "/");
        return result;
    }();
    return roots;
}

bool isPreviewSourcePath(const std::filesystem::path& image) {
    // Both sides are standardized before the text comparison. The roots end in "/", so a photo in
    // a folder named "Shared Work" does not match "Shared".
    const std::string path = platform::standardizedPath(image).string();
    for (const auto& root : previewSourceRoots())
        if (path.compare(0, root.size(), root) == 0) return true;
    return false;
}

}  // namespace vt
