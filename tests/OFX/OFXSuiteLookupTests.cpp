// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/ABI/OfxMemory.h"
#include "OFX/ABI/OfxMessage.h"
#include "OFX/ABI/OfxMultiThread.h"
#include "OFX/ABI/OfxParam.h"
#include "OFX/ABI/OfxProperty.h"
#include "OFX/Host/OFXHostRecord.h"
#include "OFX/Suites/OFXMessageSuite.h"
#include "OFX/Suites/OFXPropertySuite.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Asks the shared host record for suites by name and version, as a plug-in would through
// fetchSuite, and checks which requests yield a table. Unknown names, unsupported versions and a
// null name all give null instead of a failure. The second test covers the one suite served in two
// versions, where a single table has to satisfy both layouts.
TEST(OFXSuiteLookupTest, ServesExactlyTheSuitesAndVersionsItImplements) {
    const OfxHost& host = *OFXHostRecord::shared().host();
    struct Case {
        const char* name;
        int version;
        bool served;
    };
    // Names must match exactly: a lower-case spelling and a trailing space are both refused. For
    // the message suite, versions 0 and 3 sit just outside the served range of 1 to 2.
    const Case cases[] = {
        {kOfxPropertySuite, 1, true},    {kOfxPropertySuite, 2, false},   {kOfxParameterSuite, 1, true},
        {kOfxParameterSuite, 2, false},  {kOfxImageEffectSuite, 1, true}, {kOfxImageEffectSuite, 2, false},
        {kOfxMemorySuite, 1, true},      {kOfxMultiThreadSuite, 1, true}, {kOfxMessageSuite, 1, true},
        {kOfxMessageSuite, 2, true},     {kOfxMessageSuite, 3, false},    {kOfxMessageSuite, 0, false},
        {"OfxInteractSuite", 1, false},  {"OfxProgressSuite", 1, false},  {"ofxpropertysuite", 1, false},
        {"OfxPropertySuite ", 1, false}, {"", 1, false},                  {nullptr, 1, false},
    };
    for (const Case& c : cases) {
        // The host properties argument is null here and the host's own handle further down; the
        // property suite is served either way.
        const void* suite = host.fetchSuite(nullptr, c.name, c.version);
        EXPECT_EQ(suite != nullptr, c.served) << (c.name ? c.name : "(null)") << " v" << c.version;
    }
    // The pointer is the address of the shared table itself, not of a copy.
    EXPECT_EQ(host.fetchSuite(host.host, kOfxPropertySuite, 1), &ofxPropertySuite());
}

TEST(OFXSuiteLookupTest, OneMessageTableServesBothVersions) {
    const OfxHost& host = *OFXHostRecord::shared().host();
    const auto* v1 = static_cast<const OfxMessageSuiteV1*>(host.fetchSuite(nullptr, kOfxMessageSuite, 1));
    const auto* v2 = static_cast<const OfxMessageSuiteV2*>(host.fetchSuite(nullptr, kOfxMessageSuite, 2));
    ASSERT_NE(v1, nullptr);
    ASSERT_NE(v2, nullptr);
    // The two struct types differ, so the addresses are compared as untyped pointers.
    EXPECT_EQ(static_cast<const void*>(v1), static_cast<const void*>(v2));
    // Sharing works because the version 2 struct begins with the version 1 member, so `message`
    // lies at the same offset in both.
    EXPECT_EQ(v1->message, v2->message);
    EXPECT_NE(v2->setPersistentMessage, nullptr);
    EXPECT_NE(v2->clearPersistentMessage, nullptr);
}

}  // namespace
}  // namespace vt
