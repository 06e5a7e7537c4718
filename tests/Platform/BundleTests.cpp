// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Bundle/Bundle.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::platform;

// Checks the info dictionary against the other Bundle accessors and the live process.
TEST(BundleTests, DescribesTheRunningProgram) {
    const Value info(Bundle::infoDictionary());
    EXPECT_EQ(info["CFBundleIdentifier"], Value(Bundle::identifier()));
    EXPECT_EQ(info["CFBundleName"], Value("Vantrel"));
    const std::string* version = info["CFBundleShortVersionString"].asString();
    ASSERT_NE(version, nullptr);
    EXPECT_FALSE(version->empty());
    EXPECT_TRUE(info["CFBundleVersion"].isString());

    // /proc/self/exe links to the running binary; resolving it makes the expected folder follow
    // the test program wherever it is built.
    EXPECT_EQ(Bundle::executableDirectory(), std::filesystem::canonical("/proc/self/exe").parent_path());
    EXPECT_NE(Bundle::operatingSystemVersion().find("Linux "), std::string::npos);
}
