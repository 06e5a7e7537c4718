// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Suites/OFXMessageSuite.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace vt {
namespace {

// Sends messages through the OFX message suite and searches the shared log file for the lines they
// leave. The file is read whole and may hold other lines, so the tests look for a text inside it
// and do not compare the full contents.
std::string logText() { return test::readFile(FileLogger::shared().logFileURL()); }

TEST(OFXMessageSuiteTest, MessagesGoToTheLogAndAreNeverAnswered) {
    const OfxMessageSuiteV2& suite = ofxMessageSuite();
    // A question returns plain OK, neither yes nor no. The arguments are formatted as in printf,
    // giving "Overwrite grain? (42)".
    EXPECT_EQ(suite.message(nullptr, kOfxMessageQuestion, "id", "Overwrite %s? (%d)", "grain", 42), kOfxStatOK);
    EXPECT_EQ(suite.message(nullptr, nullptr, nullptr, "untyped"), kOfxStatOK);
    // A null format logs an empty text, and a null type, as in the call before, is logged as "?".
    EXPECT_EQ(suite.message(nullptr, kOfxMessageLog, nullptr, nullptr), kOfxStatOK);
    EXPECT_EQ(suite.setPersistentMessage(nullptr, kOfxMessageError, "", "licence missing"), kOfxStatOK);

    const std::string log = logText();
    EXPECT_NE(log.find("] [OFX OfxMessageQuestion] Overwrite grain? (42)\n"), std::string::npos);
    EXPECT_NE(log.find("] [OFX ?] untyped\n"), std::string::npos);
    EXPECT_NE(log.find("] [OFX OfxMessageLog] \n"), std::string::npos);
    EXPECT_NE(log.find("] [OFX OfxMessageError persistent] licence missing\n"), std::string::npos);

    // The address of a local is enough for a handle here, as only null is refused.
    int handle = 0;
    EXPECT_EQ(suite.clearPersistentMessage(&handle), kOfxStatOK);
    EXPECT_EQ(suite.clearPersistentMessage(nullptr), kOfxStatErrBadHandle);
}

TEST(OFXMessageSuiteTest, LongMessagesAreCutAt1023Bytes) {
    // Of these 1100 bytes the first 1023 remain: all 1000 a's and 23 b's. The newline in the
    // search text shows that nothing follows them.
    const std::string text = std::string(1000, 'a') + std::string(100, 'b');
    ofxMessageSuite().message(nullptr, kOfxMessageWarning, nullptr, "%s", text.c_str());
    EXPECT_NE(logText().find("[OFX OfxMessageWarning] " + text.substr(0, 1023) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace vt
