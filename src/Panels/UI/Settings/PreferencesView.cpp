// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/PreferencesView.h"

#include "Platform/UI/WindowCloseKeys.h"
#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/PanelCards.h"
#include "Panels/UI/Settings/DisplayPreferencesPane.h"
#include "Panels/UI/Settings/EditorPreferencesPane.h"
#include "Panels/UI/Settings/FoldersPreferencesSection.h"
#include "Panels/UI/Settings/PluginsPreferencesPane.h"
#include "Panels/UI/Settings/PreferencesPaneRow.h"
#include "Panels/UI/Settings/PrintSimulationPreferencesPane.h"
#include "Panels/UI/Settings/SettingsStyle.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace vt {

namespace {

// Builds the content of the Settings window: a column of pane rows on the left and, on the right,
// a heading over one pane that is built anew on each switch. A row click reaches setPane, which
// swaps the content through makePane and then lets fitPane grow the window; layout requests from
// the form column lead to fitPane too. Panes draw on the injected services or their defaults. This
// mutex guards the process-wide iCloud factory, which a view reads when it builds that pane.
std::mutex factoryMutex;

// The static is created on first use, so it exists however early a factory is installed. Callers
// hold factoryMutex for as long as they use the returned reference.
PreferencesView::PaneFactory& installedICloudFactory() {
    static PreferencesView::PaneFactory factory;
    return factory;
}

// Returns a copy, so the factory runs after the lock is released. A factory that called
// setICloudSectionFactory under the lock would deadlock, as the mutex is not recursive.
PreferencesView::PaneFactory currentICloudFactory() {
    std::lock_guard lock(factoryMutex);
    return installedICloudFactory();
}

// Stands in the iCloud pane while this build has no library sync.
QWidget* makeICloudPlaceholder() {
    auto* section = new settings::FormSection;
    section->addRow(settings::makeNote(QStringLiteral("Cloud sync is not available in this build.")));
    return section;
}

}  // namespace

// Affects panes built from now on: a view already showing the iCloud pane keeps its content until
// the user leaves the pane and returns. An empty factory brings the placeholder back.
void PreferencesView::setICloudSectionFactory(PaneFactory factory) {
    std::lock_guard lock(factoryMutex);
    installedICloudFactory() = std::move(factory);
}

bool PreferencesView::hasICloudSectionFactory() {
    std::lock_guard lock(factoryMutex);
    return bool(installedICloudFactory());
}

PreferencesView::PreferencesView(QWidget* parent) : PreferencesView(Services{}, parent) {}

// services_ is declared before defaults_ and scan_, so both initialise from the stored member and
// not from the moved-from parameter. defaults_ is a reference: injected user defaults must outlive
// the view.
PreferencesView::PreferencesView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)),
      defaults_(services_.defaults ? *services_.defaults : platform::UserDefaults::standard()),
      scan_(services_.scanPlugins, services_.scanQueue) {
    // The width as designed; the height at least as designed, more when a pane needs it (see
    // fitPane), so no pane has to scroll on a desktop whose type runs taller.
    setFixedWidth(kWidth);
    setMinimumHeight(kHeight);
    resize(kWidth, kHeight);
    setAutoFillBackground(true);
    settings::applySettingsPalette(this);
    // The app shows this view as the Settings window.
    platform::closeWithKeyboard(this);

    auto* split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);

    auto* list = new QWidget(this);
    list->setAutoFillBackground(true);
    QPalette listPalette = list->palette();
    listPalette.setColor(QPalette::Window, logpanel::windowBackground());
    list->setPalette(listPalette);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(8, 8, 8, 8);
    listColumn->setSpacing(2);
    for (PreferencesPane pane : kPreferencesPanes) {
        auto* row = new PreferencesPaneRow(pane, list);
        connect(row, &QAbstractButton::clicked, this, [this, pane] { setPane(pane); });
        listColumn->addWidget(row);
        rows_.push_back(row);
    }
    listColumn->addStretch(1);
    // 150 wide, unless a title would be cut short: our system face is wider than the one
    // these measures were made for.
    int listWidth = 150;
    // 16 is the list column's left and right margin of 8 each. A row that needs 150 makes the list
    // 166 wide.
    for (const PreferencesPaneRow* row : rows_) listWidth = std::max(listWidth, 16 + row->fullWidth());
    list->setFixedWidth(listWidth);
    split->addWidget(list);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, logpanel::blackAt(0.6));
    divider->setPalette(dividerPalette);
    split->addWidget(divider);

    auto* right = new QWidget(this);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    heading_ = logpanel::makeLabel({}, logpanel::font(settings::kHeading, QFont::Bold), logpanel::label(), right);
    heading_->setContentsMargins(18, 14, 18, 0);
    rightColumn->addWidget(heading_);
    auto* form = new logpanel::ScrollColumn(18, 12, right);
    form_ = form->column();
    form_->parentWidget()->installEventFilter(this);
    rightColumn->addWidget(form, 1);
    split->addWidget(right, 1);

    // Comes last because setPane uses the rows, heading_ and form_ made above. pane_ already
    // equals icloud here, but content_ is still null, so setPane does not return early.
    setPane(PreferencesPane::icloud);
}

PreferencesView::~PreferencesView() = default;

void PreferencesView::setPane(PreferencesPane pane) {
    if (content_ && pane == pane_) return;
    pane_ = pane;
    for (PreferencesPaneRow* row : rows_) row->setSelected(row->pane() == pane);
    heading_->setText(QString::fromUtf8(preferencesPaneTitle(pane)));
    logpanel::clearLayout(form_);
    content_ = makePane(pane);
    form_->addWidget(content_);
    content_->show();  // at once, not on the next turn of the event loop
    fitPane();
}

// Only watches: the event is passed on, so the column still carries out its own layout.
bool PreferencesView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && watched == form_->parentWidget()) fitPane();
    return QWidget::eventFilter(watched, event);
}

void PreferencesView::fitPane() {
    // The column's whole height at the form's width, margins included.
    const int formWidth = kWidth - rows_.front()->parentWidget()->width() - 1;
    // Wrapping notes get taller as the form gets narrower, so the height is asked for at the real
    // width where the layout supports it. The 1 taken off that width is the divider.
    const int contentHeight =
        form_->hasHeightForWidth() ? form_->totalHeightForWidth(formWidth) : form_->totalSizeHint().height();
    const int needed = heading_->sizeHint().height() + contentHeight + 2;
    int limit = needed;
    if (const QScreen* screen = this->screen()) limit = screen->availableGeometry().height() - 40;  // its title bar
    // Grows only: switching to a shorter pane leaves the window as it is.
    const int target = std::max(height(), std::min(needed, limit));
    // With a height of 480, 900 needed and a limit of 760, the window grows to 760. A limit of 440
    // leaves it at 480.
    if (target > height()) resize(kWidth, target);
}

// Returns a new widget on each call; setPane puts it into form_, which gives it its parent. Every
// pane in kPreferencesPanes needs a case here, because setPane uses the result at once.
QWidget* PreferencesView::makePane(PreferencesPane pane) {
    switch (pane) {
    case PreferencesPane::icloud: {
        // A factory from the services wins over the installed one. The installed one is looked up
        // at build time, so it may arrive after the view was constructed.
        PaneFactory factory = services_.makeICloudSection ? services_.makeICloudSection : currentICloudFactory();
        return factory ? factory() : makeICloudPlaceholder();
    }
    case PreferencesPane::folders:
        return new FoldersPreferencesSection(services_.makeFoldersModel ? services_.makeFoldersModel()
                                                                        : FoldersPreferencesModel::makeShared());
    case PreferencesPane::display: return new DisplayPreferencesPane;
    case PreferencesPane::editor: return new EditorPreferencesPane(defaults_);
    case PreferencesPane::print: return new PrintSimulationPreferencesPane(defaults_);
    case PreferencesPane::plugins: return new PluginsPreferencesPane(scan_);
    }
    return nullptr;
}

}  // namespace vt
