// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEHSLCurvesPaletteView.h"

#include "Palettes/HSLCurves/HSLCurveModeText.h"
#include "Palettes/HSLCurves/HSLCurveQuickPoints.h"
#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"
#include "Palettes/UI/PaletteColors.h"
#include "Palettes/UI/PaletteGlyphButton.h"
#include "Palettes/UI/PaletteSymbols.h"
#include "Palettes/UI/ZUVEHSLCurveBody.h"
#include "Palettes/UI/ZUVEHSLCurveField.h"
#include "Platform/UI/SystemFont.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {
namespace {

// Builds the HSL-curves palette from a header with mode buttons, the curve surface and a row of
// point controls, then keeps them in step with the model. Clicks and typed values go to vm_ or
// entry_. Published changes come back through refresh(), which rereads the model and rewrites the
// widgets, so the widgets hold no curve state of their own. The helpers at the top supply the
// small buttons and labels. Hiding the view settles a pending edit, and the root widget places the
// view on the shared model.
QColor primaryAt(double opacity) { return paletteColors::whiteAt(opacity); }
// Takes the highlight colour of the controls palette and replaces its alpha, so the plate lets the
// background through.
QColor accentAt(double opacity) {
    QColor c = paletteColors::controls(false).color(QPalette::Highlight);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

// A mode button: its short label on a small rounded plate that is the accent colour while
// its mode is shown.
class ModeButton : public QAbstractButton {
public:
    ModeButton(const HSLCurveModeText& text, QWidget* parent) : QAbstractButton(parent) {
        setText(QString::fromUtf8(text.buttonLabel));
        setToolTip(QString::fromUtf8(text.title));
        setFixedSize(24, 16);
        setFocusPolicy(Qt::NoFocus);
        // Being checkable, the button flips its own mark on a click, even when its mode is already
        // shown; refresh() then sets the mark from the model.
        setCheckable(true);
        setFont(platform::systemFont(9, QFont::DemiBold));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 3, 3);
        p.fillPath(plate, isChecked() ? accentAt(0.45) : primaryAt(0.08));
        p.setPen(paletteColors::label());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A 9-point filled circle that adds a point at its input with one click.
class QuickPointButton : public QAbstractButton {
public:
    // The point is copied into point_ because paintEvent needs its look long after the
    // constructor's reference is gone.
    QuickPointButton(const HSLCurveQuickPoint& point, QWidget* parent) : QAbstractButton(parent), point_(point) {
        setFixedSize(9, 9);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QString::fromUtf8(point.help));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        using Look = HSLCurveQuickPoint::Look;
        QColor fill;
        switch (point_.look) {
        case Look::red: fill = QColor(255, 69, 58); break;
        case Look::yellow: fill = QColor(255, 214, 10); break;
        case Look::green: fill = QColor(48, 209, 88); break;
        case Look::cyan: fill = QColor(100, 210, 255); break;
        case Look::blue: fill = QColor(10, 132, 255); break;
        case Look::magenta: fill = QColor::fromRgbF(0.85f, 0.2f, 0.85f); break;
        case Look::black: fill = Qt::black; break;
        case Look::white: fill = Qt::white; break;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Black and white get a thin translucent outline, which keeps them visible on a background
        // of similar brightness; the coloured circles are drawn without one.
        const bool outlined = point_.look == Look::black || point_.look == Look::white;
        p.setPen(outlined ? QPen(primaryAt(0.4), 0.5) : Qt::NoPen);
        p.setBrush(fill);
        // The inset of 0.5 on each side leaves a circle 8 across in the 9-point button, so half of
        // the outline's width, 0.25, still fits inside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    HSLCurveQuickPoint point_;
};

// Changes the text colour in a copy of the label's palette, leaving its other colours as they
// were.
QLabel* smallLabel(double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(platform::systemFont(size));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// size applies to the glyph; the button itself stays 18 by 18, so the clickable area does not
// depend on the symbol.
PaletteGlyphButton* symbolButton(const char* symbol, double size, const char* help, QWidget* parent) {
    auto* button = new PaletteGlyphButton(QString::fromLatin1(symbol), size, paletteColors::label(), parent);
    button->setFixedSize(18, 18);
    button->setToolTip(QString::fromUtf8(help));
    return button;
}

}  // namespace

// The order matters: refresh() and the subscriptions use the labels, fields, buttons and
// quickRow_, so these are all created first.
ZUVEHSLCurvesPaletteView::ZUVEHSLCurvesPaletteView(ZUVEHSLCurvesVM& vm, QWidget* parent)
    : QWidget(parent), vm_(vm), entry_(vm) {
    setFixedWidth(kWidth);
    setMinimumHeight(250);
    setPalette(paletteColors::controls(false));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);

    // Header row.
    auto* header = new QHBoxLayout();
    header->setContentsMargins(8, 6, 8, 6);
    header->setSpacing(6);
    title_ = smallLabel(12, paletteColors::label(), this);
    // Replaces the regular font set by smallLabel() with a bolder one of the same size; the colour
    // stays.
    title_->setFont(platform::systemFont(12, QFont::DemiBold));
    header->addWidget(title_);
    target_ = smallLabel(10, paletteColors::secondaryLabel(), this);
    target_->setObjectName(QStringLiteral("zuve.hslcurves.target"));
    header->addWidget(target_);
    // The stretch takes up the free width, keeping the titles at the left and the buttons at the
    // right.
    header->addStretch(1);
    header->addSpacing(4);
    // refresh() matches a button's position in modeButtons_ against rawValue(mode), so
    // kAllHSLCurveModes has to list the modes in raw-value order starting at 0.
    for (ZUVEHSLCurveMode mode : kAllHSLCurveModes) {
        auto* button = new ModeButton(hslCurveModeText(mode), this);
        button->setObjectName(QStringLiteral("zuve.hslcurves.mode.%1").arg(rawValue(mode)));
        connect(button, &QAbstractButton::clicked, this, [this, mode] {
            vm_.setMode(mode);
            refresh();  // the pressed button's own check mark follows the model, not the click
        });
        header->addWidget(button);
        modeButtons_.push_back(button);
    }
    auto* divider = new QFrame(this);
    divider->setFixedSize(1, 14);
    divider->setAutoFillBackground(true);
    QPalette dividerColour = divider->palette();
    dividerColour.setColor(QPalette::Window, paletteColors::hairline());
    divider->setPalette(dividerColour);
    header->addWidget(divider);
    expand_ = symbolButton("arrow.up.left.and.arrow.down.right", 10, "Expand (not available yet)", this);
    expand_->setEnabled(false);
    header->addWidget(expand_);
    // The tooltip is empty here because it names the current curve; refresh() fills it in for the
    // mode.
    resetCurve_ = symbolButton("arrow.counterclockwise", 10, "", this);
    resetCurve_->setObjectName(QStringLiteral("zuve.hslcurves.reset"));
    connect(resetCurve_, &QAbstractButton::clicked, this, [this] { vm_.resetCurve(); });
    header->addWidget(resetCurve_);
    auto* more = new QToolButton(this);
    more->setAutoRaise(true);
    more->setFocusPolicy(Qt::NoFocus);
    // InstantPopup opens the menu on the press itself, so the button needs no click handler.
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
    more->setIcon(QIcon(QPixmap::fromImage(paletteSymbolImage(QStringLiteral("ellipsis"), 13, paletteColors::label(), 2))));
    more->setIconSize(QSize(13, 13));
    // The button is made the menu's parent because setMenu() does not take ownership.
    moreMenu_ = new QMenu(more);
    moreMenu_->addAction(QStringLiteral("Reset All Curves"), this, [this] { vm_.resetAll(); });
    more->setMenu(moreMenu_);
    header->addWidget(more);
    column->addLayout(header);

    // The curve-editing surface.
    auto* bodyRow = new QHBoxLayout();
    bodyRow->setContentsMargins(8, 0, 8, 0);
    body_ = new ZUVEHSLCurveBody(vm_, this);
    bodyRow->addWidget(body_);
    column->addLayout(bodyRow);

    // Controls row.
    auto* controls = new QHBoxLayout();
    controls->setContentsMargins(8, 6, 8, 6);
    controls->setSpacing(6);
    eyedropper_ = symbolButton("eyedropper", 10, "Pick from the image (not available yet)", this);
    eyedropper_->setEnabled(false);
    controls->addWidget(eyedropper_);
    // The quick points have a layout of their own, so rebuildQuickPoints() can append new buttons
    // and they still land between the eyedropper and the stretch.
    quickRow_ = new QHBoxLayout();
    quickRow_->setSpacing(6);
    controls->addLayout(quickRow_);
    controls->addStretch(1);
    controls->addSpacing(4);
    inputLabel_ = smallLabel(10, paletteColors::secondaryLabel(), this);
    controls->addWidget(inputLabel_);
    // The field hands over raw text; entry_ interprets it, and a resulting change of the model
    // returns to the field through refresh().
    inputField_ = new ZUVEHSLCurveField(QStringLiteral("zuve.hslcurves.input"),
                                        [this](const std::string& typed) { entry_.commitInput(typed); }, this);
    controls->addWidget(inputField_);
    outputLabel_ = smallLabel(10, paletteColors::secondaryLabel(), this);
    controls->addWidget(outputLabel_);
    outputField_ = new ZUVEHSLCurveField(QStringLiteral("zuve.hslcurves.output"),
                                         [this](const std::string& typed) { entry_.commitOutput(typed); }, this);
    controls->addWidget(outputField_);
    delete_ = symbolButton("minus.circle", 10, "Delete the selected point", this);
    connect(delete_, &QAbstractButton::clicked, this, [this] { entry_.deleteSelected(); });
    controls->addWidget(delete_);
    reset_ = new QPushButton(QStringLiteral("Reset"), this);
    reset_->setFont(platform::systemFont(11));
    reset_->setFocusPolicy(Qt::NoFocus);
    reset_->setToolTip(QStringLiteral("Back to the neutral curves"));
    reset_->setObjectName(QStringLiteral("zuve.hslcurves.cancel"));
    // Does the same as Reset All Curves in the menu, unlike the header's arrow button, which calls
    // resetCurve().
    connect(reset_, &QPushButton::clicked, this, [this] { vm_.resetAll(); });
    controls->addWidget(reset_);
    column->addLayout(controls);

    // A generic lambda, because the published values it is subscribed to have different types.
    auto follow = [this](const auto&) { refresh(); };
    subscriptions_.push_back(vm_.curves.subscribe(follow));
    subscriptions_.push_back(vm_.selected.subscribe(follow));
    subscriptions_.push_back(vm_.target.subscribe(follow));
    subscriptions_.push_back(vm_.targetLabel.subscribe(follow));
    subscriptions_.push_back(vm_.observeMode(follow));
    // Fills in the texts, marks and fields for the first time and creates the first set of quick
    // points.
    refresh();
}

ZUVEPaletteDragSurface* ZUVEHSLCurvesPaletteView::curveSurface() const { return body_->surface(); }

// Runs after any observed change and after a click on a mode button. It works out the whole
// display from the model, so it does not matter which change came or how often it runs.
void ZUVEHSLCurvesPaletteView::refresh() {
    const ZUVEHSLCurveMode mode = *vm_.mode();
    const HSLCurveModeText& text = hslCurveModeText(mode);
    title_->setText(QStringLiteral("Curves - ") + QString::fromUtf8(text.title));
    const bool adjustment = vm_.target->kind == ZUVEHSLCurvesVM::Target::Kind::adjustment;
    target_->setVisible(adjustment);
    // A long name is shortened in the middle to a width of 120, so that its start and its end both
    // stay readable. For other kinds of target the label is hidden and its old text does not
    // matter.
    if (adjustment)
        target_->setText(fontMetrics().elidedText(QStringLiteral("\u00B7 ") + QString::fromStdString(*vm_.targetLabel),
                                                  Qt::ElideMiddle, 120));
    // With raw value 2 the third button is checked and the others are unchecked. setChecked() does
    // not emit clicked, so this cannot call setMode() again.
    for (std::size_t i = 0; i < modeButtons_.size(); ++i) modeButtons_[i]->setChecked(int(i) == rawValue(mode));
    resetCurve_->setToolTip(QStringLiteral("Reset the ") + QString::fromUtf8(text.title) + QStringLiteral(" curve"));
    rebuildQuickPoints();
    inputLabel_->setText(QString::fromUtf8(text.inputLabel));
    outputLabel_->setText(QString::fromUtf8(text.outputLabel));
    // The field ignores a value equal to the one it last received, so a refresh caused by
    // something else does not wipe out a half-typed number.
    inputField_->setValue(QString::fromStdString(entry_.inputText()));
    outputField_->setValue(QString::fromStdString(entry_.outputText()));
    // Deleting needs a selected point, and an unset selection means there is none.
    delete_->setEnabled(vm_.selected->has_value());
    reset_->setEnabled(!entry_.allCurvesNeutral());
}

void ZUVEHSLCurvesPaletteView::rebuildQuickPoints() {
    const int mode = rawValue(*vm_.mode());
    // Keeps the buttons while the mode stays the same. This matters for a click on a quick point:
    // the added point can lead to refresh() while that button is still handling its click, and
    // deleting it then would destroy the sender.
    if (mode == quickPointsMode_) return;
    quickPointsMode_ = mode;
    // Deleting a button also takes it out of its parent and of quickRow_. The pointers left in
    // quickPoints_ are dangling until the clear() that follows.
    for (QAbstractButton* b : quickPoints_) delete b;
    quickPoints_.clear();
    for (const HSLCurveQuickPoint& point : hslCurveQuickPoints(*vm_.mode())) {
        auto* button = new QuickPointButton(point, this);
        // x is copied into the handler because the loop's reference to point does not last until
        // the click.
        connect(button, &QAbstractButton::clicked, this, [this, x = point.x] { entry_.addQuickPoint(x); });
        quickRow_->addWidget(button);
        quickPoints_.push_back(button);
    }
}

void ZUVEHSLCurvesPaletteView::hideEvent(QHideEvent* event) {
    // An edit begun on the surface reaches the editor even when the column goes away mid-drag.
    vm_.settle();
    QWidget::hideEvent(event);
}

// Needs no hide handling of its own: Qt also sends a hide event to the visible view when this
// parent is hidden, and the view settles the model there.
ZUVEHSLCurvesPaletteRoot::ZUVEHSLCurvesPaletteRoot(QWidget* parent) : QWidget(parent) {
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the layout makes this widget its owner. The model is
    // the shared one and is not owned here.
    view_ = new ZUVEHSLCurvesPaletteView(ZUVEHSLCurvesVM::shared());
    fill->addWidget(view_);
}

}  // namespace vt
