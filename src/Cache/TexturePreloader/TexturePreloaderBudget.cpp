// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/TexturePreloader/TexturePreloaderBudget.h"

#include "Platform/Defaults/ByteBudgetDefault.h"
#include "Platform/System/PhysicalMemory.h"

namespace vt {

// Works out the byte budget of the preloader's tiers, handing a shared helper the user default's
// key and a fallback of 64 MiB (64 << 20 = 67,108,864 bytes) or a quarter of physical memory.
std::int64_t defaultTexturePreloaderBudget() {
    return platform::physicalMemoryShare(0.25, std::int64_t(64) << 20);
}

std::int64_t texturePreloaderBudget(const platform::UserDefaults& defaults,
                                    const std::function<void(std::string)>& log) {
    return platform::byteBudgetDefault(defaults, kTexturePreloaderBudgetKey, defaultTexturePreloaderBudget(), log,
                                       "⚠️ [PRELOADER] ");
}

}  // namespace vt
