// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Inspector/XMPDataText.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/UI/XMPDataWindowController.h"
#include "Metadata/UI/XMPDataWindowView.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Image/ImageDestination.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Never destroyed: Qt's own globals may already be gone when exit handlers run.
QApplication& application() {
    // QApplication keeps references to argc and argv for its whole life, so these are static
    // rather than locals of the first call. The name array is writable because argv takes char*,
    // not const char*.
    static int argc = 1;
    static char name[] = "metadata_ui_tests";
    static char* argv[] = {name, nullptr};
    static platform::detail::NoDestructor<QApplication> app(argc, argv);
    return *app;
}

// Returns void because gtest's ASSERT macros may only stand in such functions. A failed one leaves
// this helper alone; its caller carries on.
void writePlainJPEG(const fs::path& path) {
    auto buffer = platform::PictureBuffer::allocate(32, 24, platform::PixelFormat::rgb8());
    ASSERT_TRUE(buffer.ok());
    // Filled through row(y), so nothing is assumed about padding between rows; 32 pixels × 3
    // channels make 96 bytes each.
    for (int y = 0; y < 24; ++y) std::fill_n(buffer->row(y), 32 * 3, std::uint8_t(90));
    const platform::Picture picture = std::move(*buffer).freeze(platform::ColorSpace::sRGB());
    ASSERT_TRUE(platform::ImageDestination::write(picture, path, platform::ImageFormat::jpeg).ok());
}

class XMPDataWindowTests : public ::testing::Test {
protected:
    // The application comes first because no QWidget can be made without one. The caches are
    // cleared so that sidecar state from an earlier test does not leak in. The body runs after the
    // members are initialized, so image_ is already set.
    XMPDataWindowTests() {
        application();
        writePlainJPEG(image_);
        XMPSidecarManager::clearCaches();
    }

    // Declared before the paths, which are built from it during initialization.
    test::TempDir dir_;
    fs::path image_ = dir_ / "photo.jpg";
    fs::path sidecar_ = dir_ / "photo.xmp";
};

TEST_F(XMPDataWindowTests, OpensOffscreenAndShowsTheSidecarText) {
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>\n";
    test::writeFile(sidecar_, packet);

    // QPointer turns null when its object is deleted, which is how the end of the test sees that a
    // closed window is gone.
    QPointer<XMPDataWindowController> window = showXMPDataWindow(image_);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "XMP Data - photo.jpg");
    EXPECT_EQ(window->size(), QSize(800, 600));

    auto* view = qobject_cast<XMPDataWindowView*>(window->centralWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->textEditor()->toPlainText().toStdString(), "=== XMP Sidecar File: photo.xmp ===\n\n" + packet);
    EXPECT_EQ(view->findChild<QLabel*>("xmpTitle")->text(), "XMP Metadata");
    EXPECT_EQ(view->findChild<QLabel*>("xmpFileName")->text(), "photo.jpg");
    EXPECT_FALSE(window->grab().isNull());

    // Each command opens a window of its own.
    QPointer<XMPDataWindowController> second = showXMPDataWindow(image_);
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(second.data(), window.data());

    window->close();
    second->close();
    // Deferred deletions are delivered by an event loop, and none runs here, so they are flushed
    // by hand; without this both pointers would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(second.isNull());
}

TEST_F(XMPDataWindowTests, TypingChangesNothingOnDiskAndIsLostOnRebuild) {
    test::writeFile(sidecar_, "<x:xmpmeta/>");
    XMPDataWindowView view(image_);
    const QString shown = view.textEditor()->toPlainText();
    view.show();
    view.textEditor()->setFocus();
    QTest::keyClicks(view.textEditor(), "typed");
    EXPECT_NE(view.textEditor()->toPlainText(), shown);
    EXPECT_EQ(test::readFile(sidecar_), "<x:xmpmeta/>");

    view.rebuild();
    EXPECT_EQ(view.textEditor()->toPlainText(), shown);
}

TEST_F(XMPDataWindowTests, AnImageWithoutAnyXMPGetsAnAlertInstead) {
    QString text, informative, button;
    // Set up before the call because the alert blocks inside it: the timer fires in the alert's
    // own event loop, reads the box and clicks OK, which lets showXMPDataWindow return. Capturing
    // locals by reference works since that happens before the test function ends.
    QTimer::singleShot(0, [&] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        // Copied out before the click, as the box may be gone once showXMPDataWindow has returned.
        text = alert->text();
        informative = alert->informativeText();
        button = alert->button(QMessageBox::Ok)->text();
        alert->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(showXMPDataWindow(image_), nullptr);
    EXPECT_EQ(text, "No XMP Data");
    EXPECT_EQ(informative, "This image does not have XMP sidecar file or embedded XMP metadata.");
    EXPECT_EQ(button, "OK");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace vt
