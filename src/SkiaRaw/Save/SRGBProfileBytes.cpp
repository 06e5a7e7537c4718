// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Save/SRGBProfileBytes.h"

#include <lcms2.h>

namespace vt {

// Serialises the built-in sRGB profile of Little CMS on the first call and returns the same string
// afterwards. If that first attempt fails, the string stays empty for the whole run.
const std::string& pbSRGBICCBytes() {
    static const std::string bytes = [] {
        std::string out;
        cmsHPROFILE profile = cmsCreate_sRGBProfile();
        if (!profile) return out;
        cmsUInt32Number size = 0;
        // With a null buffer the call only reports the size needed; the second call fills the
        // string.
        if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
            out.resize(size);
            if (!cmsSaveProfileToMem(profile, out.data(), &size)) out.clear();
        }
        cmsCloseProfile(profile);
        return out;
    }();
    return bytes;
}

}  // namespace vt
