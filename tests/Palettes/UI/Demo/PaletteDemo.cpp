// SPDX-License-Identifier: GPL-3.0-or-later
// Shows a chrome palette with a section stack and each standard control above a stand-in
// editor window. Usage: palette_demo [milliseconds before quitting]
#include "Palettes/UI/PBPaletteChromeView.h"
#include "Palettes/UI/PBPaletteColorWell.h"
#include "Palettes/UI/PBPaletteControls.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PBPaletteSectionStack.h"
#include "Palettes/UI/PBPaletteStackScrollView.h"
#include "Palettes/UI/PaletteChromeConstruction.h"
#include "Palettes/UI/PaletteLabels.h"
#include "Palettes/UI/PaletteWindowPlacement.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <cstdlib>

namespace {

using namespace vt;

// A dark, photo-like backdrop.
class EditorStandIn : public QWidget {
public:
    EditorStandIn() { setWindowTitle(QStringLiteral("Editor")); }

protected:
    // Positions derive from the current widget size, so the picture adapts to a resize, apart from
    // the fixed radius of the disc.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor(52, 78, 112));
        sky.setColorAt(0.6, QColor(196, 150, 110));
        sky.setColorAt(1, QColor(40, 32, 28));
        p.fillRect(rect(), sky);
        p.setBrush(QColor(250, 230, 180));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(width() * 0.7, height() * 0.45), 60, 60);
    }
};

// Builds a label, a slider from 0 to 100 and a number field in one line. The returned widget has
// no parent yet, so the caller must place it in something that takes ownership.
QWidget* sliderRow(const QString& name, const PaletteSectionPath& path, int value, const QString& tooltip = {}) {
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // The last argument grows by 10 with each level of nesting: 10 for {"Color"}, 20 for {"Color",
    // "Advanced"}.
    line->addWidget(makePaletteRowLabel(name, tooltip, 10.0 * double(path.size())));
    auto* slider = new PBPaletteSlider();
    // Set before the value, because a slider forces its value into the range it has at that
    // moment.
    slider->setRange(0, 100);
    slider->setValue(value);
    line->addWidget(slider, 1);
    auto* field = new PBPaletteTextField(QString::number(value));
    field->setFixedWidth(40);
    field->setAlignment(Qt::AlignRight);
    // Connected after setValue, so the field gets its first text from its constructor and later
    // ones from here. Naming the field as context ends the connection when the field is destroyed.
    QObject::connect(slider, &QSlider::valueChanged, field, [field](int v) { field->setText(QString::number(v)); });
    line->addWidget(field);
    return row;
}

// Like sliderRow, but for a control that keeps its natural width: it is aligned left and the
// stretch after it takes the spare room. Adding the control to the layout makes the row its
// parent.
QWidget* controlRow(const QString& name, const PaletteSectionPath& path, QWidget* control) {
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(makePaletteRowLabel(name, {}, 10.0 * double(path.size())));
    line->addWidget(control, 0, Qt::AlignLeft);
    line->addStretch(1);
    return row;
}

}  // namespace

// Fills a section stack, wraps it in a chrome panel, places that beside the editor window and runs
// until the panel is closed or the timer fires.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int quitAfter = argc > 1 ? std::atoi(argv[1]) : 0;

    EditorStandIn editor;
    editor.setGeometry(60, 40, 1420, 900);
    editor.show();

    // Shared by the value stored below and by the stack. The value has to be written before the
    // stack is created, because folded sections are loaded when their holder is constructed.
    const std::string collapsedKey = "PaletteDemo.collapsed";
    // Grain starts folded, as a user would have left it.
    platform::UserDefaults::standard().set(collapsedKey, Value(Value::Array{Value("Grain")}));

    auto* scroll = new PBPaletteStackScrollView();
    auto* stack = new PBPaletteSectionStack(scroll, collapsedKey);
    // A path lists the titles from the outermost section inwards. Advanced repeats "Color" as its
    // first element, which is what nests it there, so folding Color hides it as well.
    const PaletteSectionPath color{"Color"}, advanced{"Color", "Advanced"}, grain{"Grain"}, halation{"Halation"};
    // The number is the nesting depth, one less than the length of the path: 0 here and 1 for
    // Advanced. Sections and rows are added in the order in which they are listed.
    stack->addSection(0, color);
    stack->addRow(sliderRow("Exposure", color, 50), color);
    stack->addRow(sliderRow("Saturation", color, 64), color);
    stack->addRow(sliderRow("Shadow Compression Strength", color, 30, "Shadow Compression Strength"), color);
    stack->addSection(1, advanced);
    stack->addRow(sliderRow("Rolloff", advanced, 20), advanced);
    auto* mode = new PBPalettePopUpButton();
    mode->addItems({"Print", "Negative", "Reversal"});
    stack->addRow(controlRow("Mode", advanced, mode), advanced);
    stack->addSection(0, grain);
    stack->addRow(sliderRow("Amount", grain, 12), grain);
    stack->addRow(sliderRow("Size", grain, 40), grain);
    stack->addSection(0, halation);
    auto* well = new PBPaletteColorWell();
    well->setColor(QColor(230, 90, 50));
    stack->addRow(controlRow("Tint", halation, well), halation);
    stack->addRow(sliderRow("Radius", halation, 35), halation);
    stack->addRow(makePaletteSeparator(), halation);
    stack->addRow(controlRow("Defaults", halation, new PBPaletteButton(QStringLiteral("Reset"))), halation);

    // The fields are named in the order in which the struct declares them, as designated
    // initializers require. The close action ends the event loop, and the panel itself is deleted
    // at the end of main.
    PBPalettePanel* panel = makeChromePalette({.title = QStringLiteral("Film Look — Parameters"),
                                               .content = scroll,
                                               .contentSize = QSize(320, 380),
                                               .resize = PBPaletteResize::vertical,
                                               .closeAction = [&] { app.quit(); },
                                               .frameAutosaveName = QStringLiteral("PaletteDemo"),
                                               .minimumSize = QSize(320, 160)});
    // Creates a new menu on each call and passes its ownership to the caller. The actions belong
    // to the menu, while the lambdas hold a plain pointer to the stack, which must still exist
    // when an item is chosen.
    panel->paletteChrome->setMenuBuilder([stack] {
        auto menu = std::make_unique<QMenu>();
        QObject::connect(menu->addAction(QStringLiteral("Expand All")), &QAction::triggered, [stack] { stack->setAllExpanded(true); });
        QObject::connect(menu->addAction(QStringLiteral("Collapse All")), &QAction::triggered, [stack] { stack->setAllExpanded(false); });
        return menu;
    });
    // Placing comes before showing, so the panel has its position when it appears. The clamp comes
    // last and corrects a position that does not fit the screen.
    placePalette(panel, PBPaletteAnchor::topRight, &editor);
    panel->orderFront();
    clampPaletteToScreen(panel);

    // With 0 no timer is started and the demo stays open until it is closed.
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    // Kept in a variable so that the panel can be deleted before returning, while the application
    // object still exists; widgets must not outlive it.
    const int status = app.exec();
    delete panel;
    return status;
}
