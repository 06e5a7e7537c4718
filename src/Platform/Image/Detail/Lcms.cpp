// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Lcms.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <vector>

namespace vt::platform::detail {

namespace {

// Builds, opens and compares ICC profiles with lcms for the colour spaces that pictures can carry.
// Named spaces are made from their primaries, this D65 white point and a curve from signal to
// linear light, while embedded profiles are parsed from their bytes. The functions that create or
// open profiles silence lcms's error log first and return owning pointers, which may be null. The
// PQ formulas at the end also supply the curve of the PQ profile, and the last function serialises
// a space for embedding.
constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};

// Takes ownership of `curve`. The profile keeps copies, so the one curve serves all three channels
// and is freed once.
ProfilePtr rgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    ProfilePtr profile(cmsCreateRGBProfile(&kD65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return profile;
}

cmsToneCurve* sRGBCurve() {
    // For lcms's type 4 these are g, a, b, c and d: (a * x + b)^g from d upwards and c * x below.
    // A signal of 0.5 gives about 0.214.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

cmsToneCurve* rec709Curve() {
    // BT.709 / BT.2020 camera curve, inverted: V = 1.099 L^0.45 - 0.099 above 0.018.
    const cmsFloat64Number params[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// Inverse HLG curve to scene light from 0 to 1: a square up to 0.5, an exponential above. Both
// branches give about 1/12 at 0.5.
double hlgDecode(double signal) {
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    return signal <= 0.5 ? signal * signal / 3.0 : (std::exp((signal - c) / a) + b) / 12.0;
}

// A sampled curve from signal to linear, with SDR reference white at 1 (brighter clips).
cmsToneCurve* tabulatedCurve(double (*toLinear)(double)) {
    constexpr int kEntries = 4096;
    std::vector<cmsFloat32Number> values(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        // Dividing by kEntries - 1 puts the last entry exactly at signal 1.
        const double v = toLinear(double(i) / (kEntries - 1));
        values[i] = cmsFloat32Number(std::clamp(v, 0.0, 1.0));
    }
    return cmsBuildTabulatedToneCurveFloat(nullptr, kEntries, values.data());
}

// PQ is absolute, with 1 standing for 10000 nits, so the light is rescaled to make reference white
// 1.
double pqToRelative(double signal) {
    return pqDecode(signal) * 10000.0 / kReferenceWhiteNits;
}

// HLG is relative and reference white sits at signal 0.75, about 0.265 of the range. A signal of
// 0.5 thus becomes about 0.31, and anything above 0.75 exceeds 1.
double hlgToRelative(double signal) {
    return hlgDecode(signal) / hlgDecode(0.75);
}

constexpr cmsCIExyYTRIPLE kSRGBPrimaries{{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
constexpr cmsCIExyYTRIPLE kP3Primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
constexpr cmsCIExyYTRIPLE kRec2020Primaries{{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};

}  // namespace

// The handler is global to lcms, so it is set just once, even when several threads arrive
// together.
void quietLcms() {
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(nullptr); });
}

ProfilePtr sRGBProfile() {
    quietLcms();
    return ProfilePtr(cmsCreate_sRGBProfile());
}

ProfilePtr linearRec2020Profile() {
    quietLcms();
    return rgbProfile(kRec2020Primaries, cmsBuildGamma(nullptr, 1.0));
}

// Null for empty or unparsable bytes, so callers test the pointer.
ProfilePtr openProfile(const std::string& iccBytes) {
    quietLcms();
    if (iccBytes.empty()) return nullptr;
    return ProfilePtr(cmsOpenProfileFromMem(iccBytes.data(), cmsUInt32Number(iccBytes.size())));
}

// Device RGB is taken as sRGB. The two HDR spaces lose highlights here, because their sampled
// curves clip above reference white.
ProfilePtr profileFor(const ColorSpace& space) {
    quietLcms();
    switch (space.kind()) {
        case ColorSpace::Kind::deviceRGB:
        case ColorSpace::Kind::sRGB:
            return sRGBProfile();
        case ColorSpace::Kind::linearSRGB:
            return rgbProfile(kSRGBPrimaries, cmsBuildGamma(nullptr, 1.0));
        case ColorSpace::Kind::displayP3:
            return rgbProfile(kP3Primaries, sRGBCurve());
        case ColorSpace::Kind::rec2020:
            return rgbProfile(kRec2020Primaries, rec709Curve());
        case ColorSpace::Kind::rec2100PQ:
            return rgbProfile(kRec2020Primaries, tabulatedCurve(&pqToRelative));
        case ColorSpace::Kind::rec2100HLG:
            return rgbProfile(kRec2020Primaries, tabulatedCurve(&hlgToRelative));
        case ColorSpace::Kind::icc: {
            ProfilePtr p = openProfile(space.iccProfile());
            // An embedded profile that lcms cannot open is treated as sRGB.
            return p ? std::move(p) : sRGBProfile();
        }
    }
    return sRGBProfile();
}

// Takes the first candidate that exists and opens; null when none does, and the caller then needs
// another way to convert.
ProfilePtr defaultCMYKProfile() {
    quietLcms();
    static const char* const kCandidates[] = {
        "/usr/share/color/icc/ghostscript/default_cmyk.icc",
        "/usr/share/color/icc/ghostscript/ps_cmyk.icc",
    };
    for (const char* path : kCandidates) {
        // The overload with an error code reports an inaccessible path as false and does not
        // throw.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            if (cmsHPROFILE p = cmsOpenProfileFromFile(path, "r")) return ProfilePtr(p);
        }
    }
    return nullptr;
}

std::string profileDescription(cmsHPROFILE profile) {
    if (!profile) return {};
    // With a null buffer the call returns the size needed, terminator included, so a size of 1 is
    // an empty text.
    const cmsUInt32Number size = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", nullptr, 0);
    if (size <= 1) return {};
    std::string text(size, '\0');
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(), size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Compares primaries and curves by value, so an sRGB profile is recognised whatever its name or
// exact bytes. A profile lacking any of these tags, such as one based on lookup tables alone,
// counts as different.
bool profileIsSRGB(cmsHPROFILE profile) {
    if (!profile || cmsGetColorSpace(profile) != cmsSigRgbData) return false;
    ProfilePtr reference = sRGBProfile();
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int i = 0; i < 3; ++i) {
        // Tags read this way belong to the profile and must not be freed here.
        auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[i]));
        auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(reference.get(), colorants[i]));
        if (!a || !b) return false;
        // The tolerance absorbs rounding in stored colorants.
        if (std::abs(a->X - b->X) > 0.003 || std::abs(a->Y - b->Y) > 0.003 || std::abs(a->Z - b->Z) > 0.003)
            return false;
        auto* ca = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[i]));
        auto* cb = static_cast<const cmsToneCurve*>(cmsReadTag(reference.get(), curves[i]));
        if (!ca || !cb) return false;
        // Curves may be stored as formulas or tables, so they are compared by their results at a
        // few points.
        for (float x : {0.02f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
            if (std::abs(cmsEvalToneCurveFloat(ca, x) - cmsEvalToneCurveFloat(cb, x)) > 0.004f) return false;
        }
    }
    return true;
}

// Light from 0 to 1, where 1 is 10000 nits, to a PQ signal. At 1 the fraction is (c1 + c2) / (1 +
// c3) = 19.6875 / 19.6875, so the signal is 1 as well.
double pqEncode(double y) {
    constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    y = std::clamp(y, 0.0, 1.0);
    const double p = std::pow(y, m1);
    return std::pow((c1 + c2 * p) / (1.0 + c3 * p), m2);
}

double pqDecode(double signal) {
    constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    signal = std::clamp(signal, 0.0, 1.0);
    const double p = std::pow(signal, 1.0 / m2);
    // Near signal 0, p falls below c1, and a negative base would make pow return NaN; the floor
    // gives 0. The divisor stays positive because c2 exceeds c3 and p is at most 1.
    return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

}  // namespace vt::platform::detail

namespace vt::platform::detail {

// Embedded profiles are returned byte for byte. An empty string means that there is nothing to
// embed, either because the space is sRGB or because a profile could not be made or saved.
std::string iccBytesFor(const ColorSpace& space) {
    if (space.kind() == ColorSpace::Kind::icc) return space.iccProfile();
    if (space.isSRGB()) return {};
    ProfilePtr profile = profileFor(space);
    if (!profile) return {};
    const std::string name = space.name();
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", name.c_str());
    // Names the generated profile after the space. The tag is stored as a copy, so the description
    // is freed right after.
    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    cmsUInt32Number size = 0;
    // The first save only measures; the second fills a buffer of that size.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::string bytes(size, '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

}  // namespace vt::platform::detail
