// SPDX-License-Identifier: GPL-3.0-or-later
#include "../../Viewer/ViewerTestSupport.h"
#include "Browser/FolderModelFixture.h"
#include "Browser/UI/CacheProgressStrip.h"
#include "Browser/UI/FullscreenImageLayer.h"
#include "Browser/UI/FullscreenImageView.h"
#include "Browser/UI/WidgetHostWindow.h"
#include "support/LayoutChecks.h"
#include "support/UITestApplication.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// Stands in for the full-screen viewer: remembers the photo it was made for.
class RecordingViewer : public QWidget {
public:
    // Keeps only the image path, which is what shownPhoto() reads back to tell which photo is on
    // screen.
    RecordingViewer(const MetalFullscreenView& view, QWidget* parent) : QWidget(parent), url(view.imageURL) {}
    fs::path url;
};

// A widget of the host window that keeps the focus and records the keys that reach it.
class KeyRecorder : public QWidget {
public:
    // The focus policy lets the widget hold the keyboard focus, as a control beneath the viewer
    // would.
    explicit KeyRecorder(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    std::vector<QString> received;

protected:
    // Stores the key in its portable spelling, such as "Ctrl+Z", and does not pass the event on to
    // the base class.
    void keyPressEvent(QKeyEvent* event) override { received.push_back(QKeySequence(event->keyCombination()).toString()); }
};

// Hosts the full-screen view in a plain window with a recorder beside it. Keys are sent to the
// recorder, so whatever the view handles is missing from its list, and whatever it leaves alone
// shows up there.
class FullscreenImageViewTest : public test::FolderModelTest {
protected:
    FullscreenImageViewTest() {
        test::uiTestApplication();
        // Collects the camera commands the view posts, in order, in place of a real viewer acting
        // on them.
        cameraObserver = platform::ScopedObservation(
            center, center.addObserver(FullscreenImageModel::kCameraCommandNotification, nullptr,
                                       [this](const platform::Notification& note) {
                                           commands.push_back(*note.userInfo.at("command").asString());
                                       }));
    }
    // The window owns the view and the recorder as children, so the view pointer is only cleared
    // and never deleted here. The drain runs queued work while the members it may touch still
    // exist.
    ~FullscreenImageViewTest() override {
        view = nullptr;
        window.reset();
        MainQueue::drain();
    }

    // `afterOpening` runs once the folder is open, before the view is made.
    void show(const std::vector<std::string>& files, const std::string& selected,
              const std::function<void()>& afterOpening = {}) {
        folder = makeFolder("Shoot", files);
        open(folder);
        selection->selectImage(folder / selected);
        MainQueue::drain();
        if (afterOpening) afterOpening();
        // A second show() in the same test replaces the window, which destroys the earlier view
        // and recorder with it.
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        recorder = new KeyRecorder(window.get());
        FullscreenImageView::Options options;
        options.services.center = &center;
        options.services.levels = levels;
        options.services.clearPriorityImage = [] {};
        options.services.openEditor = [this](const fs::path& url) { editorOpened.push_back(url.filename().string()); };
        // Notes each viewer as it is made, so a test can tell a fresh viewer from one that was
        // reused for another photo.
        options.viewerFactory = [this](const MetalFullscreenView& state, QWidget* parent) -> QWidget* {
            viewersMade.push_back(state.imageURL.filename().string());
            return new RecordingViewer(state, parent);
        };
        // A fixed answer, so the result does not depend on which window the desktop has made
        // active.
        options.keyWindow = [this] { return window.get(); };
        // The walk order is computed here from the model, so sorting has to be settled by this
        // point. The binding lets the view write to isPresented, which is how a test sees it
        // close.
        view = new FullscreenImageView(fullscreenWalkOrder(*model), ViewerBinding<bool>::to(isPresented), *selection,
                                       std::move(options), window.get());
        view->setGeometry(0, 0, 900, 600);
        window->show();
        recorder->setFocus();
        MainQueue::drain();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false,
             QEvent::Type type = QEvent::KeyPress) {
        // The repeat flag marks events produced by holding a key down, which the view treats
        // differently from a real press or release.
        QKeyEvent event(type, k, modifiers, QString(), repeat);
        QApplication::sendEvent(recorder, &event);
        MainQueue::drain();
    }
    // The cast is valid because the factory in show() makes nothing but RecordingViewer widgets.
    std::string shownPhoto() { return static_cast<RecordingViewer*>(view->viewer())->url.filename().string(); }

    platform::NotificationCenter center;
    platform::ScopedObservation cameraObserver;
    std::vector<std::string> commands;
    std::shared_ptr<test::FakeLevelSource> levels = std::make_shared<test::FakeLevelSource>();
    std::vector<std::string> editorOpened;
    std::vector<std::string> viewersMade;
    bool isPresented = true;
    URL folder;
    std::unique_ptr<QWidget> window;
    KeyRecorder* recorder = nullptr;
    FullscreenImageView* view = nullptr;
};

TEST_F(FullscreenImageViewTest, TheKeyboardWalksZoomsAndClosesWhileOtherKeysReachTheWindow) {
    show({"a.jpg", "b.jpg", "c.jpg"}, "c.jpg");
    EXPECT_EQ(WidgetHostWindow::levelOf(window.get()), FullscreenHostWindow::kScreenSaverLevel);
    EXPECT_EQ(view->counterLabel()->text(), "[3/3]");

    key(Qt::Key_Right);  // wraps to the first photo, in a fresh viewer
    EXPECT_EQ(shownPhoto(), "a.jpg");
    EXPECT_EQ(view->counterLabel()->text(), "[1/3]");
    EXPECT_EQ(view->nameLabel()->text(), "a.jpg");
    key(Qt::Key_Left);
    key(Qt::Key_Left, Qt::NoModifier, true);
    EXPECT_EQ(shownPhoto(), "b.jpg");
    // One viewer per photo shown, including the first. Coming back to c.jpg makes a new one
    // instead of reusing the old.
    EXPECT_EQ(viewersMade, (std::vector<std::string>{"c.jpg", "a.jpg", "c.jpg", "b.jpg"}));

    key(Qt::Key_Z);
    key(Qt::Key_Z, Qt::NoModifier, true, QEvent::KeyRelease);  // X11's repeat pair
    key(Qt::Key_Z, Qt::NoModifier, true);
    key(Qt::Key_Z, Qt::NoModifier, false, QEvent::KeyRelease);
    key(Qt::Key_Equal, Qt::ControlModifier);
    key(Qt::Key_Minus, Qt::MetaModifier);
    key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    // Seven key events give five commands: the repeated release and press in the middle add
    // nothing, so holding Z keeps the zoom mode on until the real release.
    EXPECT_EQ(commands, (std::vector<std::string>{"zoomModeOn", "zoomModeOff", "zoomIn", "zoomOut", "zoomIn"}));

    key(Qt::Key_Z, Qt::ControlModifier);  // undo
    key(Qt::Key_Equal);
    key(Qt::Key_Up);
    key(Qt::Key_E);
    // Without Ctrl or Meta, "=" and E are not commands, and Ctrl+Z is left to the window although
    // plain Z is taken.
    EXPECT_EQ(recorder->received, (std::vector<QString>{"Ctrl+Z", "=", "Up", "E"}));
    EXPECT_TRUE(isPresented);

    key(Qt::Key_Escape);
    EXPECT_FALSE(isPresented);
    // Escape only clears the binding. Hiding the view is up to its owner, a part the test plays
    // here, and doing so brings the window back to its normal level.
    view->hide();
    EXPECT_EQ(WidgetHostWindow::levelOf(window.get()), 0);
    key(Qt::Key_Right);  // the monitor is gone
    EXPECT_EQ(recorder->received.back(), "Right");
}

TEST_F(FullscreenImageViewTest, TheArrowsWalkThePhotosInTheOrderTheGridShowsThem) {
    // Name, capture date and size put the four photos in three different orders.
    const URL shoot = dir / "Shoot";
    // By date the order is b (40), d (30), c (20), a (10); by size it is c (400), a (300), d
    // (200), b (100). Neither matches the name order, so a walk that ignored the sorting would
    // fail.
    facts->cache(shoot / "a.jpg", {test::at(10), std::nullopt, std::nullopt, 300});
    facts->cache(shoot / "b.jpg", {test::at(40), std::nullopt, std::nullopt, 100});
    facts->cache(shoot / "c.jpg", {test::at(20), std::nullopt, std::nullopt, 400});
    facts->cache(shoot / "d.jpg", {test::at(30), std::nullopt, std::nullopt, 200});
    struct Case {
        GridSortKey key;  // newest and largest first, as the sort menu picks them
        std::vector<std::string> walk;
    };
    // Each walk has five entries for four photos, because the last step wraps round to the first.
    const Case cases[] = {{GridSortKey::captureDate, {"b.jpg", "d.jpg", "c.jpg", "a.jpg", "b.jpg"}},
                          {GridSortKey::fileSize, {"c.jpg", "a.jpg", "d.jpg", "b.jpg", "c.jpg"}}};
    for (const Case& c : cases) {
        // Goes back to name order first, so that choosing the key inside show() is a real change
        // on an open folder in both cases.
        sortStore.select(GridSortKey::name);
        MainQueue::drain();
        // The grid is sorted once the folder is open, as a person does.
        show({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}, c.walk.front(), [&] {
            sortStore.select(c.key);
            MainQueue::drain();
        });
        EXPECT_EQ(view->counterLabel()->text(), "[1/4]") << c.key.rawValue();
        std::vector<std::string> walked{shownPhoto()};
        for (int step = 0; step < 4; ++step) {
            key(Qt::Key_Right);
            walked.push_back(shownPhoto());
        }
        EXPECT_EQ(walked, c.walk) << c.key.rawValue();
    }
}

TEST_F(FullscreenImageViewTest, CommandEAndTheEditButtonOpenTheEditorForThePhotoOnScreen) {
    show({"a.jpg", "b.jpg"}, "b.jpg");
    key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(isPresented);
    EXPECT_EQ(WidgetHostWindow::levelOf(window.get()), 0);  // lowered before the editor opens
    EXPECT_EQ(editorOpened, (std::vector<std::string>{"b.jpg"}));
    // Nothing here removes the view once isPresented is false, so the button can still be clicked
    // and reports the same photo a second time.
    QTest::mouseClick(view->editButton(), Qt::LeftButton);
    EXPECT_EQ(editorOpened, (std::vector<std::string>{"b.jpg", "b.jpg"}));
    EXPECT_EQ(view->editButton()->toolTip(), "Open in the editor (Ctrl+E)");
}

TEST_F(FullscreenImageViewTest, TheOverlayNamesTheLevelSourceInItsColour) {
    show({"a.jpg"}, "a.jpg");
    EXPECT_TRUE(view->cacheLabel()->isHidden());
    EXPECT_TRUE(view->sizeLabel()->isHidden());  // the file has no readable size
    // Set directly on the view's model. The label follows at once, with no drain in between.
    view->model().currentResolution.set("2048px (RAM)");
    EXPECT_FALSE(view->cacheLabel()->isHidden());
    EXPECT_EQ(view->cacheLabel()->text(), "Cache: 2048px (RAM)");
    // Green for a level from RAM and, below, orange for one from disk; the source is the word in
    // brackets.
    EXPECT_TRUE(view->cacheLabel()->styleSheet().contains("52, 199, 89"));
    view->model().currentResolution.set("1024px (DISK)");
    EXPECT_TRUE(view->cacheLabel()->styleSheet().contains("255, 149, 0"));
    view->model().pixelSize.set(PixelSize{6000, 4000});
    EXPECT_EQ(view->sizeLabel()->text(), "6000 × 4000");
}

// The overlay's texts at a large and a small screen's full size (the viewer has no title bar).
TEST_F(FullscreenImageViewTest, TheOverlayTextsFitAndDoNotOverlap) {
    show({"a.jpg", "IMG_20181027_132723_long_camera_name.jpg"}, "IMG_20181027_132723_long_camera_name.jpg");
    view->model().currentResolution.set("2048px (RAM)");
    view->model().pixelSize.set(PixelSize{6000, 4000});
    for (const auto& [size, name] : {std::pair{QSize(1600, 1000), "1600x1000"}, std::pair{QSize(1024, 700), "1024x700"}}) {
        window->resize(size);
        // The view is sized by hand as in show(), since no layout in the window does it.
        view->setGeometry(QRect(QPoint(), size));
        // Lets pending layout work finish, so the positions measured are the final ones.
        QApplication::processEvents();
        // Comparing with an empty list makes a failure print the problems themselves.
        EXPECT_EQ(test::layoutProblems(view), std::vector<std::string>{}) << name;
        test::saveScreenshot(view, std::string("fullscreen-overlay-") + name);
    }
}

TEST(CacheProgressStripTest, AppearsAtTheFirstTickAndTakesNoSpaceWhenIdle) {
    test::uiTestApplication();
    test::ManualClockScope clock;
    // The strip reads these through a reference, so changing them is all a test does to simulate
    // progress. They are declared before the sidebar, which owns the strip, and therefore outlive
    // it.
    CacheProgressStrip::Counts counts{0, 5, 0, std::nullopt};
    QWidget sidebar;
    auto* strip = new CacheProgressStrip([&] { return counts; }, &sidebar);
    sidebar.show();
    EXPECT_TRUE(strip->isHidden());  // work in progress, but no tick yet
    // Moves the manual clock far enough for a tick, when the strip reads the counts again.
    clock.advance(0.8);
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->text(), "Cache: 5 in queue");
    counts = {};
    // Emptied counts also take effect only at a tick; the strip then hides and clears its text.
    clock.advance(0.8);
    EXPECT_TRUE(strip->isHidden());
    EXPECT_EQ(strip->text(), "");
}

}  // namespace
}  // namespace vt
