// SPDX-License-Identifier: GPL-3.0-or-later
// A chat model and outbox of their own for the palette's view tests: the outbox has no
// service, so submitted reports wait in a temporary folder.
#pragma once

#include "Feedback/FakePathMonitor.h"
#include "Feedback/FeedbackOutboxStore.h"
#include "Feedback/FeedbackTransport.h"
#include "Feedback/ZUVEFeedbackChatVM.h"
#include "Feedback/ZUVEFeedbackPaletteSettings.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vt::test {

// Builds real feedback objects on top of temporary storage and a fake network monitor, so that
// view tests can send reports without a connection. A report goes from the model to the queue and
// on to the store's folder; work put off to the main queue runs when a test drains it.
inline ZUVEFeedbackAttachment pngAttachment(const std::string& name) {
    ZUVEFeedbackAttachment a;
    a.name = name;
    a.mime = "image/png";
    a.data = Bytes{0x89, 'P', 'N', 'G'};
    return a;
}

class FeedbackPaletteFixture : public ::testing::Test {
protected:
    // Runs before the members of a derived fixture are made, so these may include widgets, which
    // need the application.
    FeedbackPaletteFixture() { uiTestApplication(); }
    // Runs leftover work while the model, queue and store still exist.
    void TearDown() override { platform::MainQueue::drain(); }

    // The order of the members matters: each is built from those above it and destroyed before
    // them.
    ManualClockScope clock;
    TempDir dir;
    platform::UserDefaults defaults{"palette-tests", dir.path() / "config"};
    FeedbackTransport transport{defaults, 2.0};
    std::shared_ptr<FeedbackOutboxStore> store = std::make_shared<FeedbackOutboxStore>(
        [this] { return std::optional<std::filesystem::path>(dir.path() / "support"); });
    std::shared_ptr<ZUVEFeedbackQueue> queue = std::make_shared<ZUVEFeedbackQueue>(
        ZUVEFeedbackQueue::Dependencies{std::make_unique<FakePathMonitor>(), store, &transport});
    ZUVEFeedbackChatVM model{ZUVEFeedbackChatVM::Services{queue.get(), &defaults}};
    ZUVEFeedbackPaletteSettings settings{&defaults};
};

}  // namespace vt::test
