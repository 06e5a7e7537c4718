// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/CloudKit/CloudKitEnvironment.h"

#include "Platform/Security/Entitlements.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

namespace vt {
namespace {

// Checks how the CloudKit environment is chosen, spelled and shown in share links. Two tests
// compare both the environment and the reason that detect returns: one hands it entitlements
// directly, the other points the entitlements reader at a file and calls detect without an
// argument, so that reading the file is covered too. The remaining tests cover the exact raw
// values and the mark that decorateShareURL puts on development links. The file override is static
// state, so the test that sets it clears it again at its end.
constexpr const char* environmentKey = "com.apple.developer.icloud-container-environment";
constexpr const char* getTaskAllowKey = "com.apple.security.get-task-allow";
// The four expected reasons. They tell apart cases that end in the same environment: production
// can be declared, a fallback, or the result of unreadable entitlements.
constexpr const char* declared = "declared in the entitlements file";
constexpr const char* inferred = "inferred from get-task-allow";
// The trailing underscore is needed because unsigned is a C++ keyword.
constexpr const char* unsigned_ = "no entitlement names it (a release build?)";
constexpr const char* noTask = "the entitlements file beside the program cannot be read";

TEST(CloudKitEnvironmentTest, DecisionFollowsTheEntitlements) {
    struct Case {
        const char* name;
        // Without a value the entitlements could not be read, which gives noTask; an empty map was
        // read but names nothing, which gives unsigned_.
        std::optional<ValueMap> entitlements;
        CloudKitEnvironment environment;
        const char* reason;
    };
    // A list naming both environments decides nothing, so get-task-allow settles it: development
    // when true, production when absent.
    const ValueArray both{"development", "production"};
    // The environment key is looked at first, ignoring case. A list counts only if one environment
    // is left after other words and repeats are dropped: "staging", "PRODUCTION" gives production,
    // while a number beside "development" voids the whole list. Otherwise get-task-allow decides,
    // and only a boolean true means development; 1 and "true" do not.
    const std::vector<Case> cases = {
        {"no task reference", std::nullopt, CloudKitEnvironment::production, noTask},
        {"no entitlements", ValueMap{}, CloudKitEnvironment::production, unsigned_},
        {"text, capitals", ValueMap{{environmentKey, "Production"}}, CloudKitEnvironment::production, declared},
        {"text, mixed case", ValueMap{{environmentKey, "dEvElOpMeNt"}}, CloudKitEnvironment::development, declared},
        {"declared wins over get-task-allow",
         ValueMap{{environmentKey, "production"}, {getTaskAllowKey, true}}, CloudKitEnvironment::production, declared},
        {"list, repeated", ValueMap{{environmentKey, ValueArray{"development", "Development"}}},
         CloudKitEnvironment::development, declared},
        {"list, other words ignored", ValueMap{{environmentKey, ValueArray{"staging", "PRODUCTION"}}},
         CloudKitEnvironment::production, declared},
        {"list, both", ValueMap{{environmentKey, both}, {getTaskAllowKey, true}},
         CloudKitEnvironment::development, inferred},
        {"list, both, no get-task-allow", ValueMap{{environmentKey, both}}, CloudKitEnvironment::production, unsigned_},
        {"list, only other words", ValueMap{{environmentKey, ValueArray{"staging"}}, {getTaskAllowKey, true}},
         CloudKitEnvironment::development, inferred},
        {"list, not all texts", ValueMap{{environmentKey, ValueArray{"development", 1}}},
         CloudKitEnvironment::production, unsigned_},
        {"other word", ValueMap{{environmentKey, "staging"}, {getTaskAllowKey, true}},
         CloudKitEnvironment::development, inferred},
        {"other type", ValueMap{{environmentKey, 1}}, CloudKitEnvironment::production, unsigned_},
        {"get-task-allow false", ValueMap{{getTaskAllowKey, false}}, CloudKitEnvironment::production, unsigned_},
        {"get-task-allow 1", ValueMap{{getTaskAllowKey, 1}}, CloudKitEnvironment::production, unsigned_},
        {"get-task-allow text", ValueMap{{getTaskAllowKey, "true"}}, CloudKitEnvironment::production, unsigned_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = CloudKitEnvironment::detect(c.entitlements);
        EXPECT_EQ(result.environment.rawValue(), c.environment.rawValue());
        EXPECT_EQ(result.reason, c.reason);
    }
}

// A missing file counts as empty entitlements and gives unsigned_, whereas a file that is there
// but is not valid JSON gives noTask. Both end in production.
TEST(CloudKitEnvironmentTest, DetectionReadsTheBuildsEntitlementsFile) {
    test::TempDir dir;
    test::writeFile(dir / "development.json", R"({"com.apple.security.get-task-allow": true})");
    test::writeFile(dir / "broken.json", "{not json");
    struct Case {
        const char* file;
        CloudKitEnvironment environment;
        const char* reason;
    };
    for (const Case& c : {Case{"development.json", CloudKitEnvironment::development, inferred},
                          Case{"missing.json", CloudKitEnvironment::production, unsigned_},
                          Case{"broken.json", CloudKitEnvironment::production, noTask}}) {
        SCOPED_TRACE(c.file);
        // Must come before detect, which takes no path and reads whichever file is set at that
        // moment.
        platform::Entitlements::setFileForTesting(dir / c.file);
        const auto result = CloudKitEnvironment::detect();
        EXPECT_TRUE(result.environment == c.environment);
        EXPECT_EQ(result.reason, c.reason);
    }
    // Later tests in the process would otherwise still read from this test's folder. The checks
    // above are EXPECT, not ASSERT, so a failed one still reaches this line.
    platform::Entitlements::setFileForTesting(std::nullopt);
}

// Unlike detect, fromRawValue respects case and trims nothing: "development" is accepted in an
// entitlement but is no raw value.
TEST(CloudKitEnvironmentTest, RawValuesMatchExactly) {
    EXPECT_EQ(CloudKitEnvironment(CloudKitEnvironment::development).rawValue(), "Development");
    EXPECT_EQ(CloudKitEnvironment(CloudKitEnvironment::production).rawValue(), "Production");
    EXPECT_TRUE(CloudKitEnvironment::fromRawValue("Development") == CloudKitEnvironment::development);
    EXPECT_TRUE(CloudKitEnvironment::fromRawValue("Production") == CloudKitEnvironment::production);
    for (const char* text : {"development", "PRODUCTION", "", " Production"})
        EXPECT_FALSE(CloudKitEnvironment::fromRawValue(text).has_value()) << text;
}

TEST(CloudKitEnvironmentTest, ShareLinksAreMarkedOnlyForDevelopment) {
    struct Case {
        const char* link;
        const char* development;
    };
    // A link without a fragment gains "#~development", one with a fragment gets "~development"
    // after it, and one already marked stays as it is.
    const std::vector<Case> cases = {
        {"https://www.icloud.com/share/0abc", "https://www.icloud.com/share/0abc#~development"},
        {"https://www.icloud.com/share/0abc#Folder", "https://www.icloud.com/share/0abc#Folder~development"},
        {"https://www.icloud.com/share/0abc#~development", "https://www.icloud.com/share/0abc#~development"},
        {"https://www.icloud.com/share/0abc#Folder~development", "https://www.icloud.com/share/0abc#Folder~development"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string once = CloudKitEnvironment::decorateShareURL(c.link, CloudKitEnvironment::development);
        EXPECT_EQ(once, c.development);
        // Marking twice must equal marking once, so "#Folder~development" does not grow a second
        // mark.
        EXPECT_EQ(CloudKitEnvironment::decorateShareURL(once, CloudKitEnvironment::development), once);
        // Production returns the link untouched, even one that already carries the development
        // mark.
        EXPECT_EQ(CloudKitEnvironment::decorateShareURL(c.link, CloudKitEnvironment::production), c.link);
    }
}

}  // namespace
}  // namespace vt
