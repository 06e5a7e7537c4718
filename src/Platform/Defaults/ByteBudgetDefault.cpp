// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Defaults/ByteBudgetDefault.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/JSON.h"

#include <cmath>
#include <optional>

namespace vt::platform {

namespace {

// Turns a stored preference into a byte count of at least 1, or gives the caller's fallback. An
// unset key falls back silently, while a stored value that fails the check is also reported
// through the log callback.
std::optional<std::int64_t> positiveBytes(const Value& value) {
    if (value.isInteger()) {
        const std::int64_t bytes = *value.asInt();
        if (bytes > 0) return bytes;
        return std::nullopt;
    }
    if (value.isDouble()) {
        // Rounding down comes before the range test, so 0.5 becomes 0 and is refused, while 1536.9
        // gives 1536.
        const double bytes = std::floor(*value.asDouble());
        // Beyond int64 is no budget anyone means; treated like any other nonsense.
        if (std::isfinite(bytes) && bytes >= 1 && bytes < 9.2e18) return static_cast<std::int64_t>(bytes);
    }
    return std::nullopt;
}

}  // namespace

std::int64_t byteBudgetDefault(const UserDefaults& defaults, const std::string& key, std::int64_t fallback,
                               const std::function<void(std::string)>& log, const std::string& logPrefix) {
    const auto stored = defaults.object(key);
    if (!stored) return fallback;
    if (const auto bytes = positiveBytes(*stored)) return *bytes;
    // The callback is optional: calling an empty std::function would throw.
    if (log)
        log(logPrefix + key + " = " + toJSON(*stored, {.pretty = false}) +
            " is not a positive number of bytes — using " + std::to_string(fallback));
    return fallback;
}

}  // namespace vt::platform
