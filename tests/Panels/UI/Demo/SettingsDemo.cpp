// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings window on the pane named by its first argument ("Folders", "Display", …),
// with a remembered last folder and favourites of which one sits on an unplugged disk; a
// second argument "sandbox" shows the pane as the sandboxed copy would, "scan" runs a plug-in
// scan that reports made-up plug-ins. With a third argument, saves a picture of the window
// there and quits. To look at; not a test.
#include "Panels/Settings/FoldersPreferencesModel.h"
#include "Panels/UI/Settings/PreferencesView.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/Paths.h"
#include "Platform/UI/QtMainQueueExecutor.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <cstring>

using namespace vt;
namespace fs = std::filesystem;

// Opens PreferencesView on services that answer with prepared data, inside a home folder emptied
// at each start. The environment is set before Qt starts, and the main queue gets its executor
// before the view is built. The view receives functions and not data: it calls makeFoldersModel
// for the folders pane's model and scanPlugins for a report. Depending on the arguments, main then
// presses the scan button, and either saves a picture or leaves the window open for 20 seconds.
int main(int argc, char** argv) {
    const fs::path home = fs::temp_directory_path() / "vantrel-settings-demo";
    fs::remove_all(home);
    fs::create_directories(home / "Pictures/Trips/Iceland 2024");
    fs::create_directories(home / "Pictures/Clients");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);

    QApplication app(argc, argv);
    platform::MainQueue::installExecutor(std::make_shared<platform::QtMainQueueExecutor>());
    // An unknown pane name falls back to Folders.
    const auto pane = preferencesPaneFromRawValue(argc > 1 ? argv[1] : "Folders").value_or(PreferencesPane::folders);
    // Both flags read the same argument, so they exclude each other. Any other word sets neither,
    // which leaves the third argument usable for a picture of the plain pane.
    const bool sandboxed = argc > 2 && std::strcmp(argv[2], "sandbox") == 0;
    const bool scan = argc > 2 && std::strcmp(argv[2], "scan") == 0;

    platform::UserDefaults defaults("demo", home / "config");
    platform::Published<std::vector<MappedFolder>> favourites;
    favourites.set({
        MappedFolder{UUID::random(), home / "Pictures/Trips/Iceland 2024"},
        MappedFolder{UUID::random(), home / "Pictures/Clients"},
        MappedFolder{UUID::random(), "/media/photographer/Archive Disk/Shoots/2019/Weddings and other commissions"},
    });

    PreferencesView::Services services;
    services.defaults = &defaults;
    // Captures main's locals by reference; home and favourites are declared before the view and so
    // are still there when it is destroyed.
    services.makeFoldersModel = [&] {
        FoldersPreferencesModel::Services s;
        s.loadLastFolder = [&] { return VTSecurityScope::BookmarkRecord{(home / "Pictures/Clients").string(), {}}; };
        s.canAccess = [](const fs::path& url) { return VTSecurityScope::canAccess(url); };
        s.accessQueue = platform::DispatchQueue::global(platform::QoS::userInitiated);
        s.isSandboxed = [sandboxed] { return sandboxed; };
        s.requestAccess = [](const fs::path& url, const std::optional<std::string>& key) {
            return VTSecurityScope::requestAccess(url, key);
        };
        // Changes to the favourites stay in memory and are not written anywhere.
        s.saveFavourites = [] {};
        s.applicationData = [] { return platform::Paths::appSupportFolder(); };
        return std::make_unique<FoldersPreferencesModel>(favourites, s);
    };
    services.scanPlugins = [] {
        // One plug-in that was described and one bundle that failed to load, so both kinds of
        // entry can be seen with no plug-in installed.
        return std::string("• org.example.grain  v1.2\n  «Film Grain»  —  Stylize\n  contexts: Filter, General\n"
                           "  clips: 2, parameters: 3\n    · amount (OfxParamTypeDouble) — Amount\n"
                           "    · size (OfxParamTypeDouble) — Grain size\n    · mono (OfxParamTypeBoolean)\n\n"
                           "✗ Broken.ofx.bundle — dlopen: cannot open shared object file\n\n");
    };

    PreferencesView view(services);
    view.setWindowTitle("Settings");
    view.setPane(pane);
    view.move(0, 0);
    view.show();
    if (scan)
        for (auto* button : view.findChildren<QPushButton*>())
            if (button->text() == "Scan OFX plugins") button->click();
    if (argc > 3) {
        const QString out = QString::fromLocal8Bit(argv[3]);
        // The delay lets the event loop lay out and paint the window, and lets queued results
        // arrive, before the picture is taken. The view may be captured by reference because
        // exec() returns before it is destroyed.
        QTimer::singleShot(800, &app, [&view, out] {
            view.grab().save(out);
            QApplication::quit();
        });
    } else {
        QTimer::singleShot(20000, &app, &QApplication::quit);
    }
    return app.exec();
}
