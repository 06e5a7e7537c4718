// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the thumbnail grid, driven by the grid host, on a folder for a while, then quits.
//
//   grid_host_demo [--seconds N] [--hover-preview | --rename] [folder]
//
// --hover-preview shows a made-up preset preview in place of the second photo's thumbnail
// half-way through, as the Presets menu's hover does; --rename opens the rename sheet on it.
//
// Without a folder it gathers the sample images of the fixtures into a fresh folder (links,
// plus one subfolder). The caches and settings live in a fresh temporary home.
#include "Browser/Model/FolderManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/UI/QtMainQueueExecutor.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "SkiaGrid/UI/SkiaGridView.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Sets up a throwaway home, fills a photo folder if none was named, and runs one grid window on it
// inside a Qt application. The folder manager's listing is passed to the view whenever it changes,
// and the view writes its scroll position, sizes and column count back through bindings into a
// local struct. One timer acts on the second photo half-way through, another prints the final
// counts and quits. The home has to be set before anything reads the cache and settings paths, and
// it is removed after the event loop ends.
fs::path freshHome() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vantrel-grid-demo-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const fs::path folder = home / name;
        fs::create_directories(folder);
        ::setenv(name, folder.c_str(), 1);
    }
    return home;
}

// Links to the fixtures' photos, named after their folder so that equal names do not clash.
fs::path gatherFixtures(const fs::path& home) {
    const fs::path fixtures = VANTREL_FIXTURES_DIR;
    const fs::path folder = home / "Photos";
    const fs::path subfolder = folder / "Rotation";
    // Creates the parent folder "Photos" along with the subfolder.
    fs::create_directories(subfolder);
    const std::set<std::string> wanted = {"jpg", "jpeg", "png", "tif", "webp", "heic", "dng", "cr2", "cr3", "nef"};
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(fixtures, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Files below 1024 bytes or above 3,000,000 are passed over; both limits themselves are
        // still accepted.
        if (!it->is_regular_file() || it->file_size() < 1024 || it->file_size() > 3'000'000) continue;
        if (!wanted.count(vt::platform::lowercaseExtension(it->path()))) continue;
        const fs::path relative = fs::relative(it->path(), fixtures);
        // The first folder below the fixtures, cut to eight characters, becomes the prefix:
        // set-alpha-2/rotation/a.jpg is linked as Rotation/set-alph-a.jpg.
        const std::string project = relative.begin()->string().substr(0, 8);
        const fs::path target = (relative.parent_path().filename() == "rotation" ? subfolder : folder) /
                                (project + "-" + it->path().filename().string());
        fs::create_symlink(it->path(), target, error);
        // A link that cannot be made, for instance because the name is taken, is skipped. Left
        // set, the error would end the loop, which also stops on errors of the directory walk.
        error.clear();
    }
    return folder;
}

// A warm gradient with the preset's name: recognisably not the photo.
vt::platform::Picture previewPicture(int side) {
    // Three to two in shape: a side of 300 gives 300 by 200. The format has the same byte order as
    // the rgba8 buffer below, so rows can be copied without conversion.
    QImage image(side, side * 2 / 3, QImage::Format_RGBA8888);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor(255, 170, 60));
    gradient.setColorAt(1, QColor(190, 40, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(side / 8);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Warm preset"));
    // The painter has to finish before the image's pixels are read.
    painter.end();
    auto buffer = vt::platform::PictureBuffer::allocate(image.width(), image.height(), vt::platform::PixelFormat::rgba8());
    for (int y = 0; y < image.height(); ++y) std::memcpy(buffer->row(y), image.constScanLine(y), buffer->bytesPerRow());
    return std::move(*buffer).freeze(vt::platform::ColorSpace::sRGB());
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20;
    fs::path folder;
    bool hoverPreview = false;
    bool rename = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
        else if (arg == "--hover-preview") hoverPreview = true;
        else if (arg == "--rename") rename = true;
        else folder = arg;
    }
    // Comes before the application and the folder manager are created, so that they find the
    // temporary folders in the environment.
    const fs::path home = freshHome();
    if (folder.empty()) folder = gatherFixtures(home);

    QApplication app(argc, argv);
    // Hands the platform's main queue to Qt's event loop, so that work posted there runs on this
    // thread during exec.
    vt::platform::MainQueue::installExecutor(std::make_shared<vt::platform::QtMainQueueExecutor>());

    // The bindings below hold references to this struct. It is declared before the grid and the
    // view and therefore outlives both.
    struct WindowState {
        double scroll = 0;
        double thumb = 220;
        double contentHeight = 0;
        double viewHeight = 0;
        std::int64_t columns = 1;
    } state;
    vt::SkiaGridRepresentable grid;
    grid.scrollOffset = {[&] { return state.scroll; }, [&](double v) { state.scroll = v; }};
    grid.thumbnailSize = {[&] { return state.thumb; }, [&](double v) { state.thumb = v; }};
    // Reads as false throughout and has no setter, unlike the bindings around it.
    grid.disableAutoScroll = {[] { return false; }, {}};
    grid.contentHeight = {[&] { return state.contentHeight; }, [&](double v) { state.contentHeight = v; }};
    grid.viewHeight = {[&] { return state.viewHeight; }, [&](double v) { state.viewHeight = v; }};
    grid.columns = {[&] { return state.columns; }, [&](std::int64_t v) { state.columns = v; }};

    vt::SkiaGridView view(grid);
    view.setWindowTitle(QString::fromStdString("Grid host — " + folder.string()));
    view.setGeometry(0, 0, 1600, 1000);
    view.show();

    vt::FolderManager& folders = vt::FolderManager::shared();
    // Subscribed before navigateTo, so that the listing it brings about is not missed. The grid
    // description is changed in place and handed to the view again.
    auto listing = folders.filteredItems().subscribe([&](const std::vector<vt::BrowserItem>& items) {
        grid.items = items;
        view.update(grid);
        std::printf("grid host demo: %zu items\n", items.size());
        std::fflush(stdout);
    });
    folders.navigateTo(folder);

    // Half the running time in milliseconds: 20 seconds give 10,000 here and 20,000 for the timer
    // that quits.
    QTimer::singleShot(seconds * 500, &app, [&] {
        vt::GridItemRef second;
        int images = 0;
        for (const auto& item : view.gridView().core().items())
            if (!item->isFolder && ++images == 2) second = item;
        if (!second) return;
        auto& coordinator = view.coordinator();
        if (hoverPreview) {
            const auto tier = coordinator.hoverPreviewSize(second->url());
            // Without a preview size for this photo there is nothing to draw, and the timer's work
            // ends here.
            if (!tier) return;
            coordinator.prepareHoverPreview(second->url());
            coordinator.showHoverPreview(previewPicture(*tier), second->url());
            std::printf("grid host demo: hover preview on %s at %d px\n", second->name.c_str(), *tier);
        }
        if (rename) coordinator.rename(second->url());
        std::fflush(stdout);
    });
    QTimer::singleShot(seconds * 1000, &app, [&] {
        // The column count is the one the view wrote back through its binding, so it reflects the
        // real layout.
        std::printf("grid host demo: %zu cells, %lld columns\n", view.gridView().core().items().size(),
                    static_cast<long long>(state.columns));
        app.quit();
    });
    const int status = app.exec();
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up leaves the exit status
    // alone. Links are removed as links, which keeps the fixtures they point to.
    fs::remove_all(home, ignored);
    return status;
}
