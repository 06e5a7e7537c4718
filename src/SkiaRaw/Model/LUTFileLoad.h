// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "Develop/Core/CPUTexture.h"

#include <string>

namespace vt {

// One read of a `.cube` file for an edit view: the atlas through the loader's shared cache
// and, when asked, the domain its header declares. Any thread.
struct LUTFileLoad {
    TextureRef image;
    int size = 0;
    int domain = -1;  // declared domain, −1 none (or not asked for)

    bool loaded() const { return image && size >= 2; }
    static LUTFileLoad read(const std::string& file, bool detectDomain);
};

// A LUT whose file was still being read when a develop was captured. The develop reads it
// itself off the main thread (from the cache when the view's own read came first), so a save
// or thumbnail started right after the choice still shows the LUT.
struct PendingLUT {
    std::string file;
    bool detectsDomain = false;  // the header's declaration, when it has one, sets the domain
    int domain = 0;              // the domain otherwise

    // Puts the LUT into `values`; false when the file cannot be read as a LUT.
    bool completeInto(PBAdjustValues& values) const;
};

}  // namespace vt
