// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "PublishServiceTestSupport.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Publish/UI/PublishWindowController.h"
#include "Publish/WebPublishActivity.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QPushButton>

namespace vt {
namespace {

// The window over the real publishing service and the embedded back end: the clipboard, the
// gallery list and the log all get the new gallery.
TEST(PublishWindowService, ASharePublishedThroughTheWindowIsCopiedRecordedAndLogged) {
    // Qt needs its application object before any widget or the clipboard is used, so this comes
    // first.
    test::uiTestApplication();
    test::TempDir server;
    auto backend = cloud::embedded::EmbeddedBackend::open({server.path() / "development", "ana", nullptr},
                                                          {"ana@example.com", "Ana Tester", ""});
    ASSERT_TRUE(backend) << backend.error().text();
    test::PublishHarness harness{std::shared_ptr<cloud::CloudBackend>(*backend)};

    PublishedGalleryStore store{std::nullopt};
    WebPublishActivity activity;
    std::vector<std::string> logLines;
    auto& services = PublishWindowController::services();
    // The reference leads to settings that outlive this test, so they are cleared before use and
    // again at the end. The lambdas set below capture local variables by reference and must not
    // stay behind.
    services = {};
    services.service = [&] { return std::static_pointer_cast<PublishService>(harness.service); };
    services.environment.store = &store;
    services.environment.activity = &activity;
    services.environment.log = [&](const std::string& line) { logLines.push_back(line); };
    services.view.isDevelopmentEnvironment = [] { return true; };
    // A known other text makes sure that finding the link later is the work of this publishing
    // run.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

    PublishWindowController::show(harness.photos(2), PublishDestination::iCloudShare);
    auto* controller = PublishWindowController::current();
    ASSERT_NE(controller, nullptr);
    // Waits only until checking is over, so a failed check ends the wait and the next line reports
    // it.
    test::PublishHarness::pumpUntil([&] { return controller->viewModel().state->kind != PublishViewModel::State::Kind::checking; });
    ASSERT_EQ(controller->viewModel().state->kind, PublishViewModel::State::Kind::ready);

    // Clicking the real button takes the same path as a user, from the view to the service.
    controller->view()->defaultButton()->click();
    test::PublishHarness::pumpUntil([&] { return controller->viewModel().state->kind != PublishViewModel::State::Kind::publishing; });
    const auto entry = controller->viewModel().doneEntry();
    ASSERT_TRUE(entry) << controller->viewModel().state->message;
    EXPECT_FALSE(entry->link.empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), entry->link);
    ASSERT_EQ(store.entries->size(), 1u);
    // The stored entry must equal the one the window shows, not just carry the same link.
    EXPECT_EQ(store.entries->at(0), *entry);
    EXPECT_EQ(logLines, std::vector<std::string>{"🔗 PUBLISH: link on the clipboard — " + entry->link});
    EXPECT_EQ(controller->viewModel().uploadedCount(), 2u);

    controller->close();
    // No event loop runs here, so pending deleteLater calls are carried out by hand while the
    // store, activity and harness still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    services = {};
}

}  // namespace
}  // namespace vt
