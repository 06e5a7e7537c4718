// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the parameter panel of the test plug-in (every parameter type) beside a stand-in
// editor window. Runs in a scratch home of its own, never the user's.
// Usage: ofx_panel_demo [milliseconds before quitting] [png of the panel] [menu]
// With "menu" two presets are stored and the presets menu is opened.
#include "OFX/Host/PBOFXHost.h"
#include "OFX/Presets/OFXPluginPresets.h"
#include "OFX/Plugins/OFXPluginCatalog.h"
#include "OFX/UI/OFXParamsPanelController.h"
#include "OFXTestBundles.h"
#include "Palettes/UI/PBPaletteControls.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Platform/Image/ColorSpace.h"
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

// Makes a fresh directory under the system temp folder and points the process environment at it.
// mkdtemp fills in the XXXXXX inside templ itself, so root has to be built after the call. A
// failure aborts, because carrying on would leave HOME set to the user's own. main calls this
// first, before QApplication or the preset code can look up a home.
fs::path scratchHome() {
    std::string templ = (fs::temp_directory_path() / "ofx-panel-demo-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    const fs::path root(templ);
    // HOME pairs with an empty sub-path and so becomes the root itself, while the XDG folders lie
    // below it. The last argument of setenv replaces values inherited from the shell.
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

// A warm gradient standing in for a snapshot of the image.
platform::Picture snapshot() {
    // Three bytes per pixel, which is why the column offset below is 3 * x.
    auto buffer = platform::PictureBuffer::allocate(320, 213, platform::PixelFormat::rgb8());
    for (int y = 0; y < buffer->height(); ++y) {
        for (int x = 0; x < buffer->width(); ++x) {
            std::uint8_t* p = buffer->row(y) + 3 * x;
            // Integer arithmetic keeps each channel within a byte: red runs from 120 to 239 across
            // the width, green from 60 to 159 down the height, and blue falls from 120 to 40.
            p[0] = std::uint8_t(120 + x * 120 / 320);
            p[1] = std::uint8_t(60 + y * 100 / 213);
            p[2] = std::uint8_t(40 + (320 - x) * 80 / 320);
        }
    }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = scratchHome();
    QApplication app(argc, argv);
    platform::MainQueue::installExecutor(std::make_shared<platform::QtMainQueueExecutor>());
    // atoi gives 0 for text that is not a number, and 0 means no quit timer, so the demo then runs
    // until it is closed.
    const int quitAfter = argc > 1 ? std::atoi(argv[1]) : 0;
    const QString shot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const bool openMenu = argc > 3 && std::string(argv[3]) == "menu";

    const fs::path plugins = test::freshPluginHome();
    test::installBundle(plugins, "VTTestEffects");
    // Has to come before scanAndDescribe, so that the scan looks in the scratch plug-in folder.
    // The lambda keeps its own copy of the path.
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

    // Every value is an array with one element per component, even for scalars: exposure holds one
    // number, offset two.
    const ValueMap look{{"exposure", ValueArray{0.7}}, {"offset", ValueArray{0.1, -0.2}}, {"invert", ValueArray{1}},
                        {"look", ValueArray{"cold"}}};
    OFXParamsPanelController panel(
        "org.vantrel.test.Everything", "Everything", look,
        [](const ValueMap& overrides, bool committed) {
            std::cout << (committed ? "committed " : "live ") << overrides.size() << " overrides\n";
        },
        [&app] { app.quit(); });
    panel.window()->orderFront();
    if (openMenu) {
        const platform::Picture picture = snapshot();
        OFXPluginPresets::save("org.vantrel.test.Everything", "Cold morning", look, &picture);
        OFXPluginPresets::save("org.vantrel.test.Everything", "Bright", {{"gain", ValueArray{1.6}}});
        // Fires only once app.exec() runs, so a quit time under 500 ms ends the demo before the
        // menu opens.
        QTimer::singleShot(500, &app, [&] { panel.presetsButton()->click(); });
    }

    if (quitAfter > 0) {
        // The picture is taken before quit(), while the panel is still on screen. Capturing by
        // reference is fine because panel and shot live until main returns, after the event loop
        // has ended.
        QTimer::singleShot(quitAfter, &app, [&] {
            if (!shot.isEmpty()) panel.window()->grab().save(shot);
            app.quit();
        });
    }
    const int status = app.exec();
    // The error_code overload does not throw, so a failed clean-up leaves the exit status of the
    // application unchanged.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
