// SPDX-License-Identifier: GPL-3.0-or-later
// The log panel beside two status pills, on the tab given as its argument (the stored tab
// number), filled with sample data: a real camera JPEG from the fixtures with a sidecar, a
// few logged sidecar operations and a publishing batch. To look at; not a test.
#include "Browser/Selection/SelectionManager.h"
#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Panels/CacheSummary.h"
#include "Panels/PublishActivitySource.h"
#include "Panels/UI/CacheLogView.h"
#include "Panels/UI/CacheStatusPill.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/QtMainQueueExecutor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <fstream>

using namespace vt;
namespace fs = std::filesystem;

namespace {

// Fills CacheLogView and the status pills with prepared data and runs them in a plain Qt window.
// The order in main matters: first an empty home folder and the environment that points to it,
// then the Qt application and the main queue's executor, then the services, and last the widgets
// that read them. The panel gets the services as raw pointers to objects that main holds until the
// window is gone. The program ends by itself after 20 seconds.
class Images final : public SelectionImageSource {
public:
    const std::vector<ImageFile>& allImages() const override { return images; }
    std::vector<ImageFile> images;
};

// The rating of 7 is above the five stars the XMP tab draws at most, as a foreign program might
// write it. The crop runs from 0.1 to 0.9 down and from 0.2 to 0.8 across, so 80% of the height
// and 60% of the width remain.
const char* kSidecar = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
    xmp:Rating="7" xmp:Label="Red" xmp:ModifyDate="2024-05-01T14:03:07"
    crs:Version="15.0" crs:ProcessVersion="11.0" crs:HasSettings="True"
    crs:Exposure2012="+0.65" crs:Contrast2012="-30" crs:Shadows2012="+42"
    crs:Temperature="5500" crs:Tint="+12" crs:Vibrance="+20"
    crs:HasCrop="True" crs:CropTop="0.1" crs:CropLeft="0.2" crs:CropBottom="0.9" crs:CropRight="0.8"/>
 </rdf:RDF>
</x:xmpmeta>
)";

}  // namespace

int main(int argc, char** argv) {
    const fs::path home = fs::temp_directory_path() / "vantrel-log-panel-demo";
    // Clears what an earlier run left; copy_file below would otherwise throw because the photo is
    // already there.
    fs::remove_all(home);
    fs::create_directories(home / "photos");
    // Set before Qt and the services start, so that folders looked up through these variables lie
    // inside the demo's home.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    QApplication app(argc, argv);
    platform::MainQueue::installExecutor(std::make_shared<platform::QtMainQueueExecutor>());
    // Without an argument, or with one that is not a number, this gives tab 0, because atoll
    // returns 0 for such text.
    const std::int64_t tab = argc > 1 ? std::atoll(argv[1]) : 0;

    const fs::path fixtures = std::getenv("VANTREL_FIXTURES") ? std::getenv("VANTREL_FIXTURES") : "/work/shared/fixtures";
    const fs::path image = home / "photos" / "IMG_0042.jpg";
    fs::copy_file(fixtures / "piexif-1.1.3" / "r_canon.jpg", image);
    // The temporary stream closes at the end of this statement, so the sidecar is complete on disk
    // before the panel is built.
    std::ofstream(home / "photos" / "IMG_0042.xmp") << kSidecar;

    platform::UserDefaults defaults("demo", home / "config");
    // Must come before the panel is built, which chooses its first tab by this value.
    defaults.set("selectedLogTab", tab);
    auto selection = SelectionManager::make(defaults);
    auto images = std::make_shared<Images>();
    // Images announces no changes, so the list is filled before the selection gets it.
    images->images.emplace_back(image, Date{});
    selection->setImageSource(images);
    selection->selectImage(image);

    XMPOperationsLogger logger;
    logger.log("SET_RATING", "IMG_0042.jpg", "rating 4 → 5");
    logger.log("ROTATE_CW", "IMG_0040.nef", "orientation 1 → 6");
    logger.log("WRITE_SIDECAR", "a-rather-long-file-name-from-a-phone-export-2024-05-01-140307.heic",
               "crs:Exposure2012, crs:Contrast2012, crs:Temperature and 12 more properties written to the sidecar");
    logger.log("SET_LABEL", "IMG_0041.jpg", "");

    PublishedListsSource publishing;
    // One row for each phase. Only the exporting row points to the photo copied above; the other
    // paths lie outside the demo's home.
    publishing.rows.set({
        {"/photos/IMG_0040.jpg", "/photos/IMG_0040.jpg", {PublishPhase::Kind::done, 1, ""}},
        {"/photos/IMG_0041.jpg", "/photos/IMG_0041.jpg", {PublishPhase::Kind::uploading, 0.425, ""}},
        {"/photos/IMG_0042.jpg", image, {PublishPhase::Kind::exporting, 0, ""}},
        {"/photos/IMG_0043.x3f", "/photos/IMG_0043.x3f", {PublishPhase::Kind::failed, 0, "HTTP 503"}},
        {"/photos/IMG_0044.jpg", "/photos/IMG_0044.jpg", {PublishPhase::Kind::waiting, 0, ""}},
    });
    std::vector<PublishedGalleryEntry> galleries;
    // Eight galleries, each an hour older than the one before, so the newest comes first. Number 1
    // has a single photo, for the singular text. Number 2 is an iCloud share, so
    // recentWebGalleries would pick 0, 1, 3, 4, 5 and 6 of them.
    for (int i = 0; i < 8; ++i) {
        PublishedGalleryEntry e;
        e.id = "g" + std::to_string(i);
        e.title = i == 0 ? "Milano, primavera" : "Gallery " + std::to_string(i);
        e.photoCount = i == 1 ? 1 : 12 + i;
        e.createdAt = std::chrono::system_clock::now() - std::chrono::hours(i);
        e.link = "https://example.com/g/" + e.id;
        e.kind = i == 2 ? PublishedGalleryKind::iCloudShare : PublishedGalleryKind::publicWeb;
        e.sourcePaths = std::vector<std::string>{image.string()};
        galleries.push_back(e);
    }
    publishing.entries.set(galleries);

    CacheLogView::Services services;
    services.defaults = &defaults;
    services.selection = selection.get();
    services.xmpLogger = &logger;
    services.publishing = &publishing;
    services.computeSummary = computeCacheSummary;

    QWidget window;
    window.setWindowTitle("Log panel");
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(22, 22, 24));
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget;
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(16, 16, 16, 16);
    platform::Published<CacheStatus> busy({4, std::string("IMG_0042.jpg → 1024px"), 37, 1});
    platform::Published<CacheStatus> idle;
    // The flag chooses the form, false for the full pill and true for the compact one; both forms
    // appear for the busy and for the idle status.
    ll->addWidget(new CacheStatusPill(false, &busy), 0, Qt::AlignLeft);
    ll->addWidget(new CacheStatusPill(true, &busy), 0, Qt::AlignLeft);
    ll->addWidget(new CacheStatusPill(false, &idle), 0, Qt::AlignLeft);
    ll->addWidget(new CacheStatusPill(true, &idle), 0, Qt::AlignLeft);
    ll->addStretch(1);
    // The left column takes the spare width, since the panel's own is fixed.
    row->addWidget(left, 1);
    auto* panel = new CacheLogView(services);
    panel->setFixedWidth(CacheLogView::kIdealWidth);
    row->addWidget(panel);

    window.resize(700, 900);
    window.move(0, 0);
    window.show();
    QTimer::singleShot(20000, &app, &QApplication::quit);
    return app.exec();
}
