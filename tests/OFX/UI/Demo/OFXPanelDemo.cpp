// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the parameter panel of the test plug-in (every parameter type) beside a stand-in
// editor window. Runs in a scratch home of its own, never the user's.
// Usage: ofx_panel_demo [milliseconds before quitting] [png of the panel]
#include "OFX/Host/PBOFXHost.h"
#include "OFX/Plugins/OFXPluginCatalog.h"
#include "OFX/UI/OFXParamsPanelController.h"
#include "OFXTestBundles.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/QtMainQueueExecutor.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace vt;

fs::path scratchHome() {
    std::string templ = (fs::temp_directory_path() / "ofx-panel-demo-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    const fs::path root(templ);
    for (const auto& [name, sub] : {std::pair{"HOME", ""}, {"XDG_DATA_HOME", ".local/share"},
                                    {"XDG_CACHE_HOME", ".cache"}, {"XDG_CONFIG_HOME", ".config"}}) {
        fs::create_directories(root / sub);
        ::setenv(name, (root / sub).c_str(), 1);
    }
    return root;
}

class EditorStandIn : public QWidget {
public:
    EditorStandIn() { setWindowTitle(QStringLiteral("Editor")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor(52, 78, 112));
        sky.setColorAt(0.6, QColor(196, 150, 110));
        sky.setColorAt(1, QColor(40, 32, 28));
        p.fillRect(rect(), sky);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = scratchHome();
    QApplication app(argc, argv);
    platform::MainQueue::installExecutor(std::make_shared<platform::QtMainQueueExecutor>());
    const int quitAfter = argc > 1 ? std::atoi(argv[1]) : 0;
    const QString shot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    const fs::path plugins = test::freshPluginHome();
    test::installBundle(plugins, "VTTestEffects");
    OFXPluginCatalog::shared().setSettingsForTesting([plugins] {
        OFXScanSettings settings;
        settings.folders = {plugins};
        settings.user = ::geteuid();
        return settings;
    });
    PBOFXHost::scanAndDescribe();

    EditorStandIn editor;
    editor.setGeometry(40, 40, 1500, 920);
    editor.show();

    const ValueMap look{{"exposure", ValueArray{0.7}}, {"offset", ValueArray{0.1, -0.2}}, {"invert", ValueArray{1}},
                        {"look", ValueArray{"cold"}}};
    OFXParamsPanelController panel(
        "org.vantrel.test.Everything", "Everything", look,
        [](const ValueMap& overrides, bool committed) {
            std::cout << (committed ? "committed " : "live ") << overrides.size() << " overrides\n";
        },
        [&app] { app.quit(); });
    panel.window()->orderFront();

    if (quitAfter > 0) {
        QTimer::singleShot(quitAfter, &app, [&] {
            if (!shot.isEmpty()) panel.window()->grab().save(shot);
            app.quit();
        });
    }
    const int status = app.exec();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
