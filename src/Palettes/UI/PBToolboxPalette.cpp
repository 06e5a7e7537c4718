// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBToolboxPalette.h"

#include "Palettes/Kit/PalettePlacement.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PaletteGlyphButton.h"
#include "Palettes/UI/PaletteSymbols.h"
#include "Palettes/UI/PaletteWindowPlacement.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UI/SystemFont.h"
#include "Platform/UI/WindowTranslucency.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace vt {
namespace {

// Builds and drives a floating column of tool buttons. The first permitted show() creates the
// panel and places it if no frame was saved; later calls bring it forward again. A click hands the
// tool's id to pickTool and then asks activeToolProvider, so the highlight follows the provider's
// answer and not the click. Whether the toolbox is wanted lives in the user defaults: Escape and
// the close button clear that wish, while detach() hides the panel without touching it.
constexpr int kWidth = 56;
constexpr int kButtonSide = 40;
constexpr int kFirstButtonTop = 40;
// Leaves 6 between buttons 40 high: their tops are at 40, 86, 132 and so on.
constexpr int kButtonPitch = 46;
const QString kAutosaveName = QStringLiteral("PBPalette.Tools");

QImage resolveGlyph(const PBToolboxTool& tool) {
    // The first symbol name that yields an image wins; a null result makes the button draw its
    // fallback text.
    for (const std::string& name : tool.symbols) {
        QImage image = paletteSymbolImage(QString::fromStdString(name), 21, Qt::white, 2.0);
        if (!image.isNull()) return image;
    }
    return {};
}

// The toolbox's own background: rounded, dark, and it moves the panel when dragged.
class ToolboxBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(shape, QColor::fromRgbF(0.23f, 0.23f, 0.23f, 0.96f));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        grab_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (grab_) window()->move(event->globalPosition().toPoint() - *grab_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing another button during a drag leaves the drag running.
        if (!grab_ || event->button() != Qt::LeftButton) return;
        grab_.reset();
        clampPaletteAfterDrag(window());
    }

private:
    std::optional<QPoint> grab_;
};

}  // namespace

PBToolboxButton::PBToolboxButton(const PBToolboxTool& tool, QWidget* parent)
    : QAbstractButton(parent), glyph(resolveGlyph(tool)), fallbackGlyph(QString::fromStdString(tool.fallback)) {
    setFixedSize(kButtonSide, kButtonSide);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QString::fromStdString(tool.tooltip()));
    setAccessibleName(QString::fromStdString(tool.label));
    setObjectName(QString::fromStdString(tool.accessibilityIdentifier()));
    setAttribute(Qt::WA_Hover);
}

void PBToolboxButton::setSelectedTool(bool selected) {
    // syncSelection calls this on the whole column, so unchanged buttons skip the repaint.
    if (isSelectedTool == selected) return;
    isSelectedTool = selected;
    setAccessibleDescription(accessibilityValue());
    update();
}

QString PBToolboxButton::accessibilityValue() const { return isSelectedTool ? QStringLiteral("selected") : QString(); }

void PBToolboxButton::enterEvent(QEnterEvent* event) {
    if (!isHovered) {
        isHovered = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void PBToolboxButton::leaveEvent(QEvent* event) {
    if (isHovered) {
        isHovered = false;
        update();
    }
    QAbstractButton::leaveEvent(event);
}

void PBToolboxButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isSelectedTool || isHovered) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), 9, 9);
        // The armed fill wins when the button is both armed and hovered.
        p.fillPath(fill, QColor::fromRgbF(1, 1, 1, isSelectedTool ? 0.28f : 0.1f));
    }
    if (!glyph.isNull()) {
        // Centring needs the size in logical units, not pixels: an image of 42 pixels at ratio 2
        // counts as 21, which gives x = (40 - 21) / 2 = 9.5.
        const QSizeF size = glyph.deviceIndependentSize();
        p.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), glyph);
        return;
    }
    p.setFont(platform::systemFont(17));
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, fallbackGlyph);
}

PBToolboxPalette& PBToolboxPalette::shared() {
    // Never deleted, so its widgets are not torn down during static destruction, when QApplication
    // may already be gone.
    static PBToolboxPalette* const instance = new PBToolboxPalette();
    return *instance;
}

// self_ holds the only lasting strong reference, and the callbacks lock a weak one. As the last
// declared member it is destroyed first, so callbacks fired while the panel is torn down find
// nothing to act on.
PBToolboxPalette::PBToolboxPalette() : self_(std::make_shared<PBToolboxPalette*>(this)) {}

PBToolboxPalette::~PBToolboxPalette() = default;

void PBToolboxPalette::buildPanel() {
    const int count = static_cast<int>(PBToolboxTool::all().size());
    // Four tools give 40 + 46 * 4 + 2 = 226. The last button ends at 218, which leaves 8 below it,
    // the same as the (56 - 40) / 2 at its sides.
    const int height = kFirstButtonTop + kButtonPitch * count + 2;

    panel_ = std::make_unique<PBPalettePanel>();
    panel_->setWindowTitle(QStringLiteral("Tools"));
    // See-through corners where the window system composites; elsewhere the window itself
    // takes the rounded shape.
    if (platform::windowTranslucencyAvailable()) {
        panel_->setAttribute(Qt::WA_TranslucentBackground);
    } else {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, kWidth, height), 16, 16);
        // This panel gets no container, so PBPalettePanel::updateShape leaves the mask alone; the
        // size is fixed below, so one cut is enough.
        panel_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    std::weak_ptr<PBToolboxPalette*> weak = self_;
    panel_->onCloseRequested = [weak] {
        if (auto s = weak.lock()) {
            setToolboxWantsVisible(platform::UserDefaults::standard(), false);
            if ((*s)->panel_) (*s)->panel_->orderOut();
        }
    };

    auto* background = new ToolboxBackground();
    background->setFixedSize(kWidth, height);
    panel_->layout()->addWidget(background);

    auto* close = new PaletteGlyphButton(QStringLiteral("xmark"), 11, QColor::fromRgbF(1, 1, 1, 0.55f), background);
    close->setGeometry((kWidth - 40) / 2, 8, 40, 26);
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    QObject::connect(close, &QAbstractButton::clicked, [weak] {
        if (auto s = weak.lock()) (*s)->closeClicked();
    });
    close_ = close;

    for (int i = 0; i < count; ++i) {
        auto* button = new PBToolboxButton(PBToolboxTool::all()[static_cast<std::size_t>(i)], background);
        button->move((kWidth - kButtonSide) / 2, kFirstButtonTop + kButtonPitch * i);
        QObject::connect(button, &QAbstractButton::clicked, [weak, button] {
            if (auto s = weak.lock()) (*s)->toolClicked(button);
        });
        // The order must match PBToolboxTool::all(), since syncSelection and toolClicked pair
        // buttons and tools by index.
        buttons_.push_back(button);
    }

    panel_->setFixedSize(kWidth, height);
    // Comes after setFixedSize because restoring a frame reads the panel's current and minimum
    // size.
    panel_->setFrameAutosaveName(kAutosaveName);
}

int PBToolboxPalette::roomBesideWindow() {
    if (!toolboxWantsVisible(platform::UserDefaults::standard())) return 0;
    // Its gap to the window's frame, and as much again for the frame's left border.
    return kWidth + 2 * static_cast<int>(placementInset);
}

void PBToolboxPalette::show(QWidget* window) {
    if (!toolboxWantsVisible(platform::UserDefaults::standard())) return;
    if (!panel_) {
        // Read before buildPanel(), which turns autosaving on; from then on a move of the panel
        // can write this key itself.
        const bool hadSavedFrame =
            platform::UserDefaults::standard().object("NSWindow Frame " + kAutosaveName.toStdString()).has_value();
        buildPanel();
        if (!hadSavedFrame) placePalette(panel_.get(), PBPaletteAnchor::topLeft, window);
    }
    panel_->orderFront();
    // Repeated on every show, since the screens may have changed since the panel was last placed.
    clampPaletteToScreen(panel_.get());
}

void PBToolboxPalette::syncSelection() {
    const std::string active = activeToolProvider ? activeToolProvider() : std::string();
    const auto& tools = PBToolboxTool::all();
    // Before the panel is built buttons_ is empty, so the loop does nothing.
    for (std::size_t i = 0; i < tools.size() && i < buttons_.size(); ++i)
        buttons_[i]->setSelectedTool(tools[i].id == active);
}

void PBToolboxPalette::toolClicked(QAbstractButton* sender) {
    const auto it = std::find(buttons_.begin(), buttons_.end(), sender);
    if (it == buttons_.end()) return;
    const std::size_t row = static_cast<std::size_t>(it - buttons_.begin());
    if (pickTool) pickTool(PBToolboxTool::all()[row].id);
    syncSelection();
}

void PBToolboxPalette::closeClicked() {
    setToolboxWantsVisible(platform::UserDefaults::standard(), false);
    if (panel_) panel_->orderOut();
}

void PBToolboxPalette::detach(const QObject* controller) {
    // Only the current owner may detach. If another controller has already taken over, a late call
    // from the previous one must not clear the new callbacks or hide the panel.
    if (!controller || owner.data() != controller) return;
    owner = nullptr;
    activeToolProvider = nullptr;
    pickTool = nullptr;
    if (panel_) panel_->orderOut();
}

}  // namespace vt
