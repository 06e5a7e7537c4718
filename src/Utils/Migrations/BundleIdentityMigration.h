// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vt {

namespace platform {
class UserDefaults;
}

// What the preference migration reads and writes; the plain call uses the running program's.
struct BundleIdentityMigrationContext {
    std::optional<std::string> bundleIdentifier;
    platform::UserDefaults* standardDefaults = nullptr;
    // Where the earlier builds' preference domains are read (the preferences folder).
    std::filesystem::path preferencesDirectory;
    // The direct log call when empty.
    std::function<void(const std::string&)> log;
};

// Copies once, into the running program's preferences, what earlier builds stored under
// the domains "ostrelapp.plumbrook" and "ostrelapp.plumbrook.direct". Main thread, at start-up.
void migrateBundleIdentityPreferences();
void migrateBundleIdentityPreferences(const BundleIdentityMigrationContext& context);

}  // namespace vt
