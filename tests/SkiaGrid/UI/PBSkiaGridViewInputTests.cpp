// SPDX-License-Identifier: GPL-3.0-or-later
#include "../GridTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "SkiaGrid/Input/GridKeyCode.h"
#include "SkiaGrid/UI/GridKeyMapping.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <span>

namespace vt {
namespace {

// An offscreen grid of 200-point cells, four columns, cell i centred at
// (112 + 212 × column, 112 + 212 × row).
class PBSkiaGridViewInputTest : public ::testing::Test {
protected:
    // Builds a shown view of 1000 × 400 points with ten items, which fill two rows of four and
    // leave two in the third. The recorded calls are cleared last, so a test that compares the
    // delegate's whole call list sees only its own input.
    void SetUp() override {
        test::uiTestApplication();
        GridThumbnails::Options options;
        options.budgetBytes = std::int64_t(1) << 30;
        view = std::make_unique<PBSkiaGridView>(nullptr, options);
        view->setDelegate(delegate);
        view->show();
        view->resize(1000, 400);
        QCoreApplication::processEvents();
        items = test::gridItems(10);
        core().setItems(items);
        core().setThumbnailSize(200);
        clock.advance(1.1);
        delegate->calls.clear();
    }

    GridViewCore& core() { return view->core(); }

    // Takes the position from the core's own layout instead of repeating the formula, and cuts it
    // to whole points. Item 5 is in column 1 and row 1, which gives (324, 324).
    QPoint centerOf(std::size_t index) {
        const GridPoint c = core().cellRectForIndex(index).center();
        return QPoint(int(c.x), int(c.y));
    }

    // Delivers one event straight to the view, and it is handled before this returns. The caller
    // must keep button and buttons consistent: a press names the button in both, a drag move has
    // no button but the left one held, and a release names the button with none held.
    void sendMouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, buttons, modifiers);
        QApplication::sendEvent(view.get(), &event);
    }

    // An empty selection reads as "none", so a failed comparison prints a plain word instead of an
    // empty optional.
    std::string primary() { return core().selectedItemID().value_or("none"); }

    // A key as Qt delivers it, and the grid's key code (and, where given, modifiers) for it.
    struct KeyCase {
        const char* what;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        // The X key code of the physical key. Zero means the platform gave none, and then only the
        // Qt key can tell which key it was.
        quint32 scanCode;
        // UTF-8, and empty where the key types no text, as with most Ctrl combinations.
        const char* text;
        int expected;
        // Left out, the modifiers are not compared. That differs from 0, which demands that the
        // delegate sees none.
        std::optional<std::uint64_t> gridModifiers = std::nullopt;
    };
    // Sends each key press to the view and compares what the delegate received, so the whole path
    // is tested and not the mapping alone. A key without a grid code must arrive as well, with
    // code -1. The ASSERT returns from this helper only: the first case that reaches no delegate
    // ends the table.
    void expectKeyCodes(std::span<const KeyCase> cases) {
        for (const KeyCase& c : cases) {
            // The two zeros are the native virtual key and the native modifiers, so the scan code
            // is the only native hint these events carry.
            QKeyEvent press(QEvent::KeyPress, c.qtKey, c.modifiers, c.scanCode, 0, 0, QString::fromUtf8(c.text));
            QApplication::sendEvent(view.get(), &press);
            ASSERT_FALSE(delegate->keys.empty()) << c.what;
            EXPECT_EQ(delegate->keys.back().keyCode, c.expected) << c.what;
            if (c.gridModifiers) {
                EXPECT_EQ(delegate->keys.back().modifiers, *c.gridModifiers) << c.what;
            }
            // Emptied after each case, so that the check for an empty list cannot be met by the
            // key of the case before.
            delegate->keys.clear();
        }
    }

    test::ManualClockScope clock;
    std::shared_ptr<test::RecordingDelegate> delegate = std::make_shared<test::RecordingDelegate>();
    std::unique_ptr<PBSkiaGridView> view;
    GridItemList items;
};

// Tests the mapping function alone, with no widget and no scan code. The keypad flag picks another
// code for the same Qt key where the hardware has two keys: 3 gives 85 on the keypad, and minus
// gives 78 there but 27 on the main block. Arrows give the same code either way. A shifted symbol
// such as "!" gives -1, because without a scan code it does not tell which digit key typed it.
TEST(GridKeyMapping, QtKeysBecomeHardwareKeyCodes) {
    struct Case {
        int qtKey;
        bool keypad;
        int code;
    };
    const Case cases[] = {
        {Qt::Key_Return, false, 36},    {Qt::Key_Enter, true, 76},      {Qt::Key_Space, false, 49},
        {Qt::Key_Left, false, 123},     {Qt::Key_Right, false, 124},    {Qt::Key_Down, false, 125},
        {Qt::Key_Up, false, 126},       {Qt::Key_Left, true, 123},      {Qt::Key_0, false, 29},
        {Qt::Key_1, false, 18},         {Qt::Key_5, false, 23},         {Qt::Key_6, false, 22},
        {Qt::Key_7, false, 26},         {Qt::Key_8, false, 28},         {Qt::Key_9, false, 25},
        {Qt::Key_Exclam, false, -1},    {Qt::Key_ParenRight, false, -1}, {Qt::Key_Equal, false, 24},
        {Qt::Key_Plus, false, 24},      {Qt::Key_Plus, true, 69},       {Qt::Key_Minus, false, 27},
        {Qt::Key_Minus, true, 78},      {Qt::Key_BracketRight, false, 30}, {Qt::Key_BracketLeft, false, 33},
        {Qt::Key_Backslash, false, 42}, {Qt::Key_F2, false, 120},       {Qt::Key_3, true, 85},
        {Qt::Key_A, false, 0},          {Qt::Key_Z, false, 6},          {Qt::Key_Q, false, 12},
        {Qt::Key_MediaPlay, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gridKeyCode(c.qtKey, c.keypad ? Qt::KeypadModifier : Qt::NoModifier), c.code) << std::hex << c.qtKey;

    // Ctrl plays the part of Command on the grid's side, and Meta that of Control. The keypad
    // modifier adds no bit of its own.
    EXPECT_EQ(gridModifiers(Qt::ControlModifier | Qt::ShiftModifier), kGridModifierCommand | kGridModifierShift);
    EXPECT_EQ(gridModifiers(Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier),
              kGridModifierOption | kGridModifierControl);
}

// The digit row rates and labels by the key's place, as each layout's keys arrive: X key
// codes 10 to 19 are the keys "1" to "0" whatever they type. Expected: 18..23 and 29 are the
// rating keys 1..5 and 0, 22, 26, 28, 25 the labels Red, Yellow, Green, Blue.
TEST_F(PBSkiaGridViewInputTest, DigitRowKeysGoByTheirPlaceOnEveryLayout) {
    // With a scan code from 10 to 19 the Qt key is ignored: code 16 is the seventh key of the row,
    // so the French key that types "è" gives 26, the code of 7. Outside that range the place of a
    // digit does not count: code 24 typing "1" gives -1 and rates nothing. With scan code 0 the Qt
    // key decides, so 4 gives 21 while "&" gives -1.
    const KeyCase cases[] = {
        {"US 1", Qt::Key_1, Qt::NoModifier, 10, "1", 18},
        {"US Shift+1", Qt::Key_Exclam, Qt::ShiftModifier, 10, "!", 18},
        {"French 1 key (rating 1, not Yellow)", Qt::Key_Ampersand, Qt::NoModifier, 10, "&", 18},
        {"French 5 key (rating 5, not Blue)", Qt::Key_ParenLeft, Qt::NoModifier, 14, "(", 23},
        {"French Shift+1", Qt::Key_1, Qt::ShiftModifier, 10, "1", 18},
        {"French 7 key (Yellow)", Qt::Key_Egrave, Qt::NoModifier, 16, "\u00e8", 26},
        {"French 0 key (rating 0)", Qt::Key_Agrave, Qt::NoModifier, 19, "\u00e0", 29},
        {"German Shift+9 (Blue, not rating 0)", Qt::Key_ParenRight, Qt::ShiftModifier, 18, ")", 25},
        {"German Shift+0 (rating 0, not the = key)", Qt::Key_Equal, Qt::ShiftModifier, 19, "=", 29},
        {"German Shift+2", Qt::Key_QuoteDbl, Qt::ShiftModifier, 11, "\"", 19},
        {"Italian Shift+6 (Red, not Yellow)", Qt::Key_Ampersand, Qt::ShiftModifier, 15, "&", 22},
        {"Italian Shift+8 (Green)", Qt::Key_ParenLeft, Qt::ShiftModifier, 17, "(", 28},
        {"keypad 3 (no rating)", Qt::Key_3, Qt::KeypadModifier, 89, "3", 85},
        {"a 1 typed off the digit row", Qt::Key_1, Qt::NoModifier, 24, "1", -1},
        {"no native code: digit", Qt::Key_4, Qt::NoModifier, 0, "4", 21},
        {"no native code: & tells no key", Qt::Key_Ampersand, Qt::NoModifier, 0, "&", -1},
    };
    expectKeyCodes(cases);
}

// With Ctrl, Alt or AltGr a digit-row key stands for the character it types, so zoom and
// rotation work where those characters sit on the digit row, and AltGr levels rate nothing.
// The events are those Qt 6 delivers under X11 after `setxkbmap fr` or `de`: AltGr comes as
// the group switch modifier, Ctrl+AltGr types the AltGr level's character. Expected: 27 is
// the "-" key (zoom out), 24 the "=" key (zoom in), 33 and 30 "[" and "]" (rotate).
TEST_F(PBSkiaGridViewInputTest, DigitRowKeysWithCtrlOrAltGrGoByTheCharacterTheyType) {
    // Qt reports AltGr under X11 as the group switch modifier, which is separate from Alt.
    constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier, altGr = Qt::GroupSwitchModifier;
    // The first two rows show the switch: scan code 15 gives 22 when bare, but with Ctrl the typed
    // "-" decides and gives 27. A digit typed with Ctrl gives -1 and not its rating code. The last
    // column shows what the delegate sees of the modifiers: AltGr alone adds none, Ctrl with AltGr
    // leaves only Command, and AltGr sent as Ctrl+Alt keeps both Command and Option.
    const KeyCase cases[] = {
        {"French 6 key (Red)", Qt::Key_Minus, Qt::NoModifier, 15, "-", 22, 0},
        {"French Ctrl+6 key (Ctrl+-)", Qt::Key_Minus, ctrl, 15, "", 27, kGridModifierCommand},
        {"French Ctrl+Shift+= key (Ctrl++)", Qt::Key_Plus, ctrl | Qt::ShiftModifier, 21, "", 24,
         kGridModifierCommand | kGridModifierShift},
        {"French Ctrl+AltGr+5 key (Ctrl+[)", Qt::Key_BracketLeft, ctrl | altGr, 14, "", 33, kGridModifierCommand},
        {"French AltGr+5 key ([, no rating)", Qt::Key_BracketLeft, altGr, 14, "[", 33, 0},
        {"French AltGr+1 key (\u00b9, no rating)", Qt::Key_onesuperior, altGr, 10, "\u00b9", -1, 0},
        {"French AltGr+0 key (@, no rating)", Qt::Key_At, altGr, 19, "@", -1, 0},
        {"French AltGr+9 key (^, no label)", Qt::Key_AsciiCircum, altGr, 18, "^", -1, 0},
        {"German Ctrl+- key", Qt::Key_Minus, ctrl, 61, "", 27, kGridModifierCommand},
        {"German Ctrl++ key", Qt::Key_Plus, ctrl, 35, "", 24, kGridModifierCommand},
        {"German Ctrl+AltGr+8 (Ctrl+[)", Qt::Key_BracketLeft, ctrl | altGr, 17, "", 33, kGridModifierCommand},
        {"German Ctrl+AltGr+9 (Ctrl+])", Qt::Key_BracketRight, ctrl | altGr, 18, "", 30, kGridModifierCommand},
        {"German AltGr+8 ([, not Green)", Qt::Key_BracketLeft, altGr, 17, "[", 33, 0},
        {"German AltGr+2 (\u00b2, no rating)", Qt::Key_twosuperior, altGr, 11, "\u00b2", -1, 0},
        {"German AltGr+5 (\u00bd, no rating)", Qt::Key_onehalf, altGr, 14, "\u00bd", -1, 0},
        {"AltGr sent as Ctrl+Alt: German 8 key ([)", Qt::Key_BracketLeft, ctrl | Qt::AltModifier, 17, "[", 33,
         kGridModifierCommand | kGridModifierOption},
        {"German Ctrl+Alt+8 (8 with Ctrl, no rating)", Qt::Key_8, ctrl | Qt::AltModifier, 17, "", -1,
         kGridModifierCommand | kGridModifierOption},
        {"US Ctrl+1 (no rating)", Qt::Key_1, ctrl, 10, "", -1, kGridModifierCommand},
    };
    expectKeyCodes(cases);
}

// The Trash key is the key that types "\\" on a US keyboard (X key code 51), whatever a layout
// puts on it, and only bare (Shift is left to the host); a "\\" or "|" typed with AltGr on
// another key, or the key with Ctrl or AltGr, is no key of the grid's. Expected: 42 the Trash key.
TEST_F(PBSkiaGridViewInputTest, TheTrashKeyGoesByItsPlaceAndNeverWithCtrlOrAltGr) {
    constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier, altGr = Qt::GroupSwitchModifier;
    // Scan code 51 gives 42 whatever character it types, also with Shift, which is passed on for
    // the host to judge. Ctrl or AltGr turns the same key into -1. Without a scan code the typed
    // backslash is enough for 42, but not when AltGr was needed to type it. The Delete row checks
    // that the other deleting key keeps a code of its own.
    const KeyCase cases[] = {
        {"US \\", Qt::Key_Backslash, Qt::NoModifier, 51, "\\", 42, 0},
        {"US Shift+\\ (|)", Qt::Key_Bar, Qt::ShiftModifier, 51, "|", 42, kGridModifierShift},
        {"French key 51 (*)", Qt::Key_Asterisk, Qt::NoModifier, 51, "*", 42, 0},
        {"German key 51 (#)", Qt::Key_NumberSign, Qt::NoModifier, 51, "#", 42, 0},
        {"US Ctrl+\\", Qt::Key_Backslash, ctrl, 51, "", -1, kGridModifierCommand},
        {"German AltGr with key 51", 0x2019, altGr, 51, "\u2019", -1, 0},
        {"French AltGr+8 (\\)", Qt::Key_Backslash, altGr, 17, "\\", -1, 0},
        {"French AltGr+6 (|)", Qt::Key_Bar, altGr, 15, "|", -1, 0},
        {"French Ctrl+AltGr+8", Qt::Key_Backslash, ctrl | altGr, 17, "", -1, kGridModifierCommand},
        {"German AltGr+\u00df (\\)", Qt::Key_Backslash, altGr, 20, "\\", -1, 0},
        {"AltGr sent as Ctrl+Alt: German \u00df key (\\)", Qt::Key_Backslash, ctrl | Qt::AltModifier, 20, "\\",
         -1, kGridModifierCommand | kGridModifierOption},
        {"no native code: \\", Qt::Key_Backslash, Qt::NoModifier, 0, "\\", 42, 0},
        {"no native code: AltGr \\", Qt::Key_Backslash, altGr, 0, "\\", -1, 0},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, 119, "", kGridKeyForwardDelete, 0},
    };
    expectKeyCodes(cases);
}

TEST_F(PBSkiaGridViewInputTest, ClicksSelectAndDoubleClicksOpen) {
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centerOf(1));
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ControlModifier, centerOf(3));
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ShiftModifier, centerOf(5));
    // The Ctrl-click made item 3 the primary, and the Shift-click extends from there without
    // moving it. That is why the call list below has no selection call for item 5.
    EXPECT_EQ(primary(), "item-p3");
    EXPECT_EQ(core().selection().multi().size(), 3u) << "items 3 to 5";
    EXPECT_TRUE(view->hasFocus());

    // A double click begins with an ordinary press, so the item is selected before it is opened
    // and each pair of calls comes in that order. With Alt held the same gesture reaches the
    // delegate as its own call.
    QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::NoModifier, centerOf(0));
    QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::AltModifier, centerOf(2));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"selection item-p1", "selection item-p3",
                                                         "selection item-p0", "open item-p0",
                                                         "selection item-p2", "alt item-p2"}));
    // The plain double click on item 0 ended the multi-selection of items 3 to 5.
    EXPECT_TRUE(core().selection().multi().empty());
}

TEST_F(PBSkiaGridViewInputTest, KeysGoThroughTheMappingTable) {
    QTest::keyClick(view.get(), Qt::Key_Right);  // nothing selected: the first item
    // Down moves by one row of four, from item 0 to item 4, and the next Right leads to item 5.
    QTest::keyClick(view.get(), Qt::Key_Down);
    QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_EQ(primary(), "item-p5");
    QTest::keyClick(view.get(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_3);
    QTest::keyClick(view.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(delegate->callsOf("open"), (std::vector<std::string>{"open item-p5", "open item-p5"}));
    // The keypad's Enter arrives without modifiers although Qt sets its keypad flag, while
    // Ctrl+Return arrives as Command.
    EXPECT_EQ(delegate->openModifiers, (std::vector<std::uint64_t>{0, kGridModifierCommand}));
    // Seven keys were pressed: three arrows at 0 to 2, Enter at 3, Return at 4, the digit at 5 and
    // "=" at 6. Keys the grid acts on itself are recorded as well.
    ASSERT_EQ(delegate->keys.size(), 7u) << "Ctrl pressed alone is no key of its own";
    EXPECT_EQ(delegate->keys[3].keyCode, kGridKeyKeypadEnter);
    EXPECT_EQ(delegate->keys[5].keyCode, kGridKey3);
    EXPECT_EQ(delegate->keys[6].keyCode, kGridKeyEqual);
    EXPECT_EQ(delegate->keys[6].modifiers, kGridModifierCommand);
}

TEST_F(PBSkiaGridViewInputTest, RatingClickRatesInPlace) {
    // The item is selected before its stars are clicked.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centerOf(0));
    // The star positions come from the same layout code for this cell's frame and label setting,
    // so the click follows the row if the layout moves. There may be no row at all, hence the
    // assertion before it is used.
    const auto row = PBRatingRow::forCell(GridRectF::from(core().cellRectForIndex(0)), core().labelsOn());
    ASSERT_TRUE(row);
    const QPoint star4(int(row->slotCenterX(4)), int(row->centerY));
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, star4);
    // The fixture's list holds the same item objects as the core, so the new rating can be read
    // from it directly.
    EXPECT_EQ(items[0]->rating, 4);
    // A click on the star that equals the present rating takes the rating away: 4 becomes 0.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, star4);
    EXPECT_EQ(items[0]->rating, 0);
    EXPECT_EQ(delegate->callsOf("rating"), (std::vector<std::string>{"rating 4 item-p0", "rating 0 item-p0"}));
}

TEST_F(PBSkiaGridViewInputTest, DraggingOutCarriesTheFileAndTheSourceMark) {
    // Each of these lists gets one entry per drag, so their sizes also count how many drags were
    // started.
    std::vector<QStringList> formats;
    std::vector<QList<QUrl>> urls;
    std::vector<QByteArray> marks;
    QSize imageSize;
    std::vector<std::string> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The centre is shared by the whole process and the observers write to a local list, so their
    // tokens are kept to unregister them further down.
    std::vector<platform::ObserverToken> tokens;
    for (const char* name : {"PBGridDragBegan", "PBGridDragEnded"})
        tokens.push_back(center.addObserver(name, nullptr, [&posted](const platform::Notification& note) {
            posted.push_back(note.name);
        }));
    // Replaces the real drag loop, which would wait for a pointer. The view calls it once the drag
    // is fully prepared; the begin notice must already be out at this point, and the end notice
    // follows after it returns.
    view->runDrag = [&](QDrag& drag) {
        EXPECT_EQ(posted, std::vector<std::string>{"PBGridDragBegan"});
        formats.push_back(drag.mimeData()->formats());
        urls.push_back(drag.mimeData()->urls());
        marks.push_back(drag.mimeData()->data("com.plumbrook.dragSource"));
        // Measured in points, so a high-density pixmap still counts as 64 × 64, and the hot spot
        // (32, 32) is its middle.
        imageSize = drag.pixmap().deviceIndependentSize().toSize();
        EXPECT_EQ(drag.hotSpot(), QPoint(32, 32));
    };
    const QPoint down = centerOf(2);
    sendMouse(QEvent::MouseButtonPress, down, Qt::LeftButton, Qt::LeftButton);
    // The distance counts in a straight line from the press: (4, 0) is 4 points and stays a click,
    // while (3, 4) is √(9 + 16) = 5 and starts the drag. The longer move after it, with the button
    // still down, must not start another.
    sendMouse(QEvent::MouseMove, down + QPoint(4, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(urls.empty()) << "4 points";
    sendMouse(QEvent::MouseMove, down + QPoint(3, 4), Qt::NoButton, Qt::LeftButton);
    sendMouse(QEvent::MouseMove, down + QPoint(30, 4), Qt::NoButton, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, down + QPoint(30, 4), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(urls.size(), 1u) << "one drag after 5 points";
    EXPECT_EQ(urls[0], QList<QUrl>{QUrl::fromLocalFile("/photos/p2.jpg")});
    EXPECT_EQ(marks[0], "skiagrid");
    EXPECT_TRUE(formats[0].contains("text/uri-list"));
    EXPECT_EQ(imageSize, QSize(64, 64));
    EXPECT_EQ(posted, (std::vector<std::string>{"PBGridDragBegan", "PBGridDragEnded"}));
    for (const auto& token : tokens) center.removeObserver(token);

    // Moving without the button, or after a press between cells, drags nothing.
    sendMouse(QEvent::MouseMove, down + QPoint(60, 0), Qt::NoButton, Qt::NoButton);
    // The last column ends at 848, so x = 995 lies beside the cells. The move that follows is far
    // longer than 5 points, so only the place of the press can prevent a drag.
    sendMouse(QEvent::MouseButtonPress, QPoint(995, 395), Qt::LeftButton, Qt::LeftButton);
    sendMouse(QEvent::MouseMove, QPoint(900, 300), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(urls.size(), 1u);
}

TEST_F(PBSkiaGridViewInputTest, SidecarDropsReachTheDelegate) {
    // Set after the core has its items; the view sees the change because both hold the same
    // object.
    items[1]->isFolder = true;
    QMimeData sidecar;
    // The web address comes first, so the view has to look past it to the local sidecar. Only the
    // local path may reach the delegate.
    sidecar.setUrls({QUrl("https://example.com/a.xmp"), QUrl::fromLocalFile("/tmp/IMG_2.xmp")});
    QMimeData photo;
    photo.setUrls({QUrl::fromLocalFile("/tmp/IMG_2.jpg")});

    // Returns the chosen action along with the acceptance: copy and move are both offered, and the
    // view has to settle on copy.
    auto enter = [&](QMimeData& data, QPoint at) {
        QDragEnterEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
        return std::make_pair(event.isAccepted(), event.dropAction());
    };
    auto move = [&](QMimeData& data, QPoint at) {
        QDragMoveEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
        return event.isAccepted();
    };
    // Unlike the two above, a drop event takes a floating-point position.
    auto drop = [&](QMimeData& data, QPoint at) {
        QDropEvent event(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
        return event.isAccepted();
    };

    EXPECT_FALSE(enter(sidecar, centerOf(2)).first) << "the delegate takes no drops";
    delegate->takesDrops = true;
    // The drop index marks the photo that would receive the sidecar. It follows the pointer, and
    // is -1 whenever no photo is a valid target.
    EXPECT_EQ(enter(sidecar, centerOf(2)), std::make_pair(true, Qt::CopyAction));
    EXPECT_EQ(core().xmpDropIndex(), 2);
    EXPECT_FALSE(move(sidecar, centerOf(1))) << "over a folder";
    EXPECT_EQ(core().xmpDropIndex(), -1);
    EXPECT_TRUE(move(sidecar, centerOf(4)));
    EXPECT_EQ(core().xmpDropIndex(), 4);
    // Leaving the view must take the mark away too, since no further move event will come to do
    // it.
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_EQ(core().xmpDropIndex(), -1);
    EXPECT_FALSE(enter(photo, centerOf(2)).first) << "no sidecar in the drag";
    EXPECT_EQ(core().xmpDropIndex(), -1);

    // Qt delivers a drop to the widget that took the drag's entry.
    EXPECT_TRUE(enter(sidecar, centerOf(1)).first) << "taken in: the drag may still reach a photo";
    // The entry over a folder was accepted, but the drop on it is refused and leaves no call in
    // the list checked at the end.
    EXPECT_FALSE(drop(sidecar, centerOf(1)));
    // A new entry before the second drop, as each drop ends the drag it belongs to.
    enter(sidecar, centerOf(4));
    EXPECT_TRUE(drop(sidecar, centerOf(4)));
    EXPECT_EQ(core().xmpDropIndex(), -1);
    EXPECT_EQ(delegate->callsOf("drop"), (std::vector<std::string>{"drop /tmp/IMG_2.xmp item-p4"}));
}

TEST_F(PBSkiaGridViewInputTest, ContextMenuIsAskedForTheClickedItemAlone) {
    // Items 1 to 3 are selected together, so the item asked for later, number 2, lies inside a
    // multi-selection that the right click has to give up.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centerOf(1));
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ShiftModifier, centerOf(3));
    std::vector<std::string> askedFor;
    // Ten items can never give a count of 99, so a later 0 proves that the hook ran and set it.
    std::size_t multiWhenAsked = 99;
    // Turns null by itself when the menu is deleted, which is how the end of the test can see the
    // deletion.
    QPointer<QMenu> shown;
    // Ownership of the menu passes to the view with the return value. The selection is read at the
    // moment of asking, since a menu is built for the state it finds.
    view->menuForItem = [&](const GridItemRef& item) {
        askedFor.push_back(item->itemID);
        multiWhenAsked = core().selection().multi().size();
        auto menu = std::make_unique<QMenu>();
        menu->addAction("Open");
        shown = menu.get();
        return menu;
    };
    // A right click beside the cells asks for no menu.
    QContextMenuEvent outside(QContextMenuEvent::Mouse, QPoint(995, 395), view->mapToGlobal(QPoint(995, 395)));
    QApplication::sendEvent(view.get(), &outside);
    EXPECT_TRUE(askedFor.empty());

    QContextMenuEvent event(QContextMenuEvent::Mouse, centerOf(2), view->mapToGlobal(centerOf(2)));
    QApplication::sendEvent(view.get(), &event);
    EXPECT_EQ(askedFor, std::vector<std::string>{"item-p2"});
    // The multi-selection was emptied before the menu was asked for, not after.
    EXPECT_EQ(multiWhenAsked, 0u);
    EXPECT_EQ(primary(), "item-p2");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    shown->close();
    // Deferred deletions are delivered here by name, because outside a running event loop an
    // ordinary round of event processing may leave them waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown) << "a closed menu is deleted";
}

}  // namespace
}  // namespace vt
