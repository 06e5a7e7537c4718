// SPDX-License-Identifier: GPL-3.0-or-later
// The real application object started on a folder, as `vantrel <folder>` starts it (its own
// process: the other launch cases share a start without one).
#include "App/UI/PlumbrookApp.h"
#include "Browser/Model/FolderManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/ImageTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// The folder given is the first one opened and scanned: the home folder, which a start
// without one reopens, is not opened ahead of it (nor after it).
TEST(LaunchWithFolder, TheGivenFolderIsTheFirstOpened) {
    test::TempDir dir;
    const fs::path shoot = dir / "Shoot";
    fs::create_directories(shoot);
    ASSERT_TRUE(platform::ImageDestination::write(test::makeTestPicture(32, 24), shoot / "a.jpg",
                                                  platform::ImageFormat::jpeg).ok());
    const fs::path home = std::getenv("HOME");
    ASSERT_TRUE(fs::is_directory(home));

    FolderManager& folders = FolderManager::shared();
    std::vector<fs::path> opened;
    const auto subscription = folders.currentDirectory().subscribe([&](const std::optional<fs::path>& folder) {
        if (folder) opened.push_back(*folder);
    });
    QApplication& application = test::uiTestApplication();
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    auto* app = new PlumbrookApp(application, {QString::fromStdString(shoot.string())});  // never torn down
    app->launch();

    // Until the given folder is listed: the window's reopening of the last folder, queued
    // when it was shown, has run by then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           !(folders.currentDirectory().get() == shoot && !folders.allImages().get().empty())) {
        platform::MainQueue::drain();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(folders.allImages().get().empty()) << "the given folder was never listed";
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.front(), shoot);
    for (const fs::path& folder : opened) EXPECT_NE(folder, home) << "the home folder was opened";
}

}  // namespace
}  // namespace vt
