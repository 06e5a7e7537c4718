// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/MainToolbarView.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/UI/EmptyStateView.h"
#include "Browser/UI/ToolbarSymbol.h"
#include "Browser/Window/NewContentModel.h"
#include "Cache/MultiResolutionCache.h"
#include "Panels/UI/CacheStatusPill.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/SystemFont.h"
#include "Utils/Updater/VTUpdater.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vt {

using namespace main_toolbar;

namespace {

// Builds a row of controls over the folder model and keeps it in step with that model and with its
// own width. build() makes the widgets and ends in applyWidth(), which picks a layout for the
// width, makes the status items when their form changes and calls refresh(). Changes published by
// the model also land in refresh(), which copies the model's state into the widgets and ends in
// fitButtons(), where buttons without room move to the "…" menu. User input goes the other way,
// into the model or the services. The sync item's factory is one slot shared by all bars, read
// whenever a bar makes its status items.
MainToolbarView::SyncStatusItemFactory& syncFactory() {
    // Made at the first call, so the slot is ready even for a caller that runs during static
    // initialisation.
    static platform::detail::NoDestructor<MainToolbarView::SyncStatusItemFactory> factory;
    return *factory;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }
// A bound key as this desktop prints it ("Ctrl+Up").
std::string keyText(const QKeySequence& key) { return key.toString(QKeySequence::NativeText).toStdString(); }

// The system's orange, as the counter shows filtered images.
const QColor kOrange(255, 159, 10);

// Without a focus policy a click leaves the keyboard focus where it was.
QToolButton* navigationButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);  // borderless
    button->setIconSize(QSize(14, 14));
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The fixed size policy makes the button as wide as its text and icon ask. requiredWidth() counts
// on that when it adds up size hints.
QPushButton* textButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFont(platform::systemFont(12));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// WindowText is the role a QLabel draws its text in. The palette change goes to the label alone,
// so the bar's own changeEvent() does not run again because of it.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

}  // namespace

// Bars that already exist are not touched: they ask the slot again only when the width switches
// the status items to or from the compact form.
void MainToolbarView::setSyncStatusItemFactory(SyncStatusItemFactory factory) { syncFactory() = std::move(factory); }
bool MainToolbarView::hasSyncStatusItemFactory() { return bool(syncFactory()); }

// The widgets come before the subscriptions, because any change that reaches refresh() touches
// nearly all of them.
MainToolbarView::MainToolbarView(NewContentModel& model, Services services, QWidget* parent)
    : QWidget(parent), model_(model), services_(std::move(services)) {
    // Empty services are filled in here, so the click handlers can call them without a check;
    // calling an empty std::function would throw.
    if (!services_.checkForUpdates) services_.checkForUpdates = [] { VTUpdater::shared().checkForUpdates(); };
    if (!services_.clearCache) services_.clearCache = [] { MultiResolutionCache::shared().clearCache(); };
    setObjectName(QStringLiteral("MainToolbar"));
    setFixedHeight(int(kHeight));
    // With the horizontal policy ignored, the width in sizeHint() does not hold the column open.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    build();

    FolderManager& folders = model_.folderManager();
    // One handler serves publishers of different value types: it ignores the value it is given,
    // and refresh() reads everything from the model.
    auto onChange = [this](const auto&) { refresh(); };
    subscriptions_.push_back(folders.currentDirectory().subscribe(onChange));
    subscriptions_.push_back(folders.includeSubfolders().subscribe(onChange));
    subscriptions_.push_back(folders.filteredItems().subscribe(onChange));
    subscriptions_.push_back(folders.allImages().subscribe(onChange));
    subscriptions_.push_back(folders.scanTally().subscribe(onChange));
    subscriptions_.push_back(model_.showCacheLog().subscribe(onChange));
    subscriptions_.push_back(model_.thumbnailSizeChanges().subscribe(onChange));
    refresh();
}

// The subscriptions go while the child widgets still exist. QWidget deletes those in its own
// destructor, after this body.
MainToolbarView::~MainToolbarView() { subscriptions_.clear(); }

// Widgets are added in the order they stand in the row. The calls at the end need every member
// widget to exist, so new elements belong before them.
void MainToolbarView::build() {
    row_ = new QHBoxLayout(this);
    // The bar takes the column's width, however narrow; its elements give way by the rules.
    row_->setSizeConstraint(QLayout::SetNoConstraint);
    row_->setContentsMargins(int(kSideInset), 0, int(kSideInset), 0);
    row_->setSpacing(int(kSpacing));

    // 1. Navigation.
    auto* navigation = new QWidget(this);
    auto* navRow = new QHBoxLayout(navigation);
    navRow->setContentsMargins(0, 0, 0, 0);
    navRow->setSpacing(int(kNavigationSpacing));
    back_ = navigationButton(navigation);
    forward_ = navigationButton(navigation);
    parent_ = navigationButton(navigation);
    parent_->setToolTip(qs(parentHelpText(keyText(QKeySequence(Qt::CTRL | Qt::Key_Up)))));
    auto* divider = new QFrame(navigation);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(int(kDividerHeight));
    navRow->addWidget(back_);
    navRow->addWidget(forward_);
    navRow->addWidget(divider);
    navRow->addWidget(parent_);
    navigation->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row_->addWidget(navigation);
    // The click handlers copy this pointer, since the local variable is gone by the time a click
    // arrives.
    NewContentModel* model = &model_;
    connect(back_, &QToolButton::clicked, this, [model] { model->navigate(&FolderManager::goBack); });
    connect(forward_, &QToolButton::clicked, this, [model] { model->navigate(&FolderManager::goForward); });
    connect(parent_, &QToolButton::clicked, this, [model] { model->navigate(&FolderManager::goToParentFolder); });

    // 2. Folder name: gives up its room before anything else does.
    folderName_ = new platform::ElidedLabel(QString(), this);
    folderName_->setFont(platform::systemFont(13, QFont::DemiBold));
    folderName_->setContentsMargins(int(kFolderNameLeadingInset), 0, 0, 0);
    folderName_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row_->addWidget(folderName_);

    // 3. Flexible spacer of at least 8 points.
    row_->addSpacing(int(kSpacing));
    // The stretch takes the surplus width and so pushes what follows to the right end.
    row_->addStretch(1);

    // 4. Subfolder toggle.
    subfolders_ = new QCheckBox(this);
    subfolders_->setFont(platform::systemFont(10));
    subfolders_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    subfolders_->setFocusPolicy(Qt::NoFocus);
    row_->addWidget(subfolders_);
    connect(subfolders_, &QCheckBox::toggled, this, [this](bool on) {
        FolderManager& folders = model_.folderManager();
        // Nothing to do when the model already holds this value, which spares the folder a second
        // reading.
        if (folders.includeSubfolders().get() == on) return;
        // The flag is stored first, so it is already in force when the folder is read again.
        folders.includeSubfolders().set(on);
        folders.refreshCurrentDirectory();
    });

    // 5. Thumbnail size.
    sizeControl_ = new QWidget(this);
    auto* sizeRow = new QHBoxLayout(sizeControl_);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(int(kThumbnailControlSpacing));
    sizeSymbol_ = new QLabel(sizeControl_);
    slider_ = new QSlider(Qt::Horizontal, sizeControl_);
    slider_->setRange(int(kThumbnailSizeMinimum), int(kThumbnailSizeMaximum));
    slider_->setSingleStep(int(kThumbnailSizeStep));
    slider_->setPageStep(int(kThumbnailSizeStep));
    slider_->setFixedWidth(int(kSliderWidth));
    slider_->setFocusPolicy(Qt::NoFocus);
    sizeRow->addWidget(sizeSymbol_);
    sizeRow->addWidget(slider_);
    sizeControl_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row_->addWidget(sizeControl_);
    // Dragging yields values between the steps. Such a value is written back snapped, setValue()
    // emits valueChanged again, and that nested call is the one that reaches the model. For this
    // to end, snappedThumbnailSize() has to return an already snapped value unchanged, and its
    // results have to be whole numbers within the slider's range.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        const double snapped = snappedThumbnailSize(value);
        if (int(snapped) != value) {
            slider_->setValue(int(snapped));  // comes back here with the step's value
            return;
        }
        if (model_.thumbnailSize() != snapped) model_.setThumbnailSize(snapped);
    });

    // 6. Image counter.
    counter_ = new QWidget(this);
    auto* counterRow = new QHBoxLayout(counter_);
    counterRow->setContentsMargins(0, 0, 0, 0);
    counterRow->setSpacing(int(kCounterSpacing));
    counterText_ = new QLabel(counter_);
    skippedText_ = new QLabel(counter_);
    for (QLabel* label : {counterText_, skippedText_}) {
        label->setFont(platform::systemFont(11));
        // Plain text keeps QLabel from guessing at markup in the counter's strings.
        label->setTextFormat(Qt::PlainText);
        counterRow->addWidget(label);
    }
    counter_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row_->addWidget(counter_);

    // 7, 8. Status items, made to the width's form in applyWidth().

    // 9 to 11. Buttons.
    checkUpdates_ = textButton(QString::fromUtf8(kCheckUpdatesTitle), this);
    checkUpdates_->setToolTip(QString::fromUtf8(kCheckUpdatesHelpText));
    clearCache_ = textButton(QString::fromUtf8(kClearCacheTitle), this);
    log_ = textButton(QString(), this);
    // "…" stands before the buttons, so the log's button keeps the bar's right end.
    overflow_ = new QToolButton(this);
    overflow_->setText(QStringLiteral("\u2026"));
    overflow_->setToolTip(QStringLiteral("More"));
    overflow_->setAutoRaise(true);
    overflow_->setFocusPolicy(Qt::NoFocus);
    overflow_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    overflow_->setPopupMode(QToolButton::InstantPopup);
    auto* overflowMenu = new QMenu(overflow_);
    overflow_->setMenu(overflowMenu);
    // Filled when it opens, from the buttons that are hidden at that moment.
    connect(overflowMenu, &QMenu::aboutToShow, this, [this, overflowMenu] {
        // clear() also deletes the actions the menu made at its last opening, so entries do not
        // pile up.
        overflowMenu->clear();
        // An entry clicks the hidden button itself, so menu and button share one handler. click()
        // works on a hidden button as long as it is enabled.
        for (QPushButton* button : {checkUpdates_, clearCache_, log_})
            if (button->isHidden())
                connect(overflowMenu->addAction(button->icon(), button->text()), &QAction::triggered, button,
                        &QPushButton::click);
    });
    overflow_->hide();
    row_->addWidget(overflow_);
    row_->addWidget(checkUpdates_);
    row_->addWidget(clearCache_);
    row_->addWidget(log_);
    connect(checkUpdates_, &QPushButton::clicked, this, [this] { services_.checkForUpdates(); });
    connect(clearCache_, &QPushButton::clicked, this, [this] { services_.clearCache(); });
    // Only the model's flag is flipped here; the button's title follows through the subscription
    // and refresh().
    connect(log_, &QPushButton::clicked, this, [model] { model->showCacheLog().set(!model->showCacheLog().get()); });

    // The icons come before the widths, because the icon on Check Updates is part of the size hint
    // that fitButtons() measures.
    updateSymbols();
    applyWidth();
}

// The symbols are drawn in colours taken from the palette, so they have to be made anew whenever
// the palette changes; changeEvent() does that.
void MainToolbarView::updateSymbols() {
    const QColor text = palette().color(QPalette::ButtonText);
    back_->setIcon(toolbarSymbolIcon(QStringLiteral("chevron.left"), 14, text));
    forward_->setIcon(toolbarSymbolIcon(QStringLiteral("chevron.right"), 14, text));
    parent_->setIcon(toolbarSymbolIcon(QStringLiteral("chevron.up"), 14, text));
    const QColor secondary = EmptyStateView::secondaryColor(palette());
    // A pixmap, unlike an icon, is made for one pixel density, so the widget's own ratio is passed
    // along.
    sizeSymbol_->setPixmap(toolbarSymbolPixmap(QStringLiteral("photo"), 10, secondary, devicePixelRatioF()));
    checkUpdates_->setIcon(toolbarSymbolIcon(QStringLiteral("arrow.triangle.2.circlepath"), 11, text));
    checkUpdates_->setIconSize(QSize(13, 13));
    // The check box's well in the button colour: on the dark bar the base colour hides it.
    QPalette box = subfolders_->palette();
    box.setColor(QPalette::Base, palette().color(QPalette::Button));
    subfolders_->setPalette(box);
}

// Copies the whole state rather than a single change, so it may be called at any time and as often
// as wanted. It ends in fitButtons(), since new texts change the widths the row needs.
void MainToolbarView::refresh() {
    FolderManager& folders = model_.folderManager();
    // The histories are not published: every navigation rebuilds through the open folder.
    back_->setEnabled(!folders.navigationHistory().empty());
    forward_->setEnabled(!folders.navigationForward().empty());
    parent_->setEnabled(folders.canGoToParent());

    const std::optional<std::filesystem::path>& directory = folders.currentDirectory().get();
    // Without an open folder the label is hidden and leaves the width to the others; its old text
    // stays unseen.
    folderName_->setVisible(directory.has_value());
    if (directory) {
        folderName_->setText(qs(platform::lastPathComponent(*directory)));
        folderName_->setToolTip(qs(directory->string()));
    }

    const bool include = folders.includeSubfolders().get();
    if (subfolders_->isChecked() != include) {
        // The change came from the model, so it must not run the toggle's handler as if the user
        // had clicked.
        const QSignalBlocker block(subfolders_);
        subfolders_->setChecked(include);
    }
    subfolders_->setToolTip(qs(subfolderToggleHelpText(include)));

    const double size = model_.thumbnailSize();
    if (slider_->value() != int(std::lround(size))) {
        // The slider holds whole numbers and the model a double. A size of 150.4 shows as 150;
        // with the signal let through, the handler would take 150 for the user's choice and write
        // a snapped size over the model's 150.4. The same goes for a size the slider clamps to its
        // range.
        const QSignalBlocker block(slider_);
        slider_->setValue(int(std::lround(size)));
    }
    slider_->setToolTip(qs(thumbnailSizeHelpText(size, keyText(QKeySequence(Qt::CTRL | Qt::Key_Plus)) + " / " +
                                                           keyText(QKeySequence(Qt::CTRL | Qt::Key_Minus)))));

    // The namespace has to be spelled out: inside the class, the accessor imageCounter() hides the
    // free function of that name.
    const ImageCounter counter =
        main_toolbar::imageCounter(folders.filteredItems().get(), std::int64_t(folders.allImages().get().size()),
                     folders.scanTally().get(), width());
    counterText_->setText(qs(counter.text));
    const QColor secondary = EmptyStateView::secondaryColor(palette());
    setTextColor(counterText_, counter.isFiltered ? kOrange : secondary);
    setTextColor(skippedText_, secondary);
    // The skipped part has its own label and is hidden when there is nothing to tell. Whether the
    // counter as a whole shows is decided in applyWidth().
    skippedText_->setVisible(counter.skippedText.has_value());
    skippedText_->setText(counter.skippedText ? qs(*counter.skippedText) : QString());
    counter_->setToolTip(qs(counter.helpText));

    log_->setText(QString::fromUtf8(logButtonTitle(model_.showCacheLog().get())));
    fitButtons();
}

// The form is handed over when an item is made, so a change of form means new items and any
// pointer taken from statusPill() or syncStatusItem() before is dead.
void MainToolbarView::replaceStatusItems(bool compact) {
    const int at = row_->indexOf(overflow_);
    delete pill_;
    pill_ = new CacheStatusPill(compact, nullptr, this);
    row_->insertWidget(at, pill_);
    delete syncItem_;
    // Cleared at once, because the factory may be missing or return null, and syncStatusItem()
    // must not hand out the deleted widget.
    syncItem_ = nullptr;
    if (syncFactory()) {
        syncItem_ = syncFactory()(compact);
        if (syncItem_) row_->insertWidget(at + 1, syncItem_);
    }
}

// Returns early when the width still maps to the same layout, so most steps of a window resize
// cost little here.
void MainToolbarView::applyWidth() {
    const Layout next = Layout::forWidth(width());
    // The first call has to go through even if the chosen layout equals the default one in
    // layout_, or the status items would never be made.
    const bool first = !layoutApplied_;
    if (!first && next == layout_) return;
    // Layouts that differ only in other fields keep the status items they have.
    if (first || next.compactStatusItems != layout_.compactStatusItems) replaceStatusItems(next.compactStatusItems);
    layout_ = next;
    layoutApplied_ = true;
    subfolders_->setText(layout_.showsSubfolderLabel ? QString::fromUtf8(kShowSubfoldersTitle) : QString());
    sizeControl_->setVisible(layout_.showsThumbnailSizeControl);
    counter_->setVisible(layout_.showsImageCounter);
    refresh();
}

// Measures a supposed state without changing a widget, so fitButtons() can try several before it
// shows or hides anything.
int MainToolbarView::requiredWidth(int buttonsInMenu) const {
    // What the shown items and the spacings between them need side by side, with the first
    // `buttonsInMenu` buttons in the "…" menu; the folder name elides down to its least width.
    const QPushButton* const buttons[] = {checkUpdates_, clearCache_, log_};
    // The "…" button and the three buttons are judged by `buttonsInMenu`, not by whether they show
    // now. With 1, the "…" button, Clear Cache and the log's button count and Check Updates does
    // not. The answer thus does not depend on the last fit.
    const auto shown = [&](const QWidget* w) {
        if (w == overflow_) return buttonsInMenu > 0;
        for (int i = 0; i < int(std::size(buttons)); ++i)
            if (w == buttons[i]) return i >= buttonsInMenu;
        // isHidden() tells whether the widget itself was hidden; isVisible() would be false for
        // all of them while the window is not on screen.
        return !w->isHidden();
    };
    const QMargins margins = row_->contentsMargins();
    int total = margins.left() + margins.right();
    int items = 0;
    for (int i = 0; i < row_->count(); ++i) {
        QLayoutItem* item = row_->itemAt(i);
        QWidget* w = item->widget();
        if (w && !shown(w)) continue;
        // An item without a widget is a spacer and counts with its own width, which is 0 for the
        // stretch. For a widget, a set minimum width wins over a smaller hint.
        total += !w ? item->sizeHint().width()
                    : std::max(w == folderName_ ? w->minimumSizeHint().width() : w->sizeHint().width(),
                               w->minimumWidth());
        ++items;
    }
    // Spacers count as items too; n items have n - 1 gaps, so 5 items at a spacing of 8 add 32.
    return total + row_->spacing() * std::max(0, items - 1);
}

void MainToolbarView::fitButtons() {
    // The widths of Layout::forWidth assume narrower type than a Linux desktop's: what still
    // does not fit moves into the "…" menu (Check Updates first, the log's button last)
    // instead of being cut mid-word. Only what changes is shown or hidden, so a fit that
    // stands posts no further layout request.
    QPushButton* const buttons[] = {checkUpdates_, clearCache_, log_};
    const int count = int(std::size(buttons));
    // Tries 0, 1, 2 and then 3 buttons in the menu and stops at the first number that fits. In a
    // bar 600 wide that needs 680, 620 and 540 for 0, 1 and 2, two buttons move and the log's
    // button stays. At 3 it stops even if the row is still too wide.
    int inMenu = 0;
    while (inMenu < count && requiredWidth(inMenu) > width()) ++inMenu;
    for (int i = 0; i < count; ++i) buttons[i]->setVisible(i >= inMenu);
    overflow_->setVisible(inMenu > 0);
}

QSize MainToolbarView::sizeHint() const { return {800, int(kHeight)}; }

// applyWidth() does nothing while the layout stays the same, yet a few pixels can decide whether a
// button fits, so fitButtons() runs in any case.
void MainToolbarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth();
    fitButtons();
}

bool MainToolbarView::event(QEvent* event) {
    // An item's size hint changed (the cache item's text, say): the bar has a new width to share.
    if (event->type() == QEvent::LayoutRequest) fitButtons();
    return QWidget::event(event);
}

void MainToolbarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The ground is the palette's Base colour, which is why updateSymbols() gives the check box a
    // different one.
    p.fillRect(rect(), palette().color(QPalette::Base));
}

void MainToolbarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Both are needed: this one redraws the symbols, and refresh() sets the counter's text
        // colours, which also come from the palette.
        updateSymbols();
        refresh();
    }
}

}  // namespace vt
