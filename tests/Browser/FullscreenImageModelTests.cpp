// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Fullscreen/FullscreenHostWindow.h"
#include "Browser/Fullscreen/FullscreenImageModel.h"

#include "../Viewer/ViewerTestSupport.h"
#include "FolderModelFixture.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using K = FullscreenKey;
using A = FullscreenKeyAction;

TEST(FullscreenKeyTable, EachKeyActsOnlyWithTheModifiersItNeeds) {
    struct Case {
        FullscreenKeyEvent event;
        A expected;
    };
    // The fields are the key, whether it is pressed, Command, Control and repeat, in that order.
    // Later tests write these events as bare braces, so the order matters there too.
    auto down = [](K key, bool command = false, bool control = false, bool repeat = false) {
        return FullscreenKeyEvent{key, true, command, control, repeat};
    };
    auto up = [](K key, bool repeat = false) { return FullscreenKeyEvent{key, false, false, false, repeat}; };
    // The rows come in groups that show what a modifier changes. Up closes with Command but not
    // with Control; plus and minus zoom with either of them and pass on with neither; Z sets the
    // zoom mode just when it is pressed without both. Arrows to the side act on repeats, while a
    // repeated Z is swallowed.
    const Case cases[] = {
        {down(K::left), A::previous},
        {down(K::right, false, false, true), A::next},  // every repeat walks on
        {down(K::right, true), A::next},
        {down(K::up), A::passOn},
        {down(K::up, true), A::close},
        {down(K::up, false, true), A::passOn},
        {down(K::space), A::close},
        {down(K::escape), A::close},
        {down(K::equal), A::passOn},
        {down(K::minus), A::passOn},
        {down(K::equal, true), A::zoomIn},
        {down(K::equal, false, true), A::zoomIn},
        {down(K::keypadPlus, true), A::zoomIn},
        {down(K::keypadPlus), A::passOn},
        {down(K::minus, true), A::zoomOut},
        {down(K::keypadMinus, false, true), A::zoomOut},
        {down(K::z), A::zoomModeOn},
        {down(K::z, false, false, true), A::swallow},
        {down(K::z, true), A::passOn},  // undo stays available
        {down(K::z, false, true), A::passOn},
        {up(K::z), A::zoomModeOff},
        {up(K::z, true), A::swallow},
        {up(K::left), A::passOn},
        {down(K::e), A::passOn},
        {down(K::e, true), A::openEditor},
        {down(K::other, true), A::passOn},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(fullscreenKeyAction(cases[i].event), cases[i].expected) << "case " << i;
}

// Stands in for the real window by keeping the level in a plain field, which a test can preset and
// read back.
struct FakeHostWindow : FullscreenHostWindow {
    int current = 0;
    int level() const override { return current; }
    void setLevel(int level) override { current = level; }
};

// Runs the view model against a real folder and selection, with a fake window and a fake level
// source, and records what the view sends out: camera commands, editor openings and preload
// requests.
class FullscreenImageModelTest : public FolderModelTest {
protected:
    FullscreenImageModelTest() {
        cameraObserver = platform::ScopedObservation(
            center, center.addObserver(FullscreenImageModel::kCameraCommandNotification, nullptr,
                                       [this](const platform::Notification& note) {
                                           commands.push_back(*note.userInfo.at("command").asString());
                                       }));
    }
    // The view goes first and the queue is drained after it, while the members its binding and
    // callbacks refer to still exist. Left to the default order, blocks still queued could run
    // after those members are gone.
    ~FullscreenImageModelTest() override {
        view.reset();
        MainQueue::drain();
    }

    // Opens a folder of the files, selects `selected` and shows the view over the window.
    void show(const std::vector<std::string>& files, const std::string& selected, FakeHostWindow* keyWindow) {
        folder = makeFolder("Shoot", files);
        open(folder);
        // The selection is made and drained before the view is built, so the view starts on the
        // selected photo.
        selection->selectImage(folder / selected);
        MainQueue::drain();
        FullscreenImageModel::Services services;
        services.center = &center;
        services.levels = levels;
        services.clearPriorityImage = [this] { priorityCleared++; };
        // Notes the window's level at the moment of the call: "in front" means the window was
        // already back at level 0, "behind" that it was still lifted and would cover the editor.
        services.openEditor = [this](const fs::path& url) {
            editorOpened.push_back(url.filename().string() + (host.current == 0 ? " in front" : " behind"));
        };
        services.workQueue = platform::DispatchQueue::serial("test.fullscreen");
        view = std::make_unique<FullscreenImageModel>(model->allImages().get(), ViewerBinding<bool>::to(isPresented),
                                                      *selection, services);
        view->appear(keyWindow);
        MainQueue::drain();
    }
    // Sends a key press from the fixture's own window, then drains the queue, because the effects
    // of a key come on a later turn. Tests that care about the time in between call handleKeyEvent
    // directly.
    bool press(K key, bool command = false, bool repeat = false) {
        const bool consumed = view->handleKeyEvent({key, true, command, false, repeat}, &host);
        MainQueue::drain();
        return consumed;
    }
    std::string selectedName() {
        const auto url = selection->selectedImageURL().get();
        return url ? url->filename().string() : "none";
    }
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        for (const std::string& call : levels->calls())
            if (call.rfind("request", 0) == 0) out.push_back(call);
        return out;
    }

    // A centre of the test's own keeps commands apart from the shared one. It is declared before
    // the observation, so it is destroyed after it.
    platform::NotificationCenter center;
    platform::ScopedObservation cameraObserver;
    std::vector<std::string> commands;
    std::shared_ptr<FakeLevelSource> levels = std::make_shared<FakeLevelSource>();
    FakeHostWindow host;
    bool isPresented = true;
    int priorityCleared = 0;
    std::vector<std::string> editorOpened;
    URL folder;
    std::unique_ptr<FullscreenImageModel> view;
};

TEST_F(FullscreenImageModelTest, ArrowsWalkTheFolderAndWrapAtBothEnds) {
    show({"a.jpg", "b.jpg", "c.jpg"}, "c.jpg", &host);
    EXPECT_EQ(view->currentIndex(), 2u);
    EXPECT_TRUE(press(K::right));
    EXPECT_EQ(selectedName(), "a.jpg");
    EXPECT_TRUE(view->navigationStartTime.get().has_value());
    EXPECT_TRUE(press(K::left));
    EXPECT_EQ(selectedName(), "c.jpg");
    // Holding the key: one photo per repeat.
    press(K::right, false, true);
    // Starting from c.jpg, the two repeats go to a.jpg and then to b.jpg, wrapping on the way.
    press(K::right, false, true);
    EXPECT_EQ(selectedName(), "b.jpg");
}

// Keys that arrive before the main queue's next turn (a busy machine, a fast finger) each step.
TEST_F(FullscreenImageModelTest, ArrowsPressedBeforeTheNextTurnEachStep) {
    show({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}, "a.jpg", &host);
    // No drain between the presses. If each step started from the selection as last published, all
    // three would land on b.jpg; reaching d.jpg shows that each builds on the one before.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(view->handleKeyEvent({K::right, true, false, false, false}, &host));
    MainQueue::drain();
    EXPECT_EQ(selectedName(), "d.jpg");
    view->handleKeyEvent({K::left, true, false, false, false}, &host);
    view->handleKeyEvent({K::left, true, false, false, false}, &host);
    MainQueue::drain();
    EXPECT_EQ(selectedName(), "b.jpg");
}

TEST_F(FullscreenImageModelTest, ASinglePhotoSelectsItselfAgainAndAnUnlistedOneStaysPut) {
    show({"a.jpg"}, "a.jpg", &host);
    EXPECT_TRUE(press(K::right));
    EXPECT_EQ(selectedName(), "a.jpg");
    EXPECT_TRUE(press(K::left));
    EXPECT_EQ(selectedName(), "a.jpg");

    // The view's list no longer holds the selected photo: arrows are consumed, nothing moves.
    view = std::make_unique<FullscreenImageModel>(std::vector<ImageFile>{}, ViewerBinding<bool>::to(isPresented),
                                                  *selection, FullscreenImageModel::Services{&center, levels, [] {}, {}, {}});
    view->appear(&host);
    EXPECT_FALSE(view->currentIndex());
    EXPECT_TRUE(press(K::right));
    EXPECT_EQ(selectedName(), "a.jpg");
    // The start time is noted for the key press even when there is no photo to move to.
    EXPECT_TRUE(view->navigationStartTime.get().has_value());
}

TEST_F(FullscreenImageModelTest, ZoomKeysPostCameraCommandsAndOtherKeysPassOn) {
    show({"a.jpg", "b.jpg"}, "a.jpg", &host);
    EXPECT_TRUE(press(K::z));
    EXPECT_TRUE(press(K::z, false, true));  // repeat swallowed
    EXPECT_TRUE(view->handleKeyEvent({K::z, false}, &host));
    EXPECT_TRUE(press(K::equal, true));
    EXPECT_TRUE(press(K::keypadMinus, true));
    EXPECT_FALSE(press(K::z, true));  // Command-Z: undo
    EXPECT_FALSE(press(K::e));
    EXPECT_FALSE(press(K::up));
    // Five consumed Z and zoom events give four commands, because the repeated Z is consumed
    // without posting. The three keys that passed on add none.
    EXPECT_EQ(commands, (std::vector<std::string>{"zoomModeOn", "zoomModeOff", "zoomIn", "zoomOut"}));

    // Keys of another window, or with no host window at all, pass on untouched.
    FakeHostWindow other;
    EXPECT_FALSE(view->handleKeyEvent({K::space}, &other));
    view->disappear();
    view->appear(nullptr);
    // The view has no window and neither does the event. Two null pointers compare equal, so a
    // mere comparison of the two would accept the key.
    EXPECT_FALSE(view->handleKeyEvent({K::space}, nullptr));
    MainQueue::drain();
    // Checked after a drain, because closing is deferred: a wrongly accepted Space would show up
    // here and not before.
    EXPECT_TRUE(isPresented);
}

TEST_F(FullscreenImageModelTest, ClosingWaitsForTheNextTurnAndPutsTheWindowBack) {
    host.current = FullscreenHostWindow::kScreenSaverLevel;  // left lifted by an earlier view
    show({"a.jpg", "b.jpg"}, "a.jpg", &host);
    EXPECT_EQ(host.current, FullscreenHostWindow::kScreenSaverLevel);
    EXPECT_TRUE(view->handleKeyEvent({K::up, true, true}, &host));
    EXPECT_TRUE(isPresented);  // not before the handler has returned
    MainQueue::drain();
    EXPECT_FALSE(isPresented);
    view->disappear();
    // The level found on appearing was the lifted one, so restoring it would leave the window
    // above everything. In that case the window goes back to 0; an ordinary level, such as the 3
    // below, is put back as it was.
    EXPECT_EQ(host.current, 0);
    EXPECT_EQ(priorityCleared, 1);
    EXPECT_EQ(view->fullscreenHostWindow(), nullptr);
    EXPECT_FALSE(view->handleKeyEvent({K::space}, &host));

    host.current = 3;
    view->appear(&host);
    EXPECT_EQ(host.current, FullscreenHostWindow::kScreenSaverLevel);
    view->disappear();
    EXPECT_EQ(host.current, 3);
}

TEST_F(FullscreenImageModelTest, CommandEClosesAndOpensTheEditorInFrontOfTheWindow) {
    show({"a.jpg", "b.jpg"}, "b.jpg", &host);
    EXPECT_TRUE(press(K::e, true));
    EXPECT_FALSE(isPresented);
    // The recorded text proves the order: the window had come down to level 0 before the editor
    // was asked to open.
    EXPECT_EQ(editorOpened, (std::vector<std::string>{"b.jpg in front"}));
}

TEST_F(FullscreenImageModelTest, ANewPhotoResetsTheZoomAndPreloadsItsNeighboursOnly) {
    show({"a.jpg", "b.jpg", "c.x3f", "d.jpg"}, "a.jpg", &host);
    // The first photo has no previous neighbour.
    EXPECT_EQ(requests(), (std::vector<std::string>{"request b.jpg 256"}));
    // Sets a zoom by hand so that the reset on the next photo can be seen.
    view->isZoomed.set(true);
    view->zoomScale.set(3.0);
    press(K::right);  // b: neighbours a and the x3f file, which is never preloaded
    EXPECT_FALSE(view->isZoomed.get());
    EXPECT_EQ(view->zoomScale.get(), 1.0);
    press(K::right);
    press(K::right);  // d: the last photo has no next neighbour
    // By photo: a.jpg asks for b.jpg; b.jpg asks for a.jpg and skips c.x3f; c.x3f asks for b.jpg
    // and d.jpg; d.jpg has just the x3f file beside it and asks for nothing.
    EXPECT_EQ(requests(), (std::vector<std::string>{"request b.jpg 256", "request a.jpg 256", "request b.jpg 256",
                                                    "request d.jpg 256"}));
}

TEST_F(FullscreenImageModelTest, TheLogKeepsTheNewestFiftyInfoLines) {
    show({"a.jpg", "b.jpg"}, "a.jpg", &host);
    for (int i = 0; i < 60; ++i) view->log("line " + std::to_string(i));
    const std::vector<LogEntry>& entries = view->logMessages.get();
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_NE(entries.front().message.find("] line 10"), std::string::npos);
    EXPECT_EQ(entries.back().message.rfind("[", 0), 0u);
    EXPECT_EQ(entries.back().type, LogType::info);
}

}  // namespace
}  // namespace vt::test
