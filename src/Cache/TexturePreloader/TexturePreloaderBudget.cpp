// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/TexturePreloader/TexturePreloaderBudget.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/JSON.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vt {

namespace {

constexpr std::int64_t kOneGiB = std::int64_t(1) << 30;

std::optional<std::int64_t> positiveBytes(const Value& value) {
    if (value.isInteger()) {
        const std::int64_t bytes = *value.asInt();
        if (bytes > 0) return bytes;
        return std::nullopt;
    }
    if (value.isDouble()) {
        const double bytes = std::floor(*value.asDouble());
        // Beyond int64 is no budget anyone means; treated like any other nonsense.
        if (std::isfinite(bytes) && bytes >= 1 && bytes < 9.2e18) return static_cast<std::int64_t>(bytes);
    }
    return std::nullopt;
}

}  // namespace

std::int64_t defaultTexturePreloaderBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kOneGiB;
    return std::min(kOneGiB, std::int64_t(pages) * pageSize / 4);
}

std::int64_t texturePreloaderBudget(const platform::UserDefaults& defaults,
                                    const std::function<void(std::string)>& log) {
    const auto stored = defaults.object(kTexturePreloaderBudgetKey);
    const std::int64_t fallback = defaultTexturePreloaderBudget();
    if (!stored) return fallback;
    if (const auto bytes = positiveBytes(*stored)) return *bytes;
    if (log)
        log("⚠️ [PRELOADER] " + std::string(kTexturePreloaderBudgetKey) + " = " +
            platform::toJSON(*stored, {.pretty = false}) + " is not a positive number of bytes — using " +
            std::to_string(fallback));
    return fallback;
}

}  // namespace vt
