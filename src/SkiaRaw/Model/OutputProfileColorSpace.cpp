// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/OutputProfileColorSpace.h"

#include <lcms2.h>

namespace vt {

namespace {

// No transform cache: one transform then serves several threads at once.
constexpr cmsUInt32Number kFlags = cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA;

// lcms2 is asked twice: first without a buffer, for the byte count including the closing NUL, then
// to fill the text. A count of 0 or 1 therefore means there is no description, and the result is
// empty.
std::string descriptionOf(cmsHPROFILE profile) {
    const cmsUInt32Number n = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", nullptr, 0);
    if (n <= 1) return {};
    std::string text(n, '\0');
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(), n);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

std::shared_ptr<const OutputProfileColorSpace> OutputProfileColorSpace::fromICC(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < kMinimumICCSize) return nullptr;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile) return nullptr;
    std::shared_ptr<OutputProfileColorSpace> cs(new OutputProfileColorSpace());
    // The object takes the profile before the remaining checks, so its destructor closes it on
    // every early return below.
    cs->profile_ = profile;
    if (cmsGetColorSpace(profile) != cmsSigRgbData) return nullptr;
    cs->tableBased_ = !cmsIsMatrixShaper(profile);
    cs->description_ = descriptionOf(profile);

    // The profile is the source of the transform, so the intent is tested in the input direction.
    // Without perceptual support the relative colorimetric intent is used.
    const cmsUInt32Number intent = cmsIsIntentSupported(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)
                                       ? INTENT_PERCEPTUAL
                                       : INTENT_RELATIVE_COLORIMETRIC;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (!srgb) return nullptr;
    cs->transform8_ = cmsCreateTransform(profile, TYPE_RGBA_8, srgb, TYPE_RGBA_8, intent, kFlags);
    cs->transformF_ = cmsCreateTransform(profile, TYPE_RGBA_FLT, srgb, TYPE_RGBA_FLT, intent, kFlags);
    // The transforms no longer need the sRGB profile once they are made. Closing it before the
    // check below releases it on failure too.
    cmsCloseProfile(srgb);
    if (!cs->transform8_ || !cs->transformF_) return nullptr;
    return cs;
}

// Also runs for a half-built object that fromICC() gives up on, so each handle may still be null.
OutputProfileColorSpace::~OutputProfileColorSpace() {
    if (transform8_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform8_));
    if (transformF_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transformF_));
    if (profile_) cmsCloseProfile(static_cast<cmsHPROFILE>(profile_));
}

// Neither overload tests its transform: the constructor is private, and fromICC() hands out an
// object only when both transforms exist. Null buffers or a zero count leave the output untouched.
void OutputProfileColorSpace::toSRGB(const std::uint8_t* rgba, std::uint8_t* out, std::size_t pixelCount) const {
    if (!rgba || !out || pixelCount == 0) return;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform8_), rgba, out, static_cast<cmsUInt32Number>(pixelCount));
}

void OutputProfileColorSpace::toSRGB(const float* rgba, float* out, std::size_t pixelCount) const {
    if (!rgba || !out || pixelCount == 0) return;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transformF_), rgba, out, static_cast<cmsUInt32Number>(pixelCount));
}

}  // namespace vt
