// SPDX-License-Identifier: GPL-3.0-or-later
// Shows one photo in the full-screen viewer, fed by the thumbnail cache in a fresh temporary
// home, for a while, then quits.
//
//   fullscreen_viewer_demo [--seconds N] [--grab out.png] [photo]
//
// Without a photo it shows a sample photo of the fixtures. The level on screen is written
// over the picture, as the browser's full-screen view does.
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/QtMainQueueExecutor.h"
#include "Viewer/UI/KeyHandlingFullscreenMTKView.h"
#include "Viewer/UI/MetalFullscreenViewWidget.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Connects the viewer's bindings to local variables of main and lets Qt's event loop drive the
// window until a timer ends it. The order of setup matters: the environment is redirected first,
// then the application and the main-queue executor are created, then the widget. The bindings
// refer to those locals, so they have to outlive the window.
void useFreshHome() {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vantrel-viewer-demo-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const fs::path folder = home / name;
        fs::create_directories(folder);
        ::setenv(name, folder.c_str(), 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    std::string grabPath;
    fs::path photo = fs::path(VANTREL_FIXTURES_DIR) / "pillow-9.4.0/xmp_test.jpg";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The increment consumes the option's value so that it is not taken for the photo. Text
        // that is no number gives 0, which quits as soon as the loop runs.
        if (arg == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (arg == "--grab" && i + 1 < argc) grabPath = argv[++i];
        else photo = arg;
    }
    // Comes before the application and the viewer exist, so whatever reads these variables later
    // finds the temporary folders.
    useFreshHome();

    QApplication app(argc, argv);
    vt::platform::MainQueue::installExecutor(std::make_shared<vt::platform::QtMainQueueExecutor>());

    // Declared before the window and therefore destroyed after it; the bindings below hold
    // references to them.
    std::string resolution;
    bool zoomed = false;
    double zoomScale = 1;
    std::vector<vt::LogEntry> log;
    std::optional<vt::Date> navigationStart;
    // Null until the label is built. A level reported before then is stored and printed, and the
    // label takes the stored text when it is created.
    QLabel* label = nullptr;

    vt::MetalFullscreenView state;
    state.imageURL = photo;
    state.isZoomed = vt::ViewerBinding<bool>::to(zoomed);
    state.zoomScale = vt::ViewerBinding<double>::to(zoomScale);
    state.currentResolution = {[&] { return resolution; },
                               [&](std::string text) {
                                   resolution = text;
                                   std::printf("%s\n", text.c_str());
                                   if (label) label->setText(QString::fromStdString(text));
                               }};
    state.logMessages = vt::ViewerBinding<std::vector<vt::LogEntry>>::to(log);
    state.navigationStartTime = vt::ViewerBinding<std::optional<vt::Date>>::to(navigationStart);

    vt::MetalFullscreenViewWidget window(state);
    window.setWindowTitle("Vantrel full-screen viewer");
    window.setStyleSheet("background: black;");
    // The window is the Qt parent and deletes the label.
    label = new QLabel(QString::fromStdString(resolution), &window);
    label->setStyleSheet("color: white; background: rgba(0,0,0,140); padding: 4px 8px; font-size: 14px;");
    label->move(16, 16);
    label->resize(200, 28);
    // Keeps the text above the sibling widgets that fill the window.
    label->raise();
    window.resize(1600, 1000);
    window.show();
    window.inputView()->setFocus();

    // Fractions of a second count: 2.5 becomes 2500 ms.
    QTimer::singleShot(int(seconds * 1000), &app, [&] {
        // The grab has to come before quitting, while the window is still on screen.
        if (!grabPath.empty()) window.grab().save(QString::fromStdString(grabPath));
        app.quit();
    });
    return app.exec();
}
