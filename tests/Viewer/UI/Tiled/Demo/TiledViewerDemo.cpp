// SPDX-License-Identifier: GPL-3.0-or-later
// Shows one image in the tiled viewer, for looking at by eye and for screenshots.
// Usage: tiled_viewer_demo IMAGE [--quit-after MILLISECONDS]
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/UI/QtMainQueueExecutor.h"
#include "Viewer/UI/Tiled/KeyHandlingImageMTKView.h"
#include "Viewer/UI/Tiled/MetalImageViewRepresentable.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vt;

namespace {

// Level 0 at the image's size, then halves down to a level that fits one tile.
std::vector<PyramidLevel> pyramidFor(int width, int height) {
    std::vector<PyramidLevel> levels;
    for (int index = 0;; ++index) {
        levels.push_back(PyramidLevel{index, width, height, index > 0});
        // Tested after the push, so even a tiny image gets one level. With 256-pixel tiles, 1000 x
        // 600 gives 1000 x 600, 500 x 300 and 250 x 150. The checks against 2 stop a thin strip
        // before halving makes a side zero.
        if (std::max(width, height) <= kTileSize || width < 2 || height < 2) break;
        width /= 2;
        height /= 2;
    }
    return levels;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE [--quit-after MILLISECONDS]\n", argv[0]);
        return 2;
    }
    // Must exist before the first widget is made. It is also declared before the view, so it is
    // destroyed after it.
    QApplication app(argc, argv);
    // Lets work posted to the main queue run in Qt's event loop.
    platform::MainQueue::installExecutor(std::make_shared<platform::QtMainQueueExecutor>());

    // Opened here for the pixel size alone; the viewer gets the path.
    auto source = platform::ImageSource::open(argv[1]);
    if (!source) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], source.error().message.c_str());
        return 1;
    }
    MetalImageViewRepresentable representable;
    representable.imageDocument.id = UUID::random();
    representable.imageDocument.url = argv[1];
    representable.imageDocument.pyramidLevels =
        pyramidFor(source->properties().pixelWidth, source->properties().pixelHeight);

    std::unique_ptr<KeyHandlingImageMTKView> view(representable.make());
    view->setWindowTitle("Tiled viewer");
    view->resize(1600, 1000);
    view->show();
    representable.updateView(*view, *view->retainedCoordinator);

    // argc is tested first so that argv[3] exists. Text that is not a number becomes 0 and quits
    // as soon as the loop runs.
    if (argc >= 4 && std::strcmp(argv[2], "--quit-after") == 0)
        QTimer::singleShot(std::atoi(argv[3]), &app, &QApplication::quit);
    return app.exec();
}
