// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackMimeData.h"
#include "Feedback/UI/ZUVEFeedbackChatButton.h"
#include "Feedback/UI/ZUVEFeedbackPaletteController.h"
#include "Feedback/UI/ZUVEFeedbackPalettePanel.h"
#include "FeedbackPaletteTestSupport.h"
#include "support/GlobalThreadPoolHold.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

using namespace vt;
using namespace vt::platform;

namespace {

class FeedbackChatButton : public test::FeedbackPaletteFixture {
protected:
    void SetUp() override {
        host.resize(1000, 800);
        host.show();  // a hidden widget gets its resize events only when shown
    }

    ZUVEFeedbackChatButton::Services services() {
        ZUVEFeedbackChatButton::Services s;
        s.defaults = &defaults;
        s.toggle = [this] { ++toggles; };
        s.show = [this] { palette->show(); };
        s.acceptDrop = [this](const QMimeData& data) { return acceptFeedbackDrop(data, model); };
        return s;
    }
    // Press at the circle's centre, move by each step (points from the press), release at
    // the last one.
    void drag(ZUVEFeedbackChatButton& button, std::vector<QPointF> steps) {
        const QPointF local(36, 36);
        const QPointF start = button.mapToGlobal(local);
        auto send = [&](QEvent::Type type, QPointF delta, Qt::MouseButtons buttons) {
            QMouseEvent event(type, local + delta, start + delta, Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(&button, &event);
        };
        send(QEvent::MouseButtonPress, {}, Qt::LeftButton);
        EXPECT_TRUE(button.pressed());
        EXPECT_DOUBLE_EQ(button.scale(), 0.94);
        for (const QPointF& step : steps) send(QEvent::MouseMove, step, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, steps.empty() ? QPointF() : steps.back(), Qt::NoButton);
        EXPECT_FALSE(button.pressed());
    }
    bool drop(ZUVEFeedbackChatButton& button, QMimeData* data) {
        std::unique_ptr<QMimeData> owned(data);
        // Qt delivers a drop only to the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(36, 36), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &enter);
        EXPECT_TRUE(button.dropTargeted());
        QDropEvent event(QPointF(36, 36), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &event);
        return event.isAccepted();
    }
    std::unique_ptr<ZUVEFeedbackPaletteController> makePalette() {
        ZUVEFeedbackPaletteController::Services s;
        s.defaults = &defaults;
        s.makeContent = [] { return new QLabel(QStringLiteral("palette")); };
        s.referenceFrame = [] { return QRect(0, 0, 1200, 800); };
        s.visibleArea = [](const QRect&) { return std::optional<QRect>(QRect(0, 0, 1600, 1000)); };
        return std::make_unique<ZUVEFeedbackPaletteController>(std::move(s));
    }

    QWidget host;
    int toggles = 0;
    std::unique_ptr<ZUVEFeedbackPaletteController> palette = makePalette();
};

}  // namespace

TEST_F(FeedbackChatButton, AMovableButtonRestsBottomRightAndKeepsItsStoredOffsetInside) {
    {
        ZUVEFeedbackChatButton button(true, &host, services());
        EXPECT_EQ(button.geometry(), QRect(1000 - 72, 800 - 72, 72, 72));  // circle 14 in from both edges
        EXPECT_EQ(button.toolTip(), "Send Feedback (drag to move)");
    }
    defaults.set(feedbackChatButtonOffsetKey, std::string("{-5000, -5000}"));
    ZUVEFeedbackChatButton button(true, &host, services());
    EXPECT_EQ(button.displayedOffset(), (Size{-928, -728}));
    EXPECT_EQ(button.pos(), QPoint(0, 0));
    EXPECT_EQ(defaults.string(feedbackChatButtonOffsetKey), "{-5000, -5000}");  // until a move ends

    host.resize(60, 800);  // narrower than the button: no horizontal offset
    EXPECT_EQ(button.displayedOffset(), (Size{0, -728}));
    EXPECT_EQ(button.pos(), QPoint(60 - 72, 0));

    ZUVEFeedbackChatButton fixed(&host, services());
    EXPECT_EQ(fixed.displayedOffset(), (Size{0, 0}));
    EXPECT_EQ(fixed.toolTip(), "Send Feedback");
}

TEST_F(FeedbackChatButton, JitterClicksAndALongerPressMoves) {
    ZUVEFeedbackChatButton fixed(&host, services());
    drag(fixed, {{2, 1}, {4, -4}});
    EXPECT_EQ(toggles, 1);
    drag(fixed, {{5, 0}});  // too far for a click, and a fixed button does not move
    EXPECT_EQ(toggles, 1);

    ZUVEFeedbackChatButton movable(true, &host, services());
    drag(movable, {{3, -3}});
    EXPECT_EQ(toggles, 2);
    drag(movable, {{4, 0}});  // more than 3: a move, never a click
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(defaults.string(feedbackChatButtonOffsetKey), "{0, 0}");  // clamped at the corner

    drag(movable, {{-50, -10}, {-3000, -30}});  // past the left edge
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(movable.offset(), (Size{-928, -30}));
    EXPECT_EQ(defaults.string(feedbackChatButtonOffsetKey), "{-928, -30}");
    EXPECT_EQ(movable.pos(), QPoint(0, 800 - 72 - 30));
}

TEST_F(FeedbackChatButton, IsOneAccessibleButtonWhosePressToggles) {
    ZUVEFeedbackChatButton button(&host, services());
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), "Send Feedback");
    EXPECT_EQ(element->childCount(), 0);
    ASSERT_NE(element->actionInterface(), nullptr);
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(toggles, 1);
}

TEST_F(FeedbackChatButton, ARefusedDropLeavesThePaletteAndAnAcceptedOneShowsIt) {
    ZUVEFeedbackChatButton button(&host, services());
    auto* unreadable = new QMimeData;  // an image the model cannot take
    unreadable->setImageData(QImage());
    EXPECT_FALSE(drop(button, unreadable));
    EXPECT_FALSE(button.dropTargeted());
    EXPECT_EQ(palette->panel(), nullptr);

    test::writeFile(dir / "shot.png", "not really a png");
    for (int i = 0; i < 2; ++i) {  // a second drop leaves it shown: no toggle
        auto* file = new QMimeData;
        file->setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "shot.png").string()))});
        EXPECT_TRUE(drop(button, file));
        ASSERT_NE(palette->panel(), nullptr);
        EXPECT_TRUE(palette->panel()->isVisible());
    }
    EXPECT_EQ(toggles, 0);
    EXPECT_TRUE(defaults.boolValue(feedbackPaletteVisibleKey));
}

// The button floats over the grid and repaints with each of its frames: its circles are drawn
// on the window's thread (support/GlobalThreadPoolHold.h), and still drawn.
TEST_F(FeedbackChatButton, PaintsWithoutQtsThreadPool) {
    ZUVEFeedbackChatButton button(&host, services());
    const QRgb background = 0xFF000000;
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    vt::test::GlobalThreadPoolHold hold;
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(hold.releaseUnneeded());
    // The blue disc, left of the symbol in the middle.
    EXPECT_NE(image.pixel(ZUVEFeedbackChatButton::margin + 6, ZUVEFeedbackChatButton::side / 2), background);
}

// The button keeps its picture from paint to paint: a change of look (hover, press) must
// draw it again, and going back must show the first look again.
TEST_F(FeedbackChatButton, RepaintsWhenItsLookChanges) {
    ZUVEFeedbackChatButton button(&host, services());
    auto shot = [&] {
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(0xFF000000);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    auto move = [&](QPointF local) {
        QMouseEvent event(QEvent::MouseMove, local, button.mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &event);
    };
    const QImage plain = shot();
    EXPECT_EQ(shot(), plain);
    move(QPointF(36, 36));
    ASSERT_TRUE(button.hovering());
    const QImage hovered = shot();
    // Lighter inside the disc, left of the symbol.
    const QPoint disc(ZUVEFeedbackChatButton::margin + 6, ZUVEFeedbackChatButton::side / 2);
    EXPECT_GT(qBlue(hovered.pixel(disc)) + qRed(hovered.pixel(disc)), qBlue(plain.pixel(disc)) + qRed(plain.pixel(disc)));
    move(QPointF(2, 2));
    ASSERT_FALSE(button.hovering());
    EXPECT_EQ(shot(), plain);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(36, 36), button.mapToGlobal(QPointF(36, 36)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &press);
    ASSERT_TRUE(button.pressed());
    // Pressed, the disc shrinks.
    EXPECT_NE(shot(), plain);
}
