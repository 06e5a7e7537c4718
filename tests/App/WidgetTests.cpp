// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/ExtraWindowClosing.h"
#include "Feedback/UI/CrashReportConsentAlert.h"
#include "Utils/UI/ScrollbarView.h"
#include "Utils/UI/VStackSplitView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = qApp ? qobject_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *instance;
}

TEST(ScrollbarView, ThumbSizeAndDragClamping) {
    app();
    ScrollbarView bar;
    bar.resize(10, 200);
    bar.setViewHeight(200);
    bar.setContentHeight(0);
    EXPECT_EQ(bar.thumbHeight(), 200);
    bar.setContentHeight(100000);
    EXPECT_EQ(bar.thumbHeight(), 30);
    bar.setContentHeight(800);
    EXPECT_EQ(bar.thumbHeight(), 50);

    // Only the user's drag is reported, never an offset set from outside.
    QSignalSpy reported(&bar, &ScrollbarView::scrollOffsetChanged);
    bar.setScrollOffset(300);
    bar.setScrollOffset(0);
    EXPECT_EQ(reported.count(), 0);

    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(5, -40));
    EXPECT_TRUE(bar.isDragging());
    EXPECT_EQ(bar.scrollOffset(), 0);
    QTest::mouseMove(&bar, QPoint(5, 500));
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 500), QPointF(5, 500), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&bar, &move);
    EXPECT_EQ(bar.scrollOffset(), 600);
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported.front().front().toDouble(), 600);
    EXPECT_EQ(bar.thumbOffset(), 150);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(5, 500));
    EXPECT_FALSE(bar.isDragging());

    // Content no taller than the view: thumb at the top, dragging gives 0.
    bar.setContentHeight(150);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(5, 180));
    EXPECT_EQ(bar.scrollOffset(), 0);
    EXPECT_EQ(bar.thumbOffset(), 0);
}

TEST(VStackSplitView, DividerStaysWithinTwentyAndEightyPercent) {
    app();
    VStackSplitView split(new QLabel("top"), new QLabel("bottom"), 0.5);
    split.resize(100, 400);
    split.show();
    QWidget* handle = split.dividerHandle();
    auto press = [&](double y) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 4), handle->mapToGlobal(QPointF(5, y)), Qt::LeftButton,
                      Qt::LeftButton, {});
        QApplication::sendEvent(handle, &e);
    };
    auto move = [&](double y) {
        QMouseEvent e(QEvent::MouseMove, QPointF(5, 4), handle->mapToGlobal(QPointF(5, y)), Qt::NoButton,
                      Qt::LeftButton, {});
        QApplication::sendEvent(handle, &e);
    };
    auto release = [&] {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(5, 4), QPointF(5, 4), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(handle, &e);
    };
    press(0);
    move(9);  // under the minimum distance
    EXPECT_EQ(split.dividerPosition(), 0.5);
    release();
    const QPoint origin = handle->mapToGlobal(QPoint(0, 0));
    press(0);
    move(40);
    EXPECT_DOUBLE_EQ(split.dividerPosition(), 0.6);
    move(10000);
    EXPECT_DOUBLE_EQ(split.dividerPosition(), 0.8);
    move(-10000);
    EXPECT_DOUBLE_EQ(split.dividerPosition(), 0.2);
    release();
    (void)origin;
}

// Opening a location closes the later document window but leaves a floating palette open.
TEST(ExtraWindowClosing, KeepsTheFirstWindowAndToolPanels) {
    app();
    QWidget first, second;
    QWidget palette(nullptr, Qt::Tool);
    for (QWidget* w : {&first, &palette, &second}) w->show();
    EXPECT_EQ(visibleDocumentWindows(), QList<QWidget*>({&first, &second}));
    closeExtraVisibleWindows();
    EXPECT_TRUE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(palette.isVisible());
}

// After a crash, the launch's folder is opened while the crash-report question is up: the
// question stays, and so does the main window once it is answered (closing it would leave
// the alert as the last window, whose answer then ended the program).
TEST(ExtraWindowClosing, AnAlertWaitingForItsAnswerIsNeitherClosedNorCounted) {
    app();
    QMainWindow main;
    main.show();
    std::unique_ptr<QMessageBox> alert(makeCrashReportConsentAlert("NATIVE SIGNAL 11"));
    alert->show();
    EXPECT_EQ(visibleDocumentWindows(), QList<QWidget*>({&main}));
    closeExtraVisibleWindows();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(main.isVisible());
    bool lastWindowClosed = false;
    QObject receiver;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &receiver, [&] { lastWindowClosed = true; });
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == "Don't Send") b->click();
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(lastWindowClosed);
}

}  // namespace
}  // namespace vt
