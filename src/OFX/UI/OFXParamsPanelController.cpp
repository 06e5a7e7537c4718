// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/UI/OFXParamsPanelController.h"

#include "OFX/Panel/OFXDescriptionFields.h"
#include "OFX/Presets/OFXPluginPresets.h"
#include "OFX/UI/OFXParamControls.h"
#include "Palettes/UI/PBPaletteChromeView.h"
#include "Palettes/UI/PBPaletteControls.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PBPaletteSectionStack.h"
#include "Palettes/UI/PBPaletteStackScrollView.h"
#include "Palettes/UI/PaletteChromeConstruction.h"
#include "Palettes/UI/PaletteColors.h"
#include "Palettes/UI/PaletteLabels.h"
#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/MenuText.h"
#include "Platform/UI/SystemFont.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QProxyStyle>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

// Builds the window of a plug-in's parameter panel and keeps its controls in step with the model.
// Construction makes the controls object, an empty window and then the body: a presets bar above a
// scrolling stack of sections whose rows come from the model's parameter descriptions. Afterwards
// the model drives the panel through the view methods at the end, while buttons and menus call
// back into the model and the presets. Menus and the window can outlast a click or the panel
// itself, so their handlers hold a QPointer and check it first.
constexpr int chromeHeight = 35;
constexpr int footerAllowance = 8;
constexpr int minimumContentHeight = 180;

// An 8-bit grey, RGB or RGBA picture as a Qt image (16-bit samples keep their high byte).
QImage qImageOf(const platform::Picture& picture) {
    // An empty picture or an unsupported layout gives a null image, which menuIcon turns into an
    // entry without an icon.
    if (picture.width() < 1 || picture.height() < 1) return {};
    const int channels = picture.channels();
    const bool wide = picture.bitsPerComponent() == 16;
    if ((channels != 1 && channels != 3 && channels != 4) || (!wide && picture.bitsPerComponent() != 8)) return {};
    QImage image(picture.width(), picture.height(), QImage::Format_RGBA8888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* out = image.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            // Samples are interleaved, so component c of pixel x sits at x * channels + c; in an
            // RGB row, the green of pixel 2 is sample 7.
            auto sample = [&](int c) -> uchar {
                return wide ? uchar(picture.row16(y)[x * channels + c] >> 8) : picture.row(y)[x * channels + c];
            };
            const uchar r = sample(0);
            out[4 * x + 0] = r;
            // Grey repeats its one sample in all three colours. Only a four-channel picture has
            // its own alpha; the others become opaque.
            out[4 * x + 1] = channels >= 3 ? sample(1) : r;
            out[4 * x + 2] = channels >= 3 ? sample(2) : r;
            out[4 * x + 3] = channels == 4 ? sample(3) : 255;
        }
    }
    return image;
}

QIcon menuIcon(const std::filesystem::path& thumbnail) {
    const auto scaled = OFXPluginPresets::menuThumbnailImage(thumbnail, OFXPanelPresets::thumbnailHeight);
    if (!scaled) return {};
    const QImage image = qImageOf(scaled->picture);
    if (image.isNull()) return {};
    // The picture is stretched to exactly the width and height returned with it, so the aspect
    // ratio is not worked out again here.
    return QIcon(QPixmap::fromImage(image.scaled(scaled->width, scaled->height, Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation)));
}

// Menu icons at the height of the preset thumbnails instead of the small icon size.
class ThumbnailMenuStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        // Only the icon size is replaced; every other metric still comes from the underlying
        // style.
        if (metric == PM_SmallIconSize) return OFXPanelPresets::thumbnailHeight;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

// The order matters: presets_ is built from model_, buildBody needs the controls and the window's
// container, and the window can be centred only once buildBody has given it its final size.
OFXParamsPanelController::OFXParamsPanelController(std::string pluginIdentifier, std::string pluginLabel,
                                                   const ValueMap& values, OFXParamsPanelModel::ChangeHandler onChanged,
                                                   std::function<void()> onClosed, PBFilmEngineBackend& host)
    : model_(std::move(pluginIdentifier), std::move(pluginLabel), values, std::move(onChanged), std::move(onClosed),
             host),
      presets_(model_) {
    controls_ = new OFXParamControls(model_, this);
    buildWindow();
    model_.setView(this);
    buildBody();
    if (const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centring subtracts half the window from the middle of the usable area: 380 wide on an
        // area 1920 wide starting at 0, the left edge lands at 959 - 190 = 769. Without any screen
        // the window is not moved.
        window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
}

OFXParamsPanelController::~OFXParamsPanelController() {
    // The model is a member and is destroyed only after this body has run, so it must first forget
    // the view whose widgets are about to go.
    model_.setView(nullptr);
    if (window_) {
        // With the filter gone, a close event that still reaches the window no longer calls
        // finishClosing on a panel being destroyed.
        window_->removeEventFilter(this);
        // The owner may drop the panel while its window is still handling the close.
        window_->hide();
        // Deletion waits for the event loop, because the window may still be on the call stack
        // below this destructor.
        window_->deleteLater();
    }
}

// Makes the frame around a still empty bodyContainer_, which buildBody fills later. The window has
// no owner but this panel, whose destructor disposes of it.
void OFXParamsPanelController::buildWindow() {
    bodyContainer_ = new QWidget();
    ChromePaletteOptions options;
    options.title = QString::fromStdString(model_.pluginLabel);
    options.content = bodyContainer_;
    // A provisional height of 420 - 35 = 385; buildBody replaces it once the rows exist and can be
    // measured.
    options.contentSize = QSize(contentWidth, 420 - chromeHeight);
    options.resize = PBPaletteResize::both;
    // No close action: the close button and Escape close the window, which reports it.
    options.minimumSize = QSize(360, 240);
    window_ = makeChromePalette(std::move(options));
    window_->installEventFilter(this);
    // The window is deleted later than the panel, so the builder may be asked for a menu when the
    // panel is gone and then returns none.
    window_->paletteChrome->setMenuBuilder([panel = QPointer<OFXParamsPanelController>(this)]() -> std::unique_ptr<QMenu> {
        if (!panel) return nullptr;
        return panel->buildOptionsMenu();
    });
}

void OFXParamsPanelController::buildPresetsBar() {
    presetsBar_ = new QWidget();
    auto* bar = new QVBoxLayout(presetsBar_);
    bar->setContentsMargins(10, 6, 10, 0);
    bar->setSpacing(6);
    presetsButton_ = new PBPaletteButton(QStringLiteral("Presets ▾"));
    // Clicking the button does not take the keyboard focus away from the control that has it.
    presetsButton_->setFocusPolicy(Qt::NoFocus);
    presetsButton_->setFont(platform::systemFont(11));
    presetsButton_->setToolTip(QStringLiteral("Saved parameter presets for this plugin"));
    connect(presetsButton_, &QPushButton::clicked, this, &OFXParamsPanelController::presetsButtonClicked);
    bar->addWidget(presetsButton_, 0, Qt::AlignLeft);
    bar->addWidget(makePaletteSeparator());
}

// Fills the container in a single pass over the parameters, in the model's order. Sections are
// opened as the group path changes from one parameter to the next, so that order decides where
// they appear.
void OFXParamsPanelController::buildBody() {
    if (!window_) return;
    auto* body = new QVBoxLayout(bodyContainer_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    buildPresetsBar();
    body->addWidget(presetsBar_);
    scroll_ = new PBPaletteStackScrollView();
    body->addWidget(scroll_, 1);

    // Sections the user folded stay folded for this plug-in, across panels and launches.
    sections_ = new PBPaletteSectionStack(scroll_, "PBOFXCollapsed." + model_.pluginIdentifier);
    // Folding or unfolding changes the height of the content, so the window is fitted again each
    // time.
    sections_->onSectionsChanged = [panel = QPointer<OFXParamsPanelController>(this)] {
        if (panel) panel->fitWindowHeight();
    };

    PaletteSectionPath previous;
    for (const Value& description : model_.params()) {
        const std::string* name = ofxDescription::name(description);
        const std::string* type = ofxDescription::type(description);
        // A description without a name or type cannot be tied to a control, and secret parameters
        // get no row at all.
        if (!name || !type || ofxDescription::secret(description)) continue;
        // Groups and pages show through the group paths of their parameters.
        if (*type == "OfxParamTypeGroup" || *type == "OfxParamTypePage") continue;
        // A parameter outside any group has an empty path: it opens no section and its row is not
        // indented.
        const PaletteSectionPath path = ofxDescription::texts(description, "groups").value_or(PaletteSectionPath{});
        if (path != previous) {
            // Only the levels below the shared beginning of both paths are new. Going from {A, B}
            // to {A, C} gives common = 1 and adds just {A, C} at level 1; going from {A, B} back
            // to {A} adds nothing.
            std::size_t common = 0;
            while (common < path.size() && common < previous.size() && path[common] == previous[common]) ++common;
            // Outer levels are added before inner ones, each with its full path from the root.
            for (std::size_t level = common; level < path.size(); ++level) {
                sections_->addSection(int(level), PaletteSectionPath(path.begin(), path.begin() + long(level) + 1));
            }
            previous = path;
        }
        // Each group level indents by 10, so a parameter two groups deep starts at 20.
        QWidget* row = controls_->makeRow(description, *name, *type, 10.0 * double(path.size()));
        // A type without controls yields no row, though the sections on its path have been added
        // by now.
        if (!row) continue;
        // The stack receives the wrapper while setRowHidden works on the row inside it, so hiding
        // a parameter does not touch the widget the stack manages.
        auto* wrapper = new QWidget();
        auto* wrap = new QVBoxLayout(wrapper);
        wrap->setContentsMargins(0, 0, 0, 0);
        wrap->setSpacing(0);
        wrap->addWidget(row);
        // makeRow does not register the row itself; without this entry rowHidden and setRowHidden
        // could not find it.
        controls_->rows[*name] = row;
        sections_->addRow(wrapper, path);
    }

    resetButton_ = new PBPaletteButton(QStringLiteral("Reset to defaults"));
    resetButton_->setFocusPolicy(Qt::NoFocus);
    resetButton_->setFont(platform::systemFont(11));
    connect(resetButton_, &QPushButton::clicked, this, &OFXParamsPanelController::resetAllToDefaults);
    // The empty path places the separator, and the footer after it, outside every section.
    sections_->addRow(makePaletteSeparator(), {});

    auto* status = new platform::ElidedLabel();
    status->setFont(platform::systemFont(10));
    QPalette colors = status->palette();
    colors.setColor(QPalette::WindowText, paletteColors::secondaryLabel());
    status->setPalette(colors);
    // The label's own text width is ignored, so a long status cannot widen the panel.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLabel_ = status;

    auto* footer = new QWidget();
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(6, 3, 6, 3);
    line->setSpacing(6);
    line->setAlignment(Qt::AlignVCenter);
    line->addWidget(resetButton_);
    line->addWidget(statusLabel_, 1);
    sections_->addRow(footer, {});

    // Runs last because the preferred height is measured from the finished presets bar and rows.
    window_->setContentSize(QSize(contentWidth, preferredContentHeight()));
}

// Adds the fixed 35 + 8 to the natural heights of the presets bar and the scrolled content, then
// applies the minimum and the screen limit. With a bar of 40 and content of 300 the result is 383;
// with content of 50 the sum of 133 rises to 180.
int OFXParamsPanelController::preferredContentHeight() const {
    int height = chromeHeight + footerAllowance;
    if (presetsBar_) height += presetsBar_->sizeHint().height();
    if (scroll_ && scroll_->widget()) {
        // The layout is brought up to date first, so that the size hint counts rows just added,
        // hidden or folded.
        if (QLayout* layout = scroll_->widget()->layout()) layout->activate();
        height += scroll_->widget()->sizeHint().height();
    }
    height = std::max(height, minimumContentHeight);
    const QScreen* screen = window_ && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    // At most 70 percent of the usable screen height, rounded down: 1045 gives 731. Taller content
    // has to scroll. Without a screen the limit is fixed.
    const int limit = screen ? int(std::floor(0.7 * screen->availableGeometry().height())) : 630;
    // On a very small screen the limit wins over the minimum.
    return std::min(height, limit);
}

// Keeps the width but replaces the current height, including one the user has dragged. The model
// can call this through the view, and the section stack does after each change.
void OFXParamsPanelController::fitWindowHeight() {
    if (!window_) return;
    const int preferred = preferredContentHeight();
    // Resizing keeps the top-left corner, so the top edge stays where it was.
    if (preferred != window_->height()) window_->resize(window_->width(), preferred);
}

// The caller owns the returned menu.
std::unique_ptr<QMenu> OFXParamsPanelController::buildOptionsMenu() {
    auto menu = std::make_unique<QMenu>();
    const QPointer<OFXParamsPanelController> panel(this);
    connect(menu->addAction(QStringLiteral("Reset to defaults")), &QAction::triggered, this,
            [panel] { if (panel) panel->resetAllToDefaults(); });
    menu->addSeparator();
    QAction* expand = menu->addAction(QStringLiteral("Expand all"));
    expand->setData(true);
    QAction* collapse = menu->addAction(QStringLiteral("Collapse all"));
    collapse->setData(false);
    // Both actions share one handler, and the boolean stored in each tells it whether to expand or
    // collapse.
    for (QAction* action : {expand, collapse}) {
        connect(action, &QAction::triggered, this, [panel, action] {
            // A represented object that is missing or not a boolean expands.
            const QVariant data = action->data();
            if (panel) panel->setAllSections(data.typeId() == QMetaType::Bool ? data.toBool() : true);
        });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Close")), &QAction::triggered, this, [panel] {
        if (panel) panel->closePalette();
    });
    return menu;
}

// Turns the entries supplied by presets_ into menu actions. Paths travel in the actions' data and
// are read back only when the user picks one.
std::unique_ptr<QMenu> OFXParamsPanelController::buildPresetsMenu() {
    auto menu = std::make_unique<QMenu>();
    const QPointer<OFXParamsPanelController> panel(this);
    const auto urlOf = [](const QAction* action) -> std::optional<std::filesystem::path> {
        const QVariant data = action->data();
        // An action that carries no string gives no path, and the presets object is called with
        // that empty optional.
        if (data.typeId() != QMetaType::QString) return std::nullopt;
        return std::filesystem::path(data.toString().toStdString());
    };
    // A std::function, so that the lambda can call itself for submenus. It captures locals by
    // reference and must not outlive this call; the triggered handlers therefore copy what they
    // need.
    std::function<void(QMenu*, const OFXPanelPresets::Entry&)> add = [&](QMenu* into, const OFXPanelPresets::Entry& entry) {
        using Kind = OFXPanelPresets::Entry::Kind;
        const QString title = menuItemText(entry.title);
        switch (entry.kind) {
        case Kind::separator:
            into->addSeparator();
            return;
        case Kind::noPresets:
            into->addAction(title)->setEnabled(false);
            return;
        case Kind::manage: {
            QMenu* submenu = into->addMenu(title);
            for (const auto& item : entry.submenu) add(submenu, item);
            return;
        }
        case Kind::preset: {
            QAction* action = into->addAction(title);
            action->setData(QString::fromStdString(entry.url.string()));
            if (entry.thumbnail) action->setIcon(menuIcon(*entry.thumbnail));
            // Only the checked preset is made checkable, and this comes first because Qt ignores
            // setChecked on an action that is not checkable.
            action->setCheckable(entry.checked);
            action->setChecked(entry.checked);
            connect(action, &QAction::triggered, this, [panel, action, urlOf, name = entry.title] {
                if (panel) panel->presets_.presetApplyPicked(urlOf(action), name);
            });
            return;
        }
        case Kind::save:
            connect(into->addAction(title), &QAction::triggered, this, [panel] {
                if (panel) panel->presets_.presetSavePicked();
            });
            return;
        case Kind::remove: {
            QAction* action = into->addAction(title);
            action->setData(QString::fromStdString(entry.url.string()));
            connect(action, &QAction::triggered, this, [panel, action, urlOf] {
                if (panel) panel->presets_.presetDeletePicked(urlOf(action));
            });
            return;
        }
        }
    };
    const auto entries = presets_.buildPresetsMenu();
    for (const auto& entry : entries) add(menu.get(), entry);
    // The taller icon size is applied only if a top-level entry has a thumbnail; otherwise the
    // menu keeps its normal style.
    if (std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.thumbnail.has_value(); })) {
        auto* style = new ThumbnailMenuStyle();
        style->setParent(menu.get());  // a widget does not own its style
        menu->setStyle(style);
    }
    return menu;
}

void OFXParamsPanelController::presetsButtonClicked() {
    // popup returns at once, so the member keeps the menu alive while it is open. The next click
    // replaces and destroys it.
    shownMenu_ = buildPresetsMenu();
    // Below the button, left edges aligned.
    shownMenu_->popup(presetsButton_->mapToGlobal(QPoint(0, presetsButton_->height())));
}

void OFXParamsPanelController::setAllSections(bool expand) {
    if (sections_) sections_->setAllExpanded(expand);
}

void OFXParamsPanelController::closePalette() {
    if (window_) window_->close();
}

bool OFXParamsPanelController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close) {
        // The owner may drop the panel from onClosed: nothing of it is touched afterwards.
        model_.finishClosing();
        // Returning false lets the window go on to handle the close itself.
        return false;
    }
    return QObject::eventFilter(watched, event);
}

void OFXParamsPanelController::updateControls(const std::string& name) { controls_->updateControls(name); }

void OFXParamsPanelController::setControlsEnabled(const std::string& name, bool enabled,
                                                  const std::vector<std::string>& options) {
    controls_->setControlsEnabled(name, enabled, options);
}

std::vector<std::string> OFXParamsPanelController::popupNames() const { return controls_->popupNames(); }

void OFXParamsPanelController::replacePopupItems(const std::string& name, const std::vector<std::string>& options) {
    controls_->replacePopupItems(name, options);
}

// No value means the name has no row, which differs from a row that is shown.
std::optional<bool> OFXParamsPanelController::rowHidden(const std::string& name) const {
    const auto it = controls_->rows.find(name);
    if (it == controls_->rows.end()) return std::nullopt;
    // isHidden reports the row's own flag. isVisible would also be false while the window or any
    // parent is not shown.
    return it->second->isHidden();
}

void OFXParamsPanelController::setRowHidden(const std::string& name, bool hidden) {
    // Names without a row are ignored. The window height is not adjusted here; that takes a call
    // to fitWindowHeight.
    if (auto it = controls_->rows.find(name); it != controls_->rows.end()) it->second->setHidden(hidden);
}

void OFXParamsPanelController::statusChanged() {
    statusLabel_->setText(QString::fromStdString(model_.statusText()));
    statusLabel_->setToolTip(QString::fromStdString(model_.statusToolTip()));
}

}  // namespace vt
