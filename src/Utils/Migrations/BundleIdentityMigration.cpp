// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Migrations/BundleIdentityMigration.h"

#include "Platform/Bundle/Bundle.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Utils/Logging/Log.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vt {

namespace {

// Copies preferences from earlier preference domains into the running program's own defaults,
// once. The overload without arguments fills a context from the running process and passes it to
// the other, which does the work. It goes on only for the expected bundle identifier and while the
// done flag is unset, takes the source domains in order, then sets the flag and logs a summary.
constexpr const char* kBundleIdentityDoneFlag = "VTBundleIdentityMigrationV1Done";
constexpr const char* kBundleIdentifier = "com.int.korvax.mistgarden";
// Earlier builds' domains, in order: a key found in the first wins over the second.
constexpr std::array<const char*, 2> kSourceDomains = {"ostrelapp.plumbrook", "ostrelapp.plumbrook.direct"};

}  // namespace

void migrateBundleIdentityPreferences() {
    BundleIdentityMigrationContext context;
    if (std::string identifier = platform::Bundle::identifier(); !identifier.empty())
        context.bundleIdentifier = std::move(identifier);
    context.standardDefaults = &platform::UserDefaults::standard();
    migrateBundleIdentityPreferences(context);
}

void migrateBundleIdentityPreferences(const BundleIdentityMigrationContext& context) {
    // Under another identifier nothing is copied and the flag stays unset. standardDefaults is
    // dereferenced right after this check, so it must be set whenever the identifier matches.
    if (!context.bundleIdentifier || *context.bundleIdentifier != kBundleIdentifier) return;
    platform::UserDefaults& standard = *context.standardDefaults;
    if (standard.boolValue(kBundleIdentityDoneFlag)) return;

    std::int64_t total = 0;
    std::vector<std::string> migratedDomains;
    for (const char* domain : kSourceDomains) {
        const platform::UserDefaults source(domain, context.preferencesDirectory);
        const ValueMap stored = source.dictionaryRepresentation();
        if (stored.empty()) continue;

        // What the running program already has is never overwritten; that includes what
        // an earlier domain of this loop copied.
        const ValueMap own = standard.dictionaryRepresentation();
        std::int64_t count = 0;
        for (const auto& [key, value] : stored) {
            // The flag is skipped so that a source domain's own copy of it is neither carried over
            // nor counted.
            if (key == kBundleIdentityDoneFlag || own.count(key) != 0 || value.isNull()) continue;
            standard.set(key, value);
            ++count;
        }
        if (count >= 1) {
            total += count;
            migratedDomains.push_back(std::string(domain) + " (" + std::to_string(count) + ")");
        }
    }

    // Set even when nothing was copied, so later launches stop at the check above. Because it
    // comes after the loop, a run interrupted earlier starts again and passes over the keys it
    // already copied.
    standard.set(kBundleIdentityDoneFlag, Value(true));
    standard.synchronize();

    std::string line;
    if (total == 0) {
        line = "⚙️ Bundle id: no preferences to migrate (a new installation or migrated already)";
    } else {
        std::string joined;
        for (const auto& entry : migratedDomains) joined += (joined.empty() ? "" : ", ") + entry;
        line = "⚙️ Bundle id: migrated " + std::to_string(total) + " preferences from " + joined + " → " +
               kBundleIdentifier;
    }
    if (context.log)
        context.log(line);
    else
        VT_LOG(line);
}

}  // namespace vt
