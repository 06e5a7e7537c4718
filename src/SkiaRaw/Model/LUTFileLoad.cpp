// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/LUTFileLoad.h"

#include "Develop/LUT/CubeLUTCache.h"
#include "Develop/LUT/CubeLUTDomain.h"

namespace vt {

// Loads a cube LUT and, if that succeeded and detection was requested, its domain; completeInto
// copies the results into the adjust values only after a successful load, so a failure leaves them
// untouched.
LUTFileLoad LUTFileLoad::read(const std::string& file, bool detectDomain) {
    LUTFileLoad load;
    load.image = PBLoadCubeLUT(file, &load.size);
    if (load.loaded() && detectDomain) load.domain = pbDetectCubeLUTDomain(file);
    return load;
}

bool PendingLUT::completeInto(PBAdjustValues& values) const {
    const LUTFileLoad load = LUTFileLoad::read(file, detectsDomain);
    if (!load.loaded()) return false;
    values.lutImage = load.image;
    values.lutSize = load.size;
    // A negative domain from the load falls back to the pending one.
    values.lutDomain = load.domain >= 0 ? load.domain : domain;
    return true;
}

}  // namespace vt
