// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Migrations/BundleIdentityMigration.h"

#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vt {
namespace {

using platform::UserDefaults;

// Serves both as the domain of the standard defaults and as the identifier for which the migration
// runs.
constexpr const char* kIdentifier = "com.int.korvax.mistgarden";
constexpr const char* kFlag = "VTBundleIdentityMigrationV1Done";

// Each test gets its own preferences folder, in which the old domains and the current one are
// separate stores. prefs must be declared before standard, which is opened inside it.
class BundleIdentityMigrationTests : public ::testing::Test {
protected:
    void store(const char* domain, const ValueMap& values) {
        UserDefaults defaults(domain, prefs.path());
        for (const auto& [key, value] : values) defaults.set(key, value);
        // Written out before the temporary object goes, so that the migration finds the values
        // when it opens the domain itself.
        defaults.synchronize();
    }

    // Passing std::nullopt stands for a program without a bundle identifier. Log lines are
    // collected in logged, which accumulates over several calls unless a test clears it.
    void migrate(std::optional<std::string> identifier = kIdentifier) {
        BundleIdentityMigrationContext context;
        context.bundleIdentifier = std::move(identifier);
        context.standardDefaults = &standard;
        context.preferencesDirectory = prefs.path();
        context.log = [this](const std::string& line) { logged.push_back(line); };
        migrateBundleIdentityPreferences(context);
    }

    test::TempDir prefs;
    UserDefaults standard{kIdentifier, prefs.path()};
    std::vector<std::string> logged;
};

// The first domain gives three keys, as its flag isn't counted. In the second, grid.sort.key has
// already been taken from the first and selectedLogTab already has a current value, so only
// grid.sort.ascending is left: 3 + 1 = 4.
TEST_F(BundleIdentityMigrationTests, CopiesMissingKeysOnceWithTheFirstDomainWinning) {
    const Bytes data{0, 1, 2};
    store("ostrelapp.plumbrook", {{"thumbnailSize", Value(320)},
                                  {"grid.sort.key", Value("first")},
                                  {"frame", Value(data)},
                                  {kFlag, Value(false)}});
    store("ostrelapp.plumbrook.direct", {{"grid.sort.key", Value("second")},
                                         {"grid.sort.ascending", Value(true)},
                                         {"selectedLogTab", Value("old")}});
    standard.set("selectedLogTab", Value("current"));

    migrate();
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "⚙️ Bundle id: migrated 4 preferences from ostrelapp.plumbrook (3), "
                          "ostrelapp.plumbrook.direct (1) → com.int.korvax.mistgarden"}));

    // What was stored reaches the file, with its types.
    const UserDefaults reread(kIdentifier, prefs.path());
    EXPECT_EQ(reread.integer("thumbnailSize"), 320);
    EXPECT_EQ(reread.string("grid.sort.key"), "first");
    EXPECT_EQ(reread.data("frame"), data);
    EXPECT_EQ(reread.optionalBool("grid.sort.ascending"), true);
    EXPECT_EQ(reread.string("selectedLogTab"), "current");
    // The old domain held false under this key, so the true comes from the migration itself and
    // not from copying.
    EXPECT_EQ(reread.optionalBool(kFlag), true);

    // Once only.
    store("ostrelapp.plumbrook", {{"later", Value(1)}});
    // Emptied so that the check below sees just the second run, which must not log anything even
    // though a new key is waiting.
    logged.clear();
    migrate();
    EXPECT_TRUE(logged.empty());
    EXPECT_FALSE(standard.object("later").has_value());
}

TEST_F(BundleIdentityMigrationTests, OtherBuildsLeaveEverythingAlone) {
    // There is something to copy, so an empty result can only be due to the identifier.
    store("ostrelapp.plumbrook", {{"thumbnailSize", Value(320)}});
    for (const std::optional<std::string>& identifier :
         {std::optional<std::string>(), std::optional<std::string>("com.int.korvax.mistgarden.beta"),
          std::optional<std::string>("ostrelapp.plumbrook")}) {
        SCOPED_TRACE(identifier.value_or("(none)"));
        migrate(identifier);
        EXPECT_TRUE(logged.empty());
        // Not even the done flag is written. The loop relies on this too, because its three rounds
        // share the same defaults.
        EXPECT_TRUE(standard.dictionaryRepresentation().empty());
    }
}

TEST_F(BundleIdentityMigrationTests, ReportsOnlyDomainsThatGaveSomething) {
    migrate();
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "⚙️ Bundle id: no preferences to migrate (a new installation or migrated already)"}));
    // The flag is set even when nothing was found, so old preferences that turn up later are not
    // copied.
    EXPECT_EQ(standard.optionalBool(kFlag), true);

    // Without removing the flag the second run would stop at once.
    standard.remove(kFlag);
    logged.clear();
    store("ostrelapp.plumbrook", {{"selectedLogTab", Value("old")}});
    store("ostrelapp.plumbrook.direct", {{"grid.sort.foldersFirst", Value(true)}});
    // The current value blocks the only key of the first domain, which therefore gives 0 and is
    // left out of the message instead of being listed with a zero.
    standard.set("selectedLogTab", Value("current"));
    migrate();
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "⚙️ Bundle id: migrated 1 preferences from ostrelapp.plumbrook.direct (1) → "
                          "com.int.korvax.mistgarden"}));
}

}  // namespace
}  // namespace vt
