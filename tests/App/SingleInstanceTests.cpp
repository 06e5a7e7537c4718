// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/SingleInstance.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vt {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = qApp ? qobject_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *instance;
}

TEST(SingleInstance, SecondLaunchHandsItsPathsToTheFirst) {
    application();
    test::TempDir dir;
    const QString socket = QString::fromStdString((dir / "vantrel.socket").string());
    SingleInstance first(socket);
    SingleInstance second(socket);
    // Nobody listens yet: the launch keeps its paths.
    EXPECT_FALSE(second.handOver({QStringLiteral("/a")}));
    ASSERT_TRUE(first.listen());

    QStringList received;
    bool got = false;
    QObject::connect(&first, &SingleInstance::pathsReceived, [&](const QStringList& paths) {
        received = paths;
        got = true;
    });
    const QStringList paths = {QStringLiteral("/photos/caf\u00e9 trip"), QStringLiteral("/photos/x.jpg")};
    ASSERT_TRUE(second.handOver(paths));
    // Runs the events the hand-over caused; waits for events, never for a time.
    for (int i = 0; i < 1000 && !got; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(received, paths);
}

TEST(SingleInstance, DefaultSocketLivesInAPrivateFolderOfOurs) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray((dir / "run").c_str()));
    EXPECT_EQ(SingleInstance::defaultSocketPath(), QString::fromStdString((dir / "run" / "vantrel.socket").string()));
    // A runtime folder others may write to is not trusted.
    ::chmod((dir / "run").c_str(), 0777);
    EXPECT_NE(SingleInstance::defaultSocketPath(), QString::fromStdString((dir / "run" / "vantrel.socket").string()));
    qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace vt
