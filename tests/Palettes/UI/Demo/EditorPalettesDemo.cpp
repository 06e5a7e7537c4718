// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the colour-grading, HSL-curves and toolbox palettes attached to a stand-in editor
// window, as an editor window controller would attach them, to look at (for example under
// xvfb-run). Not a test. Usage: editor_palettes_demo [milliseconds before quitting]
// [screenshot.png]
#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"
#include "Palettes/HSLCurves/HSLCurveValueCodec.h"
#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"
#include "Palettes/UI/PBColorWheelsPalette.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PBToolboxPalette.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/QtMainQueueExecutor.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace vt;

// A photo-like backdrop that stands for the editor window and its edit view's values.
class EditorStandIn : public QWidget {
public:
    EditorStandIn() { setWindowTitle(QStringLiteral("Editor")); }
    // Nineteen floats in the colour wheel codec's order: x, y, luma and saturation for four
    // wheels, then three ranges.
    std::vector<float> wheels{0.1f, -0.35f, 0.0f, 0.2f,  -0.3f, 0.2f, 0.55f, 0.1f, -0.4f, 0.2f,
                              0.0f, 0.5f,   1.0f, 1.5f, 0.6f,  1.0f, 0.18f, 0.3f,  0.22f};
    // Empty until main encodes the sample curves into it.
    std::vector<float> hsl;
    std::string tool = "crop";

protected:
    // The gradient and the disc's centre follow the current widget size, so the backdrop fits
    // after a resize; the disc keeps its radius of 60.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor(52, 78, 112));
        sky.setColorAt(0.6, QColor(196, 150, 110));
        sky.setColorAt(1, QColor(40, 32, 28));
        p.fillRect(rect(), sky);
        p.setBrush(QColor(250, 230, 180));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(width() * 0.55, height() * 0.4), 60, 60);
    }
};

}  // namespace

// Builds the editor first, then wires each shared palette to it through callbacks and shows it.
// The application object has to exist before any widget.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Installed before the palettes are touched, so that work they post to the main queue can run
    // in Qt's event loop.
    platform::MainQueue::installExecutor(std::make_shared<platform::QtMainQueueExecutor>());
    // Without an argument, or with one that is not a number, this is 0 and the demo runs with no
    // timer.
    const int quitAfter = argc > 1 ? std::atoi(argv[1]) : 0;
    const QString screenshot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    // The callbacks below capture this local by reference, so it has to live for as long as they
    // can be called.
    EditorStandIn editor;
    editor.setGeometry(40, 30, 1500, 920);
    editor.show();

    HSLCurveSet curves(6);
    // Five points on the second of six curves; the encoded array has 6 counts and 10 coordinates,
    // 16 floats in all.
    curves[1] = {{0.0, 0.5}, {0.12, 0.78}, {0.33, 0.42}, {0.6, 0.5}, {0.85, 0.3}};
    editor.hsl = encodeHSLCurves(curves);

    // What an editor window controller does when its window becomes key.
    auto& wheelsPalette = PBColorWheelsPalette::shared();
    wheelsPalette.owner = &editor;
    // Reads the editor's array at the time of the call, so a later write is seen without wiring
    // the palette again.
    wheelsPalette.readValues = [&] { return editor.wheels; };
    wheelsPalette.beginGesture = [] { std::puts("Color Grading: begin"); };
    // Each write replaces the editor's values, whether or not it is a commit; the flag decides
    // just whether a line is printed.
    wheelsPalette.writeValues = [&](const std::vector<float>& v, bool commit) {
        editor.wheels = v;
        if (commit) std::puts("Color Grading: commit");
    };
    wheelsPalette.connectModel();
    wheelsPalette.wantsVisible = true;
    wheelsPalette.show(&editor);
    ZUVEColorWheelsVM::shared().load(editor.wheels);

    auto& hslPalette = PBHSLCurvesPalette::shared();
    hslPalette.owner = &editor;
    hslPalette.readValues = [&] { return editor.hsl; };
    hslPalette.beginGesture = [] { std::puts("HSL Curves: begin"); };
    hslPalette.writeValues = [&](const std::vector<float>& v, bool commit) {
        editor.hsl = v;
        if (commit) std::puts("HSL Curves: commit");
    };
    hslPalette.connectModel();
    hslPalette.wantsVisible = true;
    hslPalette.show(&editor);
    auto& hslModel = ZUVEHSLCurvesVM::shared();
    hslModel.setMode(ZUVEHSLCurveMode::hueVsSat);
    hslModel.load(editor.hsl);
    hslModel.selected.set(2);
    {
        // A before and after hue histogram, as the scope would report them.
        auto before = *hslModel.histogramsBefore, after = *hslModel.histograms;
        for (int k = 0; k < 256; ++k) {
            const double x = k / 255.0;
            // Two bell curves on a floor of 20, cut to whole counts: nearly 420 around x = 0.08
            // and nearly 280 around x = 0.58.
            before[0][static_cast<std::size_t>(k)] =
                std::uint32_t(400 * std::exp(-std::pow((x - 0.08) / 0.06, 2)) + 260 * std::exp(-std::pow((x - 0.58) / 0.1, 2)) + 20);
            // The same shape with its peaks moved and rescaled, to about 500 near 0.1 and 220 near
            // 0.6, so the two histograms can be told apart.
            after[0][static_cast<std::size_t>(k)] =
                std::uint32_t(480 * std::exp(-std::pow((x - 0.1) / 0.05, 2)) + 200 * std::exp(-std::pow((x - 0.6) / 0.1, 2)) + 20);
        }
        hslModel.histogramsBefore.set(before);
        hslModel.histograms.set(after);
        hslModel.hasLivePreview.set(true);
    }

    auto& toolbox = PBToolboxPalette::shared();
    toolbox.owner = &editor;
    // Together with pickTool this makes editor.tool the one record of the active tool: picking
    // writes it and this provider reads it.
    toolbox.activeToolProvider = [&] { return editor.tool; };
    toolbox.pickTool = [&](const std::string& id) { editor.tool = id; };
    toolbox.show(&editor);
    // Comes after the provider is set, since the selection to show is the editor's "crop".
    toolbox.syncSelection();

    if (quitAfter > 0) {
        QTimer::singleShot(quitAfter, &app, [&] {
            // Window 0 stands for the whole screen, so the picture includes the palettes, which
            // are windows of their own. It is taken before quitting, while they are still up.
            if (!screenshot.isEmpty()) QGuiApplication::primaryScreen()->grabWindow(0).save(screenshot);
            app.quit();
        });
    }
    return app.exec();
}
