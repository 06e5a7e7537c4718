// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Thumbnails/GridTextureBudget.h"

#include "Platform/Defaults/ByteBudgetDefault.h"
#include "Platform/System/PhysicalMemory.h"

namespace vt {

// Works out the byte budget for grid textures from physical memory and 96 << 20, which is
// 100,663,296 bytes, and passes it on as the fallback for the user default.
std::int64_t defaultGridTextureBudget() { return platform::physicalMemoryShare(0.125, std::int64_t(96) << 20); }

std::int64_t gridTextureBudget(const platform::UserDefaults& defaults, const std::function<void(std::string)>& log) {
    return platform::byteBudgetDefault(defaults, kGridTextureBudgetKey, defaultGridTextureBudget(), log,
                                       "⚠️ [PBSkiaGridView] ");
}

}  // namespace vt
